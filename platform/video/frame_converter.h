// Converts uncompressed video frames between the subtypes of video_format.h
// through libswscale: any of them in (v210 is unpacked to 10-bit 4:2:2
// first), any but v210 out, with bottom-up RGB on either side. YUV is
// BT.601 limited range, HDYC BT.709. Pure code: no threads, no clock.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "video/video_format.h"

namespace video {

// Readable bytes a frame given to Convert needs behind its end: the scaler's
// vector code reads whole registers, a little past the last row.
inline constexpr std::size_t kConverterReadPadding = 64;

// Whether frames of `in` can be converted to `out`.
bool CanConvert(const GUID& in, const GUID& out);

class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Prepares the conversion (also scaling when the sizes differ); false when
  // a subtype cannot be converted or a size is not positive.
  bool Setup(const FrameFormat& in, const FrameFormat& out);
  // `in` holds ImageSize(in) bytes and kConverterReadPadding readable bytes
  // more, `out` room for ImageSize(out). False before a successful Setup.
  bool Convert(const BYTE* in, BYTE* out);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace video
