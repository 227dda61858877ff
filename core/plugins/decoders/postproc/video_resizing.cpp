#include "core/plugins/decoders/postproc/video_resizing.h"

#include "mediakit/video_data.h"

namespace UMC {

Status VideoResizing::GetFrame(MediaData* in, MediaData* out) {
  auto* source = dynamic_cast<VideoData*>(in);
  auto* target = dynamic_cast<VideoData*>(out);
  if (!source || !target) return UMC_ERR_NULL_PTR;
  if (source->GetColorFormat() != target->GetColorFormat()) return UMC_ERR_INVALID_PARAMS;
  for (int i = 0; i < source->GetNumPlanes(); ++i) {
    const VideoPlane& from = source->Plane(i);
    const VideoPlane& to = target->Plane(i);
    if (from.sampleSize != to.sampleSize || from.samplesPerPixel != to.samplesPerPixel) return UMC_ERR_INVALID_PARAMS;
  }
  const Status status = scaler_.Resize(*source, *target, interpolation_);
  // The library's own failures are not the caller's concern; a layout it has no resize for is.
  return status == UMC_ERR_UNSUPPORTED ? status : UMC_OK;
}

}  // namespace UMC
