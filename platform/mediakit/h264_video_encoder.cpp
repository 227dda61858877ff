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

Status H264VideoEncoder::Init(BaseCodecParams* params) {
  auto* record = dynamic_cast<H264EncoderParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  Close();
  params_ = *record;
  if (params_.profileIdc == 66) {  // Baseline has neither B-frames nor CABAC
    params_.bFrames = 0;
    params_.cabac = false;
  }
  if (params_.width < 1 || params_.height < 1 || params_.bitrate <= 0 || !(params_.frameRate > 0)) {
    return UMC_ERR_INVALID_PARAMS;
  }
  return Open();
}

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
  c->time_base = AVRational{1, 90000};  // the pictures' own times reach x264's rate control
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
  params_.bitrate = bitsPerSecond;
  // libavcodec's x264 wrapper compares these with x264's settings before every
  // picture and reconfigures the running encoder when they differ.
  SetRate(session_.Context());
  return UMC_OK;
}

}  // namespace UMC
