#include "mediakit/mpeg2_video_encoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "mediakit/mpeg2_frame_rate.h"

namespace UMC {
namespace {

constexpr BYTE kSequenceEndCode[] = {0x00, 0x00, 0x01, 0xB7};

// The most a profile and level allow (ISO/IEC 13818-2, 8.2): bit rate and VBV buffer in bits.
struct LevelLimits {
  int64_t maxBitrate;
  int vbvBits;
};

LevelLimits LimitsOf(int profile, int level) {
  if (profile == MPEG2_PROFILE_422 || profile == MPEG2_PROFILE_IMX) {
    return level == MPEG2_LEVEL_MAIN ? LevelLimits{50'000'000, 9'437'184} : LevelLimits{300'000'000, 47'185'920};
  }
  const bool high = profile == MPEG2_PROFILE_HIGH;
  switch (level) {
    case MPEG2_LEVEL_HIGH: return high ? LevelLimits{100'000'000, 12'222'464} : LevelLimits{80'000'000, 9'781'248};
    case MPEG2_LEVEL_HIGH1440: return high ? LevelLimits{80'000'000, 9'781'248} : LevelLimits{60'000'000, 7'340'032};
    default: return high ? LevelLimits{20'000'000, 2'441'216} : LevelLimits{15'000'000, 1'835'008};
  }
}

// The picture limits of a profile and level (ISO/IEC 13818-2, 8.2): samples
// per line, lines, frames per second and luminance samples per second.
struct PictureLimits {
  int level;
  int width;
  int height;
  double frameRate;
  double lumaRate;
};

constexpr PictureLimits kMainLevels[] = {
    {MPEG2_LEVEL_MAIN, 720, 576, 30, 10'368'000},
    {MPEG2_LEVEL_HIGH1440, 1440, 1152, 60, 47'001'600},
    {MPEG2_LEVEL_HIGH, 1920, 1152, 60, 62'668'800},
};
constexpr PictureLimits k422Levels[] = {
    {MPEG2_LEVEL_MAIN, 720, 608, 30, 11'059'200},
    {MPEG2_LEVEL_HIGH, 1920, 1088, 60, 62'668'800},
};

// Levels from the lowest up; "higher" is a smaller code.
int LevelRank(int level) { return level == MPEG2_LEVEL_HIGH ? 2 : level == MPEG2_LEVEL_HIGH1440 ? 1 : 0; }

bool LevelHolds(const PictureLimits& limits, const MPEG2EncoderParams& p) {
  const double frameRate = std::max(p.frameRate, 0.0);
  const bool rateHolds = p.rateControl != MPEG2_RC_CBR || p.bitrate <= LimitsOf(p.profile, limits.level).maxBitrate;
  return p.width <= limits.width && p.height <= limits.height && frameRate <= limits.frameRate + 0.01 &&
         static_cast<double>(p.width) * p.height * frameRate <= limits.lumaRate * 1.0001 && rateHolds;
}

// The lowest level from the given one up that holds the picture size, rate
// and (at a constant rate) the bit rate; the highest when none does.
template <size_t N>
int LevelFor(const PictureLimits (&levels)[N], const MPEG2EncoderParams& p) {
  for (const PictureLimits& limits : levels) {
    if (LevelRank(limits.level) >= LevelRank(p.level) && LevelHolds(limits, p)) return limits.level;
  }
  return LevelRank(p.level) > LevelRank(levels[N - 1].level) ? p.level : levels[N - 1].level;
}

// The core's parameter check: what the 4:2:2 profiles force, and a level
// that holds the pictures.
void CheckParams(MPEG2EncoderParams* p) {
  if (p->profile == MPEG2_PROFILE_422) {
    p->level = LevelFor(k422Levels, *p);
  } else if (p->profile != MPEG2_PROFILE_IMX) {
    p->level = LevelFor(kMainLevels, *p);
  }
  if (p->profile == MPEG2_PROFILE_422 || p->profile == MPEG2_PROFILE_IMX) p->colorFormat = YUV422;
  if (p->profile != MPEG2_PROFILE_IMX) return;
  p->gopSize = 1;
  p->ipDistance = 1;
  p->interlaceType = MPEG2_TOP_FIELD_FIRST;
  p->lowDelay = 1;
  p->rateControl = MPEG2_RC_CBR;
  p->bitrate = p->bitrate > 45'000'000 ? 50'000'000 : p->bitrate > 35'000'000 ? 40'000'000 : 30'000'000;
}

// libavcodec's profile and level numbers: those of ISO/IEC 13818-2, with
// the 4:2:2 profile's own levels.
int AvProfileOf(int profile) {
  switch (profile) {
    case MPEG2_PROFILE_HIGH: return FF_PROFILE_MPEG2_HIGH;
    case MPEG2_PROFILE_422:
    case MPEG2_PROFILE_IMX: return FF_PROFILE_MPEG2_422;
    default: return FF_PROFILE_MPEG2_MAIN;
  }
}

int AvLevelOf(int profile, int level) {
  if (profile == MPEG2_PROFILE_422 || profile == MPEG2_PROFILE_IMX) return level == MPEG2_LEVEL_MAIN ? 5 : 2;
  return level == MPEG2_LEVEL_HIGH || level == MPEG2_LEVEL_HIGH1440 ? level : MPEG2_LEVEL_MAIN;
}

// The sample aspect ratio that makes the sequence header tell the display
// aspect ratio: 4:3, 16:9 and 2.21:1 by their codes, anything else as square samples.
AVRational SampleAspectOf(const MPEG2EncoderParams& p) {
  const bool coded = (p.aspectWidth * 3 == p.aspectHeight * 4) || (p.aspectWidth * 9 == p.aspectHeight * 16) ||
                     (p.aspectWidth * 100 == p.aspectHeight * 221);
  if (!coded || p.aspectHeight <= 0) return AVRational{1, 1};
  return av_d2q(static_cast<double>(p.aspectWidth) * p.height / (static_cast<double>(p.aspectHeight) * p.width), 1000);
}

}  // namespace

Status MPEG2VideoEncoder::Init(BaseCodecParams* params) {
  auto* record = dynamic_cast<MPEG2EncoderParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  Close();
  params_ = *record;
  CheckParams(&params_);
  if (params_.width < 1 || params_.height < 1 || params_.bitrate <= 0 || !(params_.frameRate > 0)) {
    return UMC_ERR_INVALID_PARAMS;
  }
  return Open();
}

Status MPEG2VideoEncoder::GetInfo(BaseCodecParams* params) {
  auto* record = dynamic_cast<MPEG2EncoderParams*>(params);
  if (!record) return UMC_ERR_NULL_PTR;
  *record = params_;
  return UMC_OK;
}

bool MPEG2VideoEncoder::Configure(AVCodecContext* c, AVDictionary**) {
  const mediakit::Rational rate = mediakit::NearestMpeg2FrameRate(params_.frameRate);
  c->width = params_.width;
  c->height = params_.height;
  c->pix_fmt = params_.colorFormat == YUV422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
  c->framerate = AVRational{rate.num, rate.den};
  c->time_base = AVRational{rate.den, rate.num};
  c->sample_aspect_ratio = SampleAspectOf(params_);
  c->profile = AvProfileOf(params_.profile);
  c->level = AvLevelOf(params_.profile, params_.level);
  c->gop_size = std::max(1, params_.gopSize);
  c->max_b_frames = params_.lowDelay ? 0 : std::clamp(params_.ipDistance - 1, 0, 16);
  c->thread_count = params_.numThreads;
  c->thread_type = FF_THREAD_SLICE;
  const LevelLimits limits = LimitsOf(params_.profile, params_.level);
  c->bit_rate = params_.bitrate;
  c->rc_buffer_size = limits.vbvBits;
  if (params_.rateControl == MPEG2_RC_CBR) {
    c->rc_max_rate = c->rc_min_rate = params_.bitrate;
    // Half a second of buffer: within what vbv_delay can tell, and the rate settles quickly.
    c->rc_buffer_size = static_cast<int>(std::min<int64_t>(limits.vbvBits, params_.bitrate / 2));
  } else {
    c->rc_max_rate = std::max(limits.maxBitrate, params_.bitrate);
  }
  if (params_.interlaceType != MPEG2_PROGRESSIVE) {
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    c->field_order = params_.interlaceType == MPEG2_BOTTOM_FIELD_FIRST ? AV_FIELD_BB : AV_FIELD_TT;
  }
  return true;
}

Status MPEG2VideoEncoder::ApplyBitrate(int64_t bitsPerSecond) {
  if (bitsPerSecond == params_.bitrate) return UMC_OK;
  params_.bitrate = bitsPerSecond;
  CheckParams(&params_);
  // libavcodec keeps the rate it opened with: the running sequence ends
  // after its last frame and a new one starts at the new rate.
  return RestartSequence(std::vector<BYTE>(std::begin(kSequenceEndCode), std::end(kSequenceEndCode)));
}

}  // namespace UMC
