/*
 * Converts and scales whole uncompressed frames with libswscale. Setup checks both formats and
 * builds a Context holding the scaler, the formats and, for v210 input, a scratch buffer; Convert
 * then works with that Context until the next Setup. Frame buffers are described as planes by
 * PlanesOf, while v210 input is first unpacked into 10-bit planes that the scaler can read. The
 * scratch buffer is shared by successive Convert calls, so one converter must not run two at once.
 */
#include "video/frame_converter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "video/frame_planes.h"

namespace video {
namespace {

// The RGB subtypes lie in memory as B, G, R, hence the BGR names. YV12 shares a format with I420
// because PlanesOf already puts its chroma pointers in U, V order.
AVPixelFormat PixelFormatOf(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB24) return AV_PIX_FMT_BGR24;
  if (subtype == MEDIASUBTYPE_RGB32) return AV_PIX_FMT_BGR0;
  if (subtype == MEDIASUBTYPE_YUY2) return AV_PIX_FMT_YUYV422;
  if (subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_HDYC) return AV_PIX_FMT_UYVY422;
  if (subtype == MEDIASUBTYPE_YVYU) return AV_PIX_FMT_YVYU422;
  if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV || subtype == MEDIASUBTYPE_YV12) {
    return AV_PIX_FMT_YUV420P;
  }
  if (subtype == MEDIASUBTYPE_NV12) return AV_PIX_FMT_NV12;
  if (subtype == MEDIASUBTYPE_v210) return AV_PIX_FMT_YUV422P10LE;  // after unpacking
  return AV_PIX_FMT_NONE;
}

// The 10-bit 4:2:2 planes a v210 frame is unpacked to.
FramePlanes UnpackedV210Planes(int width, int height, BYTE* buffer) {
  FramePlanes planes;
  const int chroma = (width + 1) / 2;
  // Offsets are in bytes, two per sample. For 6 x 2 pixels chroma is 3, so the planes start at 0,
  // 24 and 36 and end at 48.
  planes.data = {buffer, buffer + 2 * width * height, buffer + 2 * (width + chroma) * height, nullptr};
  planes.stride = {2 * width, 2 * chroma, 2 * chroma, 0};
  return planes;
}

// v210: each 16 bytes hold three little-endian words of three 10-bit
// samples, Cb Y Cr Y Cb Y Cr Y Cb Y Cr Y for 6 pixels.
void UnpackV210(const BYTE* in, int width, int height, const FramePlanes& out) {
  // Rows are padded to whole 128-byte blocks of 48 pixels: a width of 1920 gives 40 blocks, 5120
  // bytes.
  const int rowBytes = ((width + 47) / 48) * 128;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = in + static_cast<ptrdiff_t>(rowBytes) * y;
    auto* luma = reinterpret_cast<uint16_t*>(out.data[0] + out.stride[0] * y);
    auto* cb = reinterpret_cast<uint16_t*>(out.data[1] + out.stride[1] * y);
    auto* cr = reinterpret_cast<uint16_t*>(out.data[2] + out.stride[2] * y);
    int samples = 0;
    const int total = width * 2;  // luma and chroma samples of the row
    for (int word = 0; samples < total; ++word) {
      const uint32_t v = row[4 * word] | (row[4 * word + 1] << 8) | (row[4 * word + 2] << 16) |
                         (static_cast<uint32_t>(row[4 * word + 3]) << 24);
      // A sample's place follows from its running number alone. The second word of a row holds
      // samples 3, 4 and 5, which go to luma[1], cb[1] and luma[2]. The bound on `samples` stops
      // inside a word, so padding is not unpacked.
      for (int k = 0; k < 3 && samples < total; ++k, ++samples) {
        const uint16_t value = (v >> (10 * k)) & 0x3FF;
        const int phase = samples % 4;  // Cb Y Cr Y
        const int pair = samples / 4;
        if (phase == 0) cb[pair] = value;
        else if (phase == 2) cr[pair] = value;
        else luma[samples / 2] = value;
      }
    }
  }
}

}  // namespace

struct FrameConverter::Context {
  SwsContext* sws = nullptr;
  FrameFormat in;
  FrameFormat out;
  std::vector<BYTE> unpacked;  // v210 input as 10-bit planes
  ~Context() { sws_freeContext(sws); }
};

// v210 is refused as output because it is only unpacked here, never packed.
bool CanConvert(const GUID& in, const GUID& out) {
  return PixelFormatOf(in) != AV_PIX_FMT_NONE && PixelFormatOf(out) != AV_PIX_FMT_NONE && out != MEDIASUBTYPE_v210;
}

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

bool FrameConverter::Setup(const FrameFormat& in, const FrameFormat& out) {
  // Dropping the old context first means that a failed Setup leaves the converter unusable, and
  // Convert answers false.
  context_.reset();
  if (!CanConvert(in.subtype, out.subtype) || in.width <= 0 || in.height <= 0 || out.width <= 0 || out.height <= 0) {
    return false;
  }
  auto context = std::make_unique<Context>();
  context->sws = sws_getContext(in.width, in.height, PixelFormatOf(in.subtype), out.width, out.height,
                                PixelFormatOf(out.subtype), SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!context->sws) return false;
  const int inSpace = in.subtype == MEDIASUBTYPE_HDYC ? SWS_CS_ITU709 : SWS_CS_ITU601;
  const int outSpace = out.subtype == MEDIASUBTYPE_HDYC ? SWS_CS_ITU709 : SWS_CS_ITU601;
  // The zeros after the coefficients select limited range on each side. Brightness is 0, and
  // contrast and saturation are 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(context->sws, sws_getCoefficients(inSpace), 0, sws_getCoefficients(outSpace), 0, 0,
                           1 << 16, 1 << 16);
  if (in.subtype == MEDIASUBTYPE_v210) {
    // Leaves room for odd widths: 7 pixels need 14 + 8 + 8 = 30 bytes a row, and (7 + 1) * 4 gives
    // 32.
    context->unpacked.resize(static_cast<size_t>(in.width + 1) * in.height * 4);
  }
  context->in = in;
  context->out = out;
  context_ = std::move(context);
  return true;
}

bool FrameConverter::Convert(const BYTE* in, BYTE* out) {
  if (!context_) return false;
  FramePlanes source;
  if (context_->in.subtype == MEDIASUBTYPE_v210) {
    source = UnpackedV210Planes(context_->in.width, context_->in.height, context_->unpacked.data());
    UnpackV210(in, context_->in.width, context_->in.height, source);
  } else {
    source = PlanesOf(context_->in, const_cast<BYTE*>(in));
  }
  // A bottom-up frame arrives as a negative stride, so the scaler flips the picture without an
  // extra copy.
  const FramePlanes target = PlanesOf(context_->out, out);
  sws_scale(context_->sws, source.data.data(), source.stride.data(), 0, context_->in.height, target.data.data(),
            target.stride.data());
  return true;
}

}  // namespace video
