/*
 * Fills the capability records that a capture stream offers and does the PCM size arithmetic. The
 * video builder makes a default media type from the largest size and first interval, then derives
 * the size limits and bit rates from it; the single-size overload passes an equal minimum and
 * maximum to it. The audio builder describes exactly one format per record.
 */
#include "capture/capabilities.h"

#include <algorithm>

#include "video/video_format.h"

namespace capture {

Capability VideoCapability(const GUID& subtype, const SizeRange& sizes, std::vector<REFERENCE_TIME> intervals,
                           WORD compressedBitCount) {
  Capability capability;
  // Needs at least one interval, and none may be zero because the bit rates below divide by them.
  const auto [fastest, slowest] = std::minmax_element(intervals.begin(), intervals.end());
  const video::FrameFormat largest{subtype, sizes.max.cx, sizes.max.cy, true, intervals.front()};
  capability.type = video::VideoMediaType(largest, compressedBitCount);
  VIDEO_STREAM_CONFIG_CAPS& caps = capability.video;
  caps.guid = FORMAT_VideoInfo;
  caps.InputSize = sizes.max;
  caps.MinCroppingSize = sizes.min;
  caps.MaxCroppingSize = sizes.max;
  // A step of 0 becomes 1, so a caller walking from minimum to maximum always advances.
  caps.CropGranularityX = std::max<LONG>(sizes.step.cx, 1);
  caps.CropGranularityY = std::max<LONG>(sizes.step.cy, 1);
  caps.CropAlignX = 1;
  caps.CropAlignY = 1;
  caps.MinOutputSize = sizes.min;
  caps.MaxOutputSize = sizes.max;
  caps.OutputGranularityX = std::max<LONG>(sizes.step.cx, 1);
  caps.OutputGranularityY = std::max<LONG>(sizes.step.cy, 1);
  caps.MinFrameInterval = *fastest;
  caps.MaxFrameInterval = *slowest;
  // A type without a fixed sample size is counted at two bytes per pixel: 640x480 gives 614400
  // bytes, or 4915200 bits.
  const LONGLONG bitsPerFrame = static_cast<LONGLONG>(capability.type.lSampleSize ? capability.type.lSampleSize
                                                                                   : sizes.max.cx * sizes.max.cy * 2) * 8;
  // The slowest interval gives the lowest rate. 4915200 bits at an interval of 333333 come to
  // 147456147 per second; the clamp keeps large formats within a 32-bit LONG.
  caps.MinBitsPerSecond = static_cast<LONG>(std::min<LONGLONG>(bitsPerFrame * 10'000'000 / *slowest, 0x7FFFFFFF));
  caps.MaxBitsPerSecond = static_cast<LONG>(std::min<LONGLONG>(bitsPerFrame * 10'000'000 / *fastest, 0x7FFFFFFF));
  // Moved last, since the iterators and front() above read this vector.
  capability.frameIntervals = std::move(intervals);
  return capability;
}

Capability VideoCapability(const GUID& subtype, SIZE size, std::vector<REFERENCE_TIME> intervals) {
  return VideoCapability(subtype, SizeRange{size, size, {1, 1}}, std::move(intervals));
}

CMediaType AudioMediaType(DWORD samplesPerSecond, WORD channels, WORD bitsPerSample) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = channels;
  wave.nSamplesPerSec = samplesPerSecond;
  wave.wBitsPerSample = bitsPerSample;
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes per block, and at 48000 Hz 192000 bytes per second.
  wave.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  wave.nAvgBytesPerSec = wave.nBlockAlign * samplesPerSecond;
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
  type.SetSampleSize(wave.nBlockAlign);
  return type;
}

Capability AudioCapability(DWORD samplesPerSecond, WORD channels) {
  Capability capability;
  capability.type = AudioMediaType(samplesPerSecond, channels);
  capability.audio = AUDIO_STREAM_CONFIG_CAPS{MEDIATYPE_Audio, channels, channels, 1, 16, 16, 1,
                                              samplesPerSecond, samplesPerSecond, 1};
  return capability;
}

LONG AudioBytes(const CMediaType& format, DWORD milliseconds) {
  if (format.formattype != FORMAT_WaveFormatEx || format.cbFormat < sizeof(WAVEFORMATEX)) return 0;
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(format.pbFormat);
  if (wave->nBlockAlign == 0) return 0;
  // Multiplied in 64 bits and rounded down: 44100 Hz for 20 ms is 882 blocks, or 3528 bytes in
  // 16-bit stereo. Durations below one block still give one.
  const LONG blocks = static_cast<LONG>(static_cast<LONGLONG>(wave->nSamplesPerSec) * milliseconds / 1000);
  return std::max<LONG>(blocks, 1) * wave->nBlockAlign;
}

}  // namespace capture
