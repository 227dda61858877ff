/*
 * Holds the H.264 options record together with the thread and deinterlacing choices, and
 * translates them into encoder parameters. The record goes in and out as plain bytes once
 * CheckOptionsRecord has returned S_OK. Limits on quantisers, distances and reference frames are
 * applied in ApplyToEncoderParams and not on storing, so GetOptions returns the values as they
 * were set.
 */
#include "platform/modules/avcpack/h264_settings.h"

#include <algorithm>
#include <cstring>

#include "mediakit/h264_video_encoder.h"

namespace {

constexpr int kConstantRate = 1;
constexpr int kConstantKeyInterval = 2;

// A quantiser the record sets (1..51), else 0 (x264's own).
int Quantiser(int value) { return value >= 1 && value <= 51 ? value : 0; }

int ProfileIdcOf(int recorded) {
  if (recorded == 66 || recorded == 100) return recorded;
  // Any other number, 0 included, ends here too.
  return 77;  // Main, and Extended (88), which x264 does not code
}

}  // namespace

void FillH264Defaults(H264CodecOptions* options) {
  const int32_t profile = options->profile;
  const int32_t level = options->level;
  // Fields not assigned below stay 0, and that has a meaning: no width and height makes the output
  // type follow the input size, and no quantisers leaves x264's own.
  std::memset(options, 0, sizeof *options);
  options->profile = profile;
  options->level = level;
  options->common.bitrate = 1000;
  options->common.aspectX = options->common.aspectY = 1;
  options->adaptiveQuant = 1;
  // A distance of 1 means no B-frames, as ApplyToEncoderParams subtracts one.
  options->pDistance = 1;
  options->refFrames = 1;
  options->rateControlMode = kConstantRate;
  options->entropy = 1;
  options->frameDistanceMode = 1;
  options->iDistance = 100;
  options->quality = 2;
}

H264EncoderSettings::H264EncoderSettings() {
  // Profile and level have to be set first, because the fill keeps whatever it finds in them.
  options_.profile = 77;
  options_.level = 31;
  FillH264Defaults(&options_);
}

HRESULT H264EncoderSettings::GetPropertyInfo(int, CodecPropertyInfo**) { return E_NOTIMPL; }
HRESULT H264EncoderSettings::SetPropertyValue(int, const CodecPropertyInfo*) { return E_NOTIMPL; }

HRESULT H264EncoderSettings::ApplyToEncoderParams(UMC::VideoEncoderParams* params) {
  auto* p = dynamic_cast<UMC::H264EncoderParams*>(params);
  // Null and parameters of another codec both end here.
  if (!p) return E_POINTER;
  const H264CodecOptions& o = options_;
  p->width = o.common.width;
  p->height = o.common.height;
  p->aspectWidth = o.common.aspectX;
  p->aspectHeight = o.common.aspectY;
  p->frameRate = o.common.frameRate;
  // Widened before multiplying: 3000000 kbit/s is 3000000000 bit/s, more than a 32-bit int holds.
  p->bitrate = static_cast<int64_t>(o.common.bitrate) * 1000;
  // The field orders are numbered one higher in the parameters: 1 becomes 2, 2 becomes 3, and any
  // other value gives 0.
  p->interlaceType = o.common.interlaceType == 1 ? 2 : o.common.interlaceType == 2 ? 3 : 0;
  p->profileIdc = ProfileIdcOf(o.profile);
  p->levelIdc = o.level;
  p->constantRate = o.rateControlMode == kConstantRate;
  p->filler = o.cbrFiller != 0;
  p->keyInterval = std::max(1, o.iDistance);
  p->fixedKeyInterval = o.frameDistanceMode == kConstantKeyInterval;
  // A P distance of 3 gives two B-frames between references; 1, 0 or a negative one gives none.
  p->bFrames = std::max(0, o.pDistance - 1);
  p->refFrames = std::max(1, o.refFrames);
  p->cabac = o.entropy != 0;
  p->preset = o.quality;
  // A value outside the range, such as 60, becomes 0 and so sets no limit.
  p->qpMin = Quantiser(o.minQuant);
  p->qpMax = Quantiser(o.maxQuant);
  p->adaptiveQuant = o.adaptiveQuant != 0;
  // The thread count is not part of the record, so SetOptions leaves it alone.
  p->numThreads = std::clamp(threadingMode_, 0, 8);
  return S_OK;
}

// Checks the class and reads nothing back, so the record keeps the level asked for even when the
// encoder settled on another. OnEncoderInitialised relies on that difference.
HRESULT H264EncoderSettings::ReadEncoderParams(const UMC::VideoEncoderParams* params) {
  return dynamic_cast<const UMC::H264EncoderParams*>(params) ? S_OK : E_POINTER;
}

HRESULT H264EncoderSettings::GetOptions(void* record, int version) {
  const HRESULT hr = CheckOptionsRecord(record, version);
  if (hr == S_OK) std::memcpy(record, &options_, sizeof options_);
  return hr;
}

HRESULT H264EncoderSettings::GetDefaultOptions(void* record, int version) {
  const HRESULT hr = CheckOptionsRecord(record, version);
  // The caller's record is input as well: its profile and level survive the fill and should be set
  // beforehand.
  if (hr == S_OK) FillH264Defaults(static_cast<H264CodecOptions*>(record));
  return hr;
}

HRESULT H264EncoderSettings::SetOptions(const void* record, int version) {
  const HRESULT hr = CheckOptionsRecord(record, version);
  if (hr == S_OK) std::memcpy(&options_, record, sizeof options_);
  return hr;
}

HRESULT H264EncoderSettings::CopyFrom(const CVideoEncoderSettings* other) {
  const auto* source = dynamic_cast<const H264EncoderSettings*>(other);
  if (!source) return E_POINTER;
  *this = *source;
  return S_OK;
}

HRESULT H264EncoderSettings::GetDeinterlacingMode(int* mode) {
  if (!mode) return E_POINTER;
  *mode = deinterlacingMode_;
  return S_OK;
}

HRESULT H264EncoderSettings::SetDeinterlacingMode(int mode) {
  // Out-of-range values are moved to the nearest limit and still succeed: 7 is stored as 2.
  deinterlacingMode_ = std::clamp(mode, 0, 2);
  return S_OK;
}

HRESULT H264EncoderSettings::GetDeinterlacingMethod(int* method) {
  if (!method) return E_POINTER;
  *method = deinterlacingMethod_;
  return S_OK;
}

HRESULT H264EncoderSettings::SetDeinterlacingMethod(int method) {
  deinterlacingMethod_ = std::clamp(method, 0, 5);
  return S_OK;
}

HRESULT H264EncoderSettings::GetInterlaceType(int* type) {
  if (!type) return E_POINTER;
  *type = options_.common.interlaceType;
  return S_OK;
}

HRESULT H264EncoderSettings::SetInterlaceType(int type) {
  // Written into the record itself, so GetOptions shows it and a later SetOptions replaces it.
  options_.common.interlaceType = type;
  return S_OK;
}

HRESULT H264EncoderSettings::GetThreadingMode(int* threads) {
  if (!threads) return E_POINTER;
  *threads = threadingMode_;
  return S_OK;
}

HRESULT H264EncoderSettings::SetThreadingMode(int threads) {
  threadingMode_ = std::clamp(threads, 0, 8);
  return S_OK;
}

HRESULT H264EncoderSettings::SetBitrate(int kilobitsPerSecond) {
  // Refused, not clamped as the modes are; the former bit rate stays.
  if (kilobitsPerSecond < 1) return E_INVALIDARG;
  options_.common.bitrate = kilobitsPerSecond;
  return S_OK;
}
