#include "mediakit/h264_video_encoder.h"

#include <algorithm>
#include <cmath>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

namespace UMC {
namespace {

constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow"};

// The limits of ITU-T H.264 Table A-1: macroblocks per second, per frame,
// maximum bit rate and coded picture buffer (units of 1000 bits, 1250 for
// High) and the decoded picture buffer in macroblocks.
struct LevelLimits {
  int levelIdc;
  int64_t macroblocksPerSecond;
  int64_t frameMacroblocks;
  int64_t bitrateUnits;
  int64_t bufferUnits;
  int64_t dpbMacroblocks;
};

constexpr LevelLimits kLevels[] = {
    {10, 1485, 99, 64, 175, 396},
    {11, 3000, 396, 192, 500, 900},
    {12, 6000, 396, 384, 1000, 2376},
    {13, 11880, 396, 768, 2000, 2376},
    {20, 11880, 396, 2000, 2000, 2376},
    {21, 19800, 792, 4000, 4000, 4752},
    {22, 20250, 1620, 4000, 4000, 8100},
    {30, 40500, 1620, 10000, 10000, 8100},
    {31, 108000, 3600, 14000, 14000, 18000},
    {32, 216000, 5120, 20000, 20000, 20480},
    {40, 245760, 8192, 20000, 25000, 32768},
    {41, 245760, 8192, 50000, 62500, 32768},
    {42, 522240, 8704, 50000, 62500, 34816},
    {50, 589824, 22080, 135000, 135000, 110400},
    {51, 983040, 36864, 240000, 240000, 184320},
    {52, 2073600, 36864, 240000, 240000, 184320},
    {60, 4177920, 139264, 240000, 240000, 696320},
    {61, 8355840, 139264, 480000, 480000, 696320},
    {62, 16711680, 139264, 800000, 800000, 696320},
};

constexpr int kMaxMacroblockBits = 3200;
constexpr size_t kHeaderRoomBytes = 65536;

int64_t MacroblocksAcross(int pixels) { return (static_cast<int64_t>(pixels) + 15) / 16; }

// The pictures x264 keeps for reference and reordering (its SPS's
// max_num_ref_frames): the references, one more than the reordered frames,
// four with a B-pyramid (two or more B-frames).
int64_t DecodedPictures(const H264EncoderParams& p) {
  const int reordered = p.bFrames > 1 ? 2 : p.bFrames > 0 ? 1 : 0;
  return std::max({p.refFrames, 1 + reordered, p.bFrames > 1 ? 4 : 1});
}

bool LevelHolds(const LevelLimits& level, const H264EncoderParams& p) {
  const int64_t across = MacroblocksAcross(p.width);
  const int64_t down = MacroblocksAcross(p.height);
  const int64_t frame = across * down;
  const int64_t side = static_cast<int64_t>(std::sqrt(8.0 * static_cast<double>(level.frameMacroblocks)));
  const int64_t unit = p.profileIdc == 100 ? 1250 : 1000;
  const bool bufferHolds = !p.constantRate || p.bitrate <= level.bufferUnits * unit;
  return frame <= level.frameMacroblocks && across <= side && down <= side &&
         static_cast<double>(frame) * p.frameRate <= static_cast<double>(level.macroblocksPerSecond) &&
         p.bitrate <= level.bitrateUnits * unit && bufferHolds && frame * DecodedPictures(p) <= level.dpbMacroblocks;
}

const char* ProfileName(int profileIdc) {
  if (profileIdc == 66) return "baseline";
  if (profileIdc == 100) return "high";
  return "main";
}

// The exact rate behind the usual NTSC values (23.976, 29.97, 59.94).
AVRational RateOf(double framesPerSecond) {
  for (int base : {24, 30, 60}) {
    const double ntsc = base * 1000.0 / 1001.0;
    if (std::abs(framesPerSecond - ntsc) < 0.005) return AVRational{base * 1000, 1001};
  }
  return av_d2q(framesPerSecond, 100000);
}

AVRational SampleAspectOf(const H264EncoderParams& p) {
  if (p.aspectWidth <= 0 || p.aspectHeight <= 0 || p.aspectWidth == p.aspectHeight) return AVRational{0, 1};
  return av_d2q(static_cast<double>(p.aspectWidth) * p.height / (static_cast<double>(p.aspectHeight) * p.width), 1000);
}

}  // namespace

const char* X264PresetName(int quality) {
  return kPresets[std::clamp(quality, 0, static_cast<int>(std::size(kPresets)) - 1)];
}

size_t H264MaxCodedPictureBytes(int width, int height) {
  const int64_t macroblocks = MacroblocksAcross(std::max(width, 1)) * MacroblocksAcross(std::max(height, 1));
  return static_cast<size_t>(macroblocks) * kMaxMacroblockBits / 8 + kHeaderRoomBytes;
}

int H264LevelFor(int levelIdc, const H264EncoderParams& p) {
  for (const LevelLimits& level : kLevels) {
    if (level.levelIdc >= levelIdc && LevelHolds(level, p)) return level.levelIdc;
  }
  return std::max(levelIdc, std::end(kLevels)[-1].levelIdc);
}

Status H264VideoEncoder::Init(BaseCodecParams* params) {
  auto* record = dynamic_cast<H264EncoderParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  Close();
  params_ = *record;
  if (params_.profileIdc == 66) {  // Baseline has neither B-frames nor CABAC
    params_.bFrames = 0;
    params_.cabac = false;
  }
  params_.width = H264CodedSide(params_.width);
  params_.height = H264CodedSide(params_.height);
  if (params_.width < 2 || params_.height < 2 || params_.bitrate <= 0 || !(params_.frameRate > 0)) {
    return UMC_ERR_INVALID_PARAMS;
  }
  if (params_.levelIdc > 0) params_.levelIdc = H264LevelFor(params_.levelIdc, params_);
  return Open();
}

size_t H264VideoEncoder::MaxFrameBytes() const { return H264MaxCodedPictureBytes(params_.width, params_.height); }

Status H264VideoEncoder::GetInfo(BaseCodecParams* params) {
  auto* record = dynamic_cast<H264EncoderParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  *record = params_;
  return UMC_OK;
}

void H264VideoEncoder::SetRate(AVCodecContext* c) const {
  c->bit_rate = params_.bitrate;
  if (!params_.constantRate) return;
  c->rc_max_rate = params_.bitrate;
  c->rc_buffer_size = static_cast<int>(std::min<int64_t>(params_.bitrate, INT32_MAX));
}

bool H264VideoEncoder::Configure(AVCodecContext* c, AVDictionary** options) {
  const AVRational rate = RateOf(params_.frameRate);
  c->width = params_.width;
  c->height = params_.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->framerate = rate;
  // One frame per time-base unit: the stream's timing tells the frame rate,
  // and the pictures' own times (in frames) still reach x264's rate control.
  c->time_base = av_inv_q(rate);
  c->sample_aspect_ratio = SampleAspectOf(params_);
  c->level = params_.levelIdc > 0 ? params_.levelIdc : FF_LEVEL_UNKNOWN;
  c->gop_size = std::max(1, params_.keyInterval);
  if (params_.fixedKeyInterval) c->keyint_min = c->gop_size;
  c->max_b_frames = std::clamp(params_.bFrames, 0, 16);
  c->refs = std::clamp(params_.refFrames, 1, 16);
  if (params_.qpMin > 0) c->qmin = params_.qpMin;
  if (params_.qpMax > 0) c->qmax = params_.qpMax;
  c->thread_count = params_.numThreads;
  SetRate(c);
  if (params_.interlaceType != 0) {
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    c->field_order = params_.interlaceType == 3 ? AV_FIELD_BB : AV_FIELD_TT;
  }
  av_dict_set(options, "preset", X264PresetName(params_.preset), 0);
  av_dict_set(options, "profile", ProfileName(params_.profileIdc), 0);
  av_dict_set(options, "coder", params_.cabac ? "cabac" : "cavlc", 0);
  av_dict_set(options, "aq-mode", params_.adaptiveQuant ? "1" : "0", 0);
  if (params_.fixedKeyInterval) av_dict_set(options, "sc_threshold", "0", 0);
  if (params_.constantRate && params_.filler) av_dict_set(options, "nal-hrd", "cbr", 0);
  return true;
}

Status H264VideoEncoder::ApplyBitrate(int64_t bitsPerSecond) {
  if (bitsPerSecond == params_.bitrate) return UMC_OK;
  params_.bitrate = bitsPerSecond;
  // x264 re-rates a running encoder only with its VBV on (a constant rate
  // here); an average rate needs a new sequence, which starts with an IDR.
  if (!params_.constantRate) return RestartSequence({});
  // libavcodec's x264 wrapper compares these with x264's settings before every
  // picture and reconfigures the running encoder when they differ.
  SetRate(session_.Context());
  return UMC_OK;
}

}  // namespace UMC
