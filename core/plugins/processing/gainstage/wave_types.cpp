/*
 * Decides whether an audio type can be processed and derives the output type from it. OutputTypeOf
 * runs ProcessableWave on its own copy, so it rewrites only a format block already known to be
 * long enough.
 */
#include "core/plugins/processing/gainstage/wave_types.h"

namespace {

constexpr DWORD kSpeakerFrontCenter = 0x4;

bool IsPcmTag(WORD tag) { return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_EXTENSIBLE; }

ULONG FormatSizeOf(WORD tag) {
  return tag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
}

}  // namespace

const WAVEFORMATEX* ProcessableWave(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM) return nullptr;
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX)) {
    return nullptr;
  }
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  // The extensible tag requires the longer block; OutputTypeOf relies on this when it writes the
  // channel mask.
  if (!IsPcmTag(wave->wFormatTag) || type.cbFormat < FormatSizeOf(wave->wFormatTag)) return nullptr;
  if (wave->wBitsPerSample != 8 && wave->wBitsPerSample != 16) return nullptr;
  if (wave->nChannels < 1 || wave->nSamplesPerSec == 0) return nullptr;
  if (wave->nBlockAlign != wave->nChannels * (wave->wBitsPerSample / 8)) return nullptr;
  return wave;
}

CMediaType OutputTypeOf(const CMediaType& input, bool mono) {
  CMediaType output(input);
  if (!mono || !ProcessableWave(output)) return output;
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(output.pbFormat);
  // Must be read before the block size changes. For 16-bit stereo at 48000 Hz the block goes from
  // 4 to 2 and the byte rate from 192000 to 96000; a sample size of 4 becomes 2, any other value
  // stays.
  const bool sampleSizeWasBlock = output.lSampleSize == wave->nBlockAlign;
  wave->nChannels = 1;
  wave->nBlockAlign = wave->wBitsPerSample / 8;
  wave->nAvgBytesPerSec = wave->nBlockAlign * wave->nSamplesPerSec;
  if (sampleSizeWasBlock) output.lSampleSize = wave->nBlockAlign;
  if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    reinterpret_cast<WAVEFORMATEXTENSIBLE*>(output.pbFormat)->dwChannelMask = kSpeakerFrontCenter;
  }
  return output;
}
