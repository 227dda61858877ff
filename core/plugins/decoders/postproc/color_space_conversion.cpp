/*
 * Turns one picture into another of the same size, either by copying planes or by converting
 * formats. GetFrame first makes views of both pictures in which YV12 reads as YUV420, so the later
 * steps need no YV12 case. Pairs that share a layout go to CopyPlanes; the others pass through
 * Mirrored and then Convert, which asks the conversion table. The views and the mirrored copy are
 * members reused from call to call.
 */
#include "core/plugins/decoders/postproc/color_space_conversion.h"

#include "core/plugins/decoders/postproc/conversion_table.h"
#include "core/plugins/decoders/postproc/image_processing_settings.h"
#include "mediakit/plane_ops.h"

namespace UMC {
namespace {

// YV12 is YUV420 with its chroma planes in the other order.
void DescribeAsYuv420(const VideoData& picture, VideoData* view) {
  view->DescribeAs(picture);
  if (picture.GetColorFormat() == YV12) view->SwapChromaPlanes(YUV420);
}

// The unequal pairs hold in one direction only. For the alpha formats, CopyPlanes stops at the
// smaller plane count, which leaves the extra plane out.
bool IsCopyPair(ColorFormat from, ColorFormat to) {
  return from == to || (from == YUV420M && to == YUV420) || (from == YUV420A && to == YUV420) ||
         (from == GRAYA && to == GRAY);
}

// A YUV422 source read as YUV420: every second chroma line.
void ReadAsYuv420(VideoData* view) {
  view->SetColorFormat(YUV420);
  for (int i = 1; i <= 2; ++i) {
    VideoPlane& plane = view->Plane(i);
    plane.pitch *= 2;
    plane.height = (plane.height + 1) / 2;
  }
}

// These targets get all the chroma lines of a YUV422 source; for others, such as NV12, it is read
// as YUV420.
bool TakesYuv422(ColorFormat to) { return to == YUV420 || to == YUY2 || to == UYVY || to == RGB32 || to == RGB24; }

}  // namespace

Status ColorSpaceConversion::GetFrame(MediaData* in, MediaData* out) {
  auto* source = dynamic_cast<VideoData*>(in);
  auto* target = dynamic_cast<VideoData*>(out);
  if (!source || !target) return UMC_ERR_NULL_PTR;
  if (source->GetWidth() != target->GetWidth() || source->GetHeight() != target->GetHeight()) {
    return UMC_ERR_INVALID_PARAMS;
  }
  DescribeAsYuv420(*source, &in_);
  DescribeAsYuv420(*target, &out_);
  if (IsCopyPair(in_.GetColorFormat(), out_.GetColorFormat())) return CopyPlanes(in_, out_);
  if (in_.GetColorFormat() == YUV422 && !TakesYuv422(out_.GetColorFormat())) ReadAsYuv420(&in_);
  return Convert(Mirrored(in_), out_);
}

// Deep samples can be narrowed but not widened: 2 bytes to 1 works, 1 to 2 is unsupported. Planes
// before the one that fails have already been written.
Status ColorSpaceConversion::CopyPlanes(const VideoData& in, VideoData& out) {
  const bool rangeMapped = in.GetColorFormat() == YUV420M;
  for (int i = 0; i < in.GetNumPlanes() && i < out.GetNumPlanes(); ++i) {
    const VideoPlane& from = in.Plane(i);
    VideoPlane& to = out.Plane(i);
    if (from.sampleSize == to.sampleSize) {
      // For YUV420M, bitDepth is the argument of the range mapping; a negative one means a plain
      // copy.
      if (rangeMapped && from.bitDepth >= 0) {
        mediakit::RangeMapPlane(from, to, from.bitDepth);
      } else {
        mediakit::CopyPlane(from, to);
      }
    } else if (from.sampleSize == 2 && to.sampleSize == 1) {
      mediakit::NarrowPlane(from, to, from.bitDepth);
    } else {
      return UMC_ERR_UNSUPPORTED;
    }
  }
  return UMC_OK;
}

// Copy pairs have returned before this, so mirroring applies to conversions alone. The copy is
// allocated again only when the size changes, and the next mirrored call overwrites it.
const VideoData& ColorSpaceConversion::Mirrored(const VideoData& in) {
  const int mirror = MirrorImageSetting();
  if (in.GetColorFormat() != RGB32 || mirror < mediakit::kMirrorLeftRight || mirror > mediakit::kMirrorBoth) {
    return in;
  }
  if (mirrored_.GetWidth() != in.GetWidth() || mirrored_.GetHeight() != in.GetHeight() || !mirrored_.GetDataPointer()) {
    mirrored_.Init(in.GetWidth(), in.GetHeight(), RGB32);
    mirrored_.Alloc();
  }
  mediakit::MirrorRgb32(in, mirrored_, mirror);
  return mirrored_;
}

Status ColorSpaceConversion::Convert(const VideoData& in, VideoData& out) {
  const Conversion conversion = FindConversion(in.GetColorFormat(), out.GetColorFormat(), encoderConversions_);
  if (!conversion.exists) return UMC_ERR_NOT_IMPLEMENTED;
  if (conversion.own) {
    conversion.own(in, out);
    return UMC_OK;
  }
  // A library failure becomes UMC_ERR_INVALID_PARAMS, which keeps it apart from
  // UMC_ERR_NOT_IMPLEMENTED, the status that makes VideoProcessing::Run try two steps.
  return scaler_.Convert(in, out, mediakit::kLinear) == UMC_OK ? UMC_OK : UMC_ERR_INVALID_PARAMS;
}

}  // namespace UMC
