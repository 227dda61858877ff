/*
 * Maps the kit's colour formats and bit depths to libswscale pixel formats and runs pictures
 * through cached scaling contexts. Convert handles a whole picture in one pass, with plane
 * pointers put into the order libswscale expects. Resize takes that same path when the source
 * format is in the table, and otherwise scales each plane as if it were a grey or RGB(A) picture.
 * The contexts live in the scaler object and are reused from call to call, so a run of equally
 * sized pictures sets them up once.
 */
#include "mediakit/sws_picture.h"

#include "mediakit/sws_runner.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace mediakit {
namespace {

// One row per kit format, with its libswscale equivalent at each bit depth; kNone marks a depth
// that is not taken.
struct FormatMap {
  UMC::ColorFormat format;
  AVPixelFormat eightBit;
  AVPixelFormat tenBit;
  AVPixelFormat twelveBit;
  AVPixelFormat sixteenBit;
  bool chromaSwapped;  // the kit's plane order is Y, V, U
};

constexpr AVPixelFormat kNone = AV_PIX_FMT_NONE;

// YV12 and YUV420 share their pixel formats and differ only in the swap flag. RGB32 maps to BGR0,
// as its bytes lie in memory as B, G, R and a filler.
constexpr FormatMap kFormats[] = {
    {UMC::YV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P12LE, AV_PIX_FMT_YUV420P16LE, true},
    {UMC::YUV420, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P12LE, AV_PIX_FMT_YUV420P16LE, false},
    {UMC::YUV422, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV422P16LE, false},
    {UMC::YUV444, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUV444P16LE, false},
    {UMC::YUV411, AV_PIX_FMT_YUV411P, kNone, kNone, kNone, false},
    {UMC::NV12, AV_PIX_FMT_NV12, kNone, kNone, kNone, false},
    {UMC::YUY2, AV_PIX_FMT_YUYV422, kNone, kNone, kNone, false},
    {UMC::UYVY, AV_PIX_FMT_UYVY422, kNone, kNone, kNone, false},
    {UMC::RGB32, AV_PIX_FMT_BGR0, kNone, kNone, kNone, false},
    {UMC::RGB24, AV_PIX_FMT_BGR24, kNone, kNone, kNone, false},
    {UMC::RGB565, AV_PIX_FMT_RGB565LE, kNone, kNone, kNone, false},
    {UMC::RGB555, AV_PIX_FMT_RGB555LE, kNone, kNone, kNone, false},
    {UMC::RGB444, AV_PIX_FMT_RGB444LE, kNone, kNone, kNone, false},
    {UMC::GRAY, AV_PIX_FMT_GRAY8, AV_PIX_FMT_GRAY10LE, AV_PIX_FMT_GRAY12LE, AV_PIX_FMT_GRAY16LE, false},
    {UMC::YUV420A, AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA420P10LE, kNone, AV_PIX_FMT_YUVA420P16LE, false},
    {UMC::YUV422A, AV_PIX_FMT_YUVA422P, AV_PIX_FMT_YUVA422P10LE, kNone, AV_PIX_FMT_YUVA422P16LE, false},
    {UMC::YUV444A, AV_PIX_FMT_YUVA444P, AV_PIX_FMT_YUVA444P10LE, kNone, AV_PIX_FMT_YUVA444P16LE, false},
    {UMC::YVU9, AV_PIX_FMT_YUV410P, kNone, kNone, kNone, true},
};

const FormatMap* MapOf(UMC::ColorFormat format) {
  for (const FormatMap& map : kFormats) {
    if (map.format == format) return &map;
  }
  return nullptr;
}

AVPixelFormat PixelFormatOf(UMC::ColorFormat format, int bitDepth) {
  const FormatMap* map = MapOf(format);
  if (!map) return kNone;
  // Depths of 8 and below share the 8-bit entry; those between the listed ones, such as 9 or 14,
  // end as kNone and are refused.
  if (bitDepth <= 8) return map->eightBit;
  if (bitDepth == 10) return map->tenBit;
  if (bitDepth == 12) return map->twelveBit;
  return bitDepth == 16 ? map->sixteenBit : kNone;
}

struct Pointers {
  const uint8_t* data[4] = {};
  int stride[4] = {};
};

Pointers PointersOf(const UMC::VideoData& picture) {
  Pointers p;
  const FormatMap* map = MapOf(picture.GetColorFormat());
  for (int i = 0; i < picture.GetNumPlanes(); ++i) {
    // 3 - i exchanges slots 1 and 2, so a Y, V, U picture reaches libswscale as Y, U, V. Luma and
    // a fourth plane keep their places, and unused slots stay null. The arrays hold four planes at
    // most.
    const int slot = map && map->chromaSwapped && (i == 1 || i == 2) ? 3 - i : i;
    p.data[slot] = picture.Plane(i).data;
    p.stride[slot] = static_cast<int>(picture.Plane(i).pitch);
  }
  return p;
}

// The pixel format a single plane is scaled as.
AVPixelFormat PlanePixelFormat(const UMC::VideoPlane& plane) {
  const bool deep = plane.sampleSize == 2;
  if (plane.sampleSize != 1 && !deep) return kNone;
  // The RGB names stand only for the number of samples per pixel. Source and target use the same
  // format, so the samples are scaled without any colour conversion and their real meaning does
  // not matter.
  switch (plane.samplesPerPixel) {
    case 1: return deep ? AV_PIX_FMT_GRAY16LE : AV_PIX_FMT_GRAY8;
    case 3: return deep ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_RGB24;
    case 4: return deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
    default: return kNone;
  }
}

}  // namespace

