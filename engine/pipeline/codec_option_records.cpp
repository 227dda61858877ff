/*
 * Fills the encoders' option records in two steps around the encoder's own defaults. A Preset
 * function first writes the profile and level that the defaults depend on, the caller then fetches
 * the defaults, and a Fill function writes the configured values over them. A field that Fill
 * skips because its setting is unset or out of range therefore keeps the encoder's default, and
 * calling Fill before the defaults are fetched would lose its values. The audio record has no
 * preset step, and its bitrate is mapped to and from an index through one table.
 */
#include "engine/pipeline/codec_option_records.h"

#include <algorithm>
#include <iterator>

#include "common/debuglog.h"

namespace engine {
namespace {

// Resize by the encoder (flag 2) sets the coded size.
void FillCommon(CodecOptionsCommon& common, const OutputConfiguration& c) {
  // With another flag, or a width of 0 or less, both sizes go out as 0 and the configured height
  // is ignored.
  const bool encoderResizes = c.resizeFlag == 2 && c.resizeWidth > 0;
  common.width = encoderResizes ? c.resizeWidth : 0;
  common.height = encoderResizes ? c.resizeHeight : 0;
  common.reserved1 = 1;
  // Bits per second become whole kbit/s by truncation: 2,500,900 gives 2500.
  common.bitrate = c.videoBitrate / 1000;
  common.aspectX = 1;
  common.aspectY = 1;
  common.frameRate = 0.0;
  common.reserved2 = 0;
  common.reserved3 = 0;
  common.interlaceType = 0;
  common.reserved4 = 0;
}

struct RatePreset {
  int mode;
  int param1;
  int param2;
};

RatePreset RateControlPreset(int preset, int kind, int videoBitrate) {
  switch (preset) {
    case 1: return {5, 8, 4};
    case 2: return {6, 50, 20};
    case 3: return {1, 70, 70};
    case 4: return {3, 100, 100};
    case 5: return {4, 150, 150};
    case 6: return {2, 250, 0};
    // Presets outside 1 to 6 give mode 2 when the kind is 1 or no bitrate is set, otherwise mode
    // 1, with both parameters 0.
    default: return {kind == 1 || videoBitrate == 0 ? 2 : 1, 0, 0};
  }
}

// The value 0 is outside the accepted range, so an unset quantiser leaves the default alone.
bool IsQuant(int value) { return value >= 1 && value <= 51; }

// A valid minimum wins over a maximum below it: 30 and 20 set minQuant to 30 and leave maxQuant as
// it was. A valid maximum without a valid minimum is taken alone.
void FillQuantisers(H264CodecOptions& record, int minimum, int maximum) {
  if (IsQuant(minimum)) {
    record.minQuant = minimum;
    if (IsQuant(maximum) && minimum <= maximum) record.maxQuant = maximum;
  } else if (IsQuant(maximum)) {
    record.maxQuant = maximum;
  }
}

// A configured count is capped at 5. Otherwise the count is derived from the record: profile 77,
// pDistance 3 and quality 3 give 2 + 1 = 3, while profile 66 with quality 0 gives 1.
int ReferenceFrames(const H264CodecOptions& record, int configured) {
  if (configured > 0) return std::min(configured, 5);
  const int frames = record.profile == 66 || record.pDistance <= 1 ? 1 : 2;
  return frames + (record.quality >= 3 ? 1 : 0);
}

}  // namespace

int H264ProfileIdc(int profile) {
  switch (profile) {
    case 2: return 77;
    case 3: return 88;
    case 4: return 100;
    default: return 66;
  }
}

void PresetH264Options(H264CodecOptions& record, int level, int profile) {
  record.level = level;
  record.profile = H264ProfileIdc(profile);
}

void FillH264Options(H264CodecOptions& record, const OutputConfiguration& c, int kind) {
  FillCommon(record.common, c);
  // Replaces the 0 that FillCommon has just stored, so this line must follow that call.
  if (c.videoBitrate == 0) record.common.bitrate = 1000;
  FillQuantisers(record, c.minQuant, c.maxQuant);
  record.adaptiveQuant = c.adaptiveQuant != 0 ? 1 : 0;
  const RatePreset preset = RateControlPreset(c.rateControl, kind, c.videoBitrate);
  record.rateControlMode = preset.mode;
  record.rateControlParam1 = preset.param1;
  record.rateControlParam2 = preset.param2;
  // Filler is limited to modes 1, 5 and 6, which come from presets 3, 1 and 2 or, for mode 1, from
  // the default case.
  record.cbrFiller = c.cbrPadding && (preset.mode == 1 || preset.mode == 5 || preset.mode == 6) ? 1 : 0;
  if (c.vlcMode == 1) record.entropy = 0;
  if (c.vlcMode == 2) record.entropy = 1;
  if (c.frameDistanceMode > 0) {
    orvaDbgLog(TRACE, 1, L"H264 Video Codec Constant Frame Distance Mode");
    record.frameDistanceMode = 2;
  } else {
    orvaDbgLog(TRACE, 1, L"H264 Video Codec Variable Frame Distance Mode");
    record.frameDistanceMode = 1;
  }
  if (c.iFrameDistance > 0) {
    orvaDbgLog(TRACE, 1, L"H264 Video Codec I Frame Distance %d", c.iFrameDistance);
    record.iDistance = c.iFrameDistance;
  }
  if (c.pFrameDistance > 0 && c.pFrameDistance <= c.iFrameDistance) {
    orvaDbgLog(TRACE, 1, L"H264 Video Codec P Frame Distance %d", c.pFrameDistance);
    record.pDistance = c.pFrameDistance;
  }
  record.quality = c.quality;
  // Must stay last, because the count is derived from the profile, pDistance and quality already
  // in the record.
  record.refFrames = ReferenceFrames(record, c.refFrames);
}

void PresetMpeg2Options(Mpeg2CodecOptions& record, int captureWidth, const OutputConfiguration& c) {
  // Exactly 800 still counts as low; either width above it is enough for high.
  const bool high = captureWidth > 800 || c.resizeWidth > 800;
  record.profile = high ? 1 : 0;
  record.level = high ? 2 : 0;
}

void FillMpeg2Options(Mpeg2CodecOptions& record, const OutputConfiguration& c, const EngineSettings& s) {
  FillCommon(record.common, c);
  record.vbr = s.m_rateControl == 6 ? 1 : 0;
  // These two replace the encoder's defaults even when no distance is configured.
  record.distanceI = 15;
  record.distanceP = 0;
  if (c.iFrameDistance > 0) {
    orvaDbgLog(TRACE, 1, L"MPEG Video Codec I Frame Distance %d", c.iFrameDistance);
    record.distanceI = c.iFrameDistance;
  }
  if (c.pFrameDistance > 0 && c.pFrameDistance <= c.iFrameDistance) {
    orvaDbgLog(TRACE, 1, L"MPEG Video Codec P Frame Distance %d ", c.pFrameDistance);
    record.distanceP = c.pFrameDistance;
  }
}

namespace {
// The AAC encoder's rate of each bitrate index (kbit/s); the engine's index of
// a rate is the one whose rate bounds it from above (384 above 320).
constexpr int kAacIndexRates[] = {384, 320, 256, 224, 192, 160, 128, 96, 80, 64, 56, 32, 24, 16, 8};
}  // namespace

// The rates fall along the table, so the last one still at or above the request is the closest
// from above: 100 kbit/s gives index 6, which is 128.
int AacBitrateIndex(int kilobits) {
  if (kilobits <= 0) return -1;
  int index = 0;  // above 320
  for (int i = 1; i < static_cast<int>(std::size(kAacIndexRates)); ++i) {
    if (kilobits <= kAacIndexRates[i]) index = i;
  }
  return index;
}

int AacIndexKilobits(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kAacIndexRates)) ? kAacIndexRates[index] : 0;
}

