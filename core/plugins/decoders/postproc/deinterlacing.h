// The chain's deinterlacing stage (UMC::Deinterlacing): one picture into
// another of the same format and size, plane by plane with the method
// selected; pictures lower than 290 lines are always line-doubled.
// Not thread-safe: each chain owns its stages.
#pragma once

#include "mediakit/base_codec.h"

namespace UMC {

class Deinterlacing : public BaseCodec {
 public:
  Status Init(BaseCodecParams*) override { return UMC_OK; }
  Status GetFrame(MediaData* in, MediaData* out) override;
  Status GetInfo(BaseCodecParams*) override { return UMC_OK; }
  Status Close() override { return UMC_OK; }
  Status Reset() override { return UMC_OK; }
  Status SetParameters(BaseCodecParams* params) override { return params ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR; }

  // Method 5 also sets the threshold to 6, method 6 to 17.
  void SelectMethod(int method);
  void SetMethodThreshold(int threshold) { threshold_ = threshold; }
  int Method() const { return method_; }

 private:
  int method_ = 1;
  int threshold_ = 0;
};

}  // namespace UMC
