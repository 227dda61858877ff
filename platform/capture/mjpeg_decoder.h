// Decodes Motion-JPEG frames (libavcodec) into I420 of a fixed size. Pure
// code apart from the codec: one frame in, one picture out.
#pragma once

#include <memory>

#include "winbase/types.h"

namespace capture {

class MjpegDecoder {
 public:
  MjpegDecoder();
  ~MjpegDecoder();
  MjpegDecoder(const MjpegDecoder&) = delete;
  MjpegDecoder& operator=(const MjpegDecoder&) = delete;

  // False when the decoder cannot be opened.
  bool Open(int width, int height);
  // Decodes one JPEG picture into `out` (I420 of the opened size; a picture
  // of another size is scaled). False for data that is no picture.
  bool Decode(const BYTE* data, size_t size, BYTE* out);

 private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
};

}  // namespace capture
