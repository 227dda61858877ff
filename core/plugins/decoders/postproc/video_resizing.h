// The chain's resize stage (UMC::VideoResizing): one picture into another of
// the same format and any size, with the interpolation selected (1 nearest
// neighbour, 2 linear, 4 cubic, 8 super-sampling, 16 Lanczos). Packed 4:2:2
// (YUY2 and UYVY) is resized as such, without touching the input.
// Not thread-safe.
#pragma once

#include "mediakit/base_codec.h"
#include "mediakit/sws_picture.h"

namespace UMC {

class VideoResizing : public BaseCodec {
 public:
  Status Init(BaseCodecParams*) override { return UMC_OK; }
  Status GetFrame(MediaData* in, MediaData* out) override;
  Status GetInfo(BaseCodecParams*) override { return UMC_OK; }
  Status Close() override { return UMC_OK; }
  Status Reset() override { return UMC_OK; }
  Status SetParameters(BaseCodecParams* params) override { return params ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR; }

  void SelectInterpolation(int interpolation) { interpolation_ = interpolation; }
  int Interpolation() const { return interpolation_; }

 private:
  int interpolation_ = mediakit::kLinear;
  mediakit::SwsPictureScaler scaler_;
};

}  // namespace UMC