// Picks the lowest listed rate not below the request: 40000 gives index 4, which is 44100. An
// unknown rate also gives 4, and a rate under 8000 gives the last index, 11.
int AacSamplingFrequencyIndex(int sampleRate) {
  if (sampleRate <= 0) return 4;
  static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  if (sampleRate > 88200) return 0;
  int index = 0;
  for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i) {
    if (kRates[i] >= sampleRate) index = i;
  }
  return index;
}

void FillAudioOptions(AudioCodecOptions& record, int bitrate, int kind, const EngineSettings& settings,
                      const AacKeys& keys) {
  const int kilobits = bitrate / 1000;
  if (kilobits <= 32 && kind == 2) record.profile = 3;
  // The key is one-based because 0 means unset, and it overrides the profile chosen from the
  // bitrate above.
  if (keys.profile > 0) record.profile = keys.profile - 1;
  record.stereoMode = settings.m_aacStereoMode;
  record.noiseShaping = keys.noiseShaping == 2 ? 0 : 1;
  record.samplingFrequencyIndex = AacSamplingFrequencyIndex(settings.m_audioSampleRate);
  if (keys.samplingRate > 0) record.samplingFrequencyIndex = keys.samplingRate - 1;
  // A bitrate under 1000 bit/s truncates to 0 and yields -1, which leaves the default index in
  // place.
  if (const int index = AacBitrateIndex(kilobits); index >= 0) record.bitrateIndex = index;
}

}  // namespace engine
