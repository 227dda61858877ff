#include "core/plugins/decoders/postproc/deinterlacing.h"

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/postproc/video_processing_params.h"
#include "mediakit/deinterlace.h"
#include "mediakit/video_data.h"

namespace UMC {
namespace {

constexpr int kDoublingBelowLines = 290;

mediakit::PlaneView ViewOfPlane(const VideoData& picture, int i) {
  mediakit::PlaneView view = mediakit::ViewOf(picture.Plane(i));
  // In packed 4:2:2 the same component comes back every 4 bytes.
  const ColorFormat format = picture.GetColorFormat();
  if (format == YUY2 || format == UYVY) view.pixelBytes = 4;
  return view;
}

void RunMethod(int method, int threshold, bool topField, const mediakit::PlaneView& in,
               const mediakit::PlaneView& out) {
  switch (method) {
    case DEINTERLACING_TRIANGLE: return mediakit::DeinterlaceTriangle(in, out);
    case DEINTERLACING_MEDIAN: return mediakit::DeinterlaceMedian(in, out, topField);
    case DEINTERLACING_EDGE_DETECT: return mediakit::DeinterlaceEdgeDirected(in, out, topField);
    case DEINTERLACING_MEDIAN_THRESHOLD: return mediakit::DeinterlaceMedianThreshold(in, out, topField, threshold);
    case DEINTERLACING_CAVT:
      // The filter keeps the top field: a bottom field is handed to it upside down.
      if (topField) return mediakit::DeinterlaceContentAdaptive(in, out, threshold);
      return mediakit::DeinterlaceContentAdaptive(mediakit::UpsideDown(in), mediakit::UpsideDown(out), threshold);
    default: return mediakit::DeinterlaceLineDoubling(in, out, topField);
  }
}

}  // namespace

void Deinterlacing::SelectMethod(int method) {
  method_ = method;
  if (method == DEINTERLACING_MEDIAN_THRESHOLD) threshold_ = 6;
  if (method == DEINTERLACING_CAVT) threshold_ = 17;
}

Status Deinterlacing::GetFrame(MediaData* in, MediaData* out) {
  auto* source = dynamic_cast<VideoData*>(in);
  auto* target = dynamic_cast<VideoData*>(out);
  if (!source || !target) {
    orvaDbgLogTrace(7, "Deinterlacing::GetFrame failed %d on check %d", UMC_ERR_NULL_PTR, 1);
    return UMC_ERR_NULL_PTR;
  }
  if (source->GetColorFormat() != target->GetColorFormat()) {
    orvaDbgLogTrace(7, "Deinterlacing::GetFrame color check failed %d   %d/%d", UMC_ERR_INVALID_PARAMS,
                    source->GetColorFormat(), target->GetColorFormat());
    return UMC_ERR_INVALID_PARAMS;
  }
  const bool widths = source->GetWidth() != target->GetWidth();
  const bool heights = source->GetHeight() != target->GetHeight();
  if (widths || heights) {
    orvaDbgLogTrace(7, "Deinterlacing::GetFrame failed %d on check %d  %d/%d", UMC_ERR_INVALID_PARAMS, 3,
                    widths ? 1 : 0, heights ? 1 : 0);
    return UMC_ERR_INVALID_PARAMS;
  }
  int method = source->GetHeight() < kDoublingBelowLines ? DEINTERLACING_DUPLICATE : method_;
  // Every picture structure (1, 2, 3, 7, 11) has one of its three low bits set: the top field is kept.
  const bool topField = (source->GetPictureStructure() & 7) != 0;
  for (int i = 0; i < source->GetNumPlanes() && i < target->GetNumPlanes(); ++i) {
    // Deeper samples are doubled whatever the method, from this plane on: the
    // filters work on bytes, which would split 16-bit samples.
    if (source->Plane(i).sampleSize != 1) method = DEINTERLACING_DUPLICATE;
    RunMethod(method, threshold_, topField, ViewOfPlane(*source, i), ViewOfPlane(*target, i));
  }
  return UMC_OK;
}

}  // namespace UMC
