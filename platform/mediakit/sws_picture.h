// Colour conversion and resizing of kit pictures with libswscale: YUV is
// ITU-R BT.601 with video-range luma, RGB full range. Pictures of formats
// libswscale knows go through it whole (converted and scaled in one pass);
// a resize of any other format scales plane by plane (8- or 16-bit samples,
// 1, 3 or 4 per pixel). Neither ever writes into the input.
// Not thread-safe: each stage owns its scaler.
#pragma once

#include <array>

#include "mediakit/interpolation.h"
#include "mediakit/video_data.h"

struct SwsContext;

namespace mediakit {

// Whether libswscale takes pictures of this format and bit depth whole.
bool SwsKnows(UMC::ColorFormat format, int bitDepth = 8);

class SwsPictureScaler {
 public:
  SwsPictureScaler() = default;
  ~SwsPictureScaler();
  SwsPictureScaler(const SwsPictureScaler&) = delete;
  SwsPictureScaler& operator=(const SwsPictureScaler&) = delete;

  // `in` to `out` (format and size each side's own), both known to libswscale.
  // UMC_ERR_UNSUPPORTED for a format it does not take, UMC_ERR_FAILED when
  // it refuses the pair.
  UMC::Status Convert(const UMC::VideoData& in, UMC::VideoData& out, int interpolation);
  // Scales every plane of `in` to the plane of `out` (same format): whole
  // when libswscale knows the format, else plane by plane; UMC_ERR_UNSUPPORTED
  // for planes of another sample layout.
  UMC::Status Resize(const UMC::VideoData& in, UMC::VideoData& out, int interpolation);

 private:
  UMC::Status ResizePlane(int index, const UMC::VideoPlane& in, const UMC::VideoPlane& out, int flags);

  SwsContext* whole_ = nullptr;
  std::array<SwsContext*, UMC::kMaxPlanes> planes_{};
};

// Sets the fourth byte of every RGB32 pixel to 0.
void ClearFourthBytes(UMC::VideoData& rgb32);

}  // namespace mediakit
