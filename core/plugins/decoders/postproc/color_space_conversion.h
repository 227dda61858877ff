// The chain's colour conversion stage (UMC::ColorSpaceConversion): copies
// pictures of one format (narrowing deep samples, range-mapping VC-1
// pictures) and converts the pairs of the conversion table. An RGB32 source
// is mirrored first when "MirrorImage" asks for it, into a copy: the
// caller's picture is never written. Not thread-safe.
#pragma once

#include "mediakit/base_codec.h"
#include "mediakit/sws_picture.h"
#include "mediakit/video_data.h"

namespace UMC {

class ColorSpaceConversion : public BaseCodec {
 public:
  explicit ColorSpaceConversion(bool encoderConversions) : encoderConversions_(encoderConversions) {}

  Status Init(BaseCodecParams*) override { return UMC_OK; }
  // UMC_ERR_NOT_IMPLEMENTED for a pair without a conversion.
  Status GetFrame(MediaData* in, MediaData* out) override;
  Status GetInfo(BaseCodecParams*) override { return UMC_OK; }
  Status Close() override { return UMC_OK; }
  Status Reset() override { return UMC_OK; }
  Status SetParameters(BaseCodecParams* params) override { return params ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR; }

 private:
  Status CopyPlanes(const VideoData& in, VideoData& out);
  Status Convert(const VideoData& in, VideoData& out);
  // The source to convert from: `in`, or its mirrored copy.
  const VideoData& Mirrored(const VideoData& in);

  const bool encoderConversions_;
  VideoData in_;  // views of the caller's pictures, YV12 relabelled
  VideoData out_;
  VideoData mirrored_;
  mediakit::SwsPictureScaler scaler_;
};

}  // namespace UMC