bool SwsKnows(UMC::ColorFormat format, int bitDepth) { return PixelFormatOf(format, bitDepth) != kNone; }

SwsPictureScaler::~SwsPictureScaler() {
  // sws_freeContext accepts null, so contexts that were never made need no check.
  sws_freeContext(whole_);
  for (SwsContext* context : planes_) sws_freeContext(context);
}

UMC::Status SwsPictureScaler::Convert(const UMC::VideoData& in, UMC::VideoData& out, int interpolation) {
  const AVPixelFormat from = PixelFormatOf(in.GetColorFormat(), in.Plane(0).bitDepth);
  const AVPixelFormat to = PixelFormatOf(out.GetColorFormat(), out.Plane(0).bitDepth);
  if (from == kNone || to == kNone) return UMC::UMC_ERR_UNSUPPORTED;
  // Returns the old context when all parameters match, otherwise frees it and makes a new one. The
  // result must therefore replace the stored pointer, even when it is null.
  whole_ = sws_getCachedContext(whole_, in.GetWidth(), in.GetHeight(), from, out.GetWidth(), out.GetHeight(), to,
                                SwsInterpolationFlags(interpolation), nullptr, nullptr, nullptr);
  // A new context converts with ITU-R BT.601 and video-range YUV, what the chain wants.
  if (!whole_) return UMC::UMC_ERR_FAILED;
  const Pointers source = PointersOf(in);
  Pointers target = PointersOf(out);
  sws_scale(whole_, source.data, source.stride, 0, in.GetHeight(), const_cast<uint8_t* const*>(target.data),
            target.stride);
  // BGR0 treats the fourth byte as filler with no defined content, so it is set to 0 explicitly.
  if (out.GetColorFormat() == UMC::RGB32) ClearFourthBytes(out);
  return UMC::UMC_OK;
}

UMC::Status SwsPictureScaler::Resize(const UMC::VideoData& in, UMC::VideoData& out, int interpolation) {
  // Only the source format is tested here; Convert looks up both sides itself and refuses a target
  // it cannot map.
  if (SwsKnows(in.GetColorFormat(), in.Plane(0).bitDepth)) return Convert(in, out, interpolation);
  for (int i = 0; i < in.GetNumPlanes() && i < out.GetNumPlanes(); ++i) {
    const UMC::Status status = ResizePlane(i, in.Plane(i), out.Plane(i), SwsInterpolationFlags(interpolation));
    // Stops at the first plane that fails; planes before it have already been written to `out`.
    if (status != UMC::UMC_OK) return status;
  }
  return UMC::UMC_OK;
}

UMC::Status SwsPictureScaler::ResizePlane(int index, const UMC::VideoPlane& in, const UMC::VideoPlane& out, int flags) {
  const AVPixelFormat format = PlanePixelFormat(in);
  // Both planes must have the same sample size and count per pixel, since this path changes
  // dimensions only.
  if (format == kNone || format != PlanePixelFormat(out)) return UMC::UMC_ERR_UNSUPPORTED;
  // Each plane index has its own context because planes may differ in size, as subsampled chroma
  // does from luma; a shared one would be rebuilt for every plane of every picture.
  planes_[index] = sws_getCachedContext(planes_[index], in.width, in.height, format, out.width, out.height, format,
                                        flags | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!planes_[index]) return UMC::UMC_ERR_FAILED;
  const uint8_t* source[4] = {in.data};
  const int sourceStride[4] = {static_cast<int>(in.pitch)};
  uint8_t* target[4] = {out.data};
  const int targetStride[4] = {static_cast<int>(out.pitch)};
  sws_scale(planes_[index], source, sourceStride, 0, in.height, target, targetStride);
  return UMC::UMC_OK;
}

void ClearFourthBytes(UMC::VideoData& rgb32) {
  const UMC::VideoPlane& plane = rgb32.Plane(0);
  for (int y = 0; y < plane.height; ++y) {
    // Steps by the plane's pitch, so padding after the pixels of a row is left untouched.
    BYTE* row = plane.data + y * plane.pitch;
    for (int x = 0; x < plane.width; ++x) row[4 * x + 3] = 0;
  }
}

}  // namespace mediakit
