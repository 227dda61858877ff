/*
 * Builds the wave format that describes the coded stream and compares offered types with the same
 * inputs. MakeMpaOutputType wraps the block from MpegAudioWaveFormat in a media type, and
 * CheckMpaOutputType tests the fields that both sides must agree on.
 */
#include "core/plugins/encoders/mpapack/mpa_output_type.h"

#include "strmbase/uuids.h"

namespace {

WORD HeadLayer(LONG layer) {
  switch (layer) {
    case 1: return ACM_MPEG_LAYER1;
    case 2: return ACM_MPEG_LAYER2;
    case 3: return ACM_MPEG_LAYER3;
    default: return 0;
  }
}

}  // namespace

MPEG1WAVEFORMAT MpegAudioWaveFormat(WORD channels, DWORD sampleRate, const MpaSettings& settings) {
  MPEG1WAVEFORMAT format{};
  format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  format.wfx.nChannels = channels;
  format.wfx.nSamplesPerSec = sampleRate;
  // Bits become bytes here: 128000 bit/s gives 16000. CheckMpaOutputType repeats this division, so
  // the two must change together.
  format.wfx.nAvgBytesPerSec = static_cast<DWORD>(settings.bitrate / 8);
  format.wfx.nBlockAlign = 1;
  format.wfx.wBitsPerSample = 0;
  // cbSize counts only the bytes after the WAVEFORMATEX: 40 - 18 = 22.
  format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  format.fwHeadLayer = HeadLayer(settings.layer);
  format.dwHeadBitrate = static_cast<DWORD>(settings.bitrate);
  // Any channel count other than 2 is marked as single channel, including the 0 passed while no
  // input is connected.
  format.fwHeadMode = channels == 2 ? ACM_MPEG_STEREO : ACM_MPEG_SINGLECHANNEL;
  return format;
}

HRESULT MakeMpaOutputType(WORD channels, DWORD sampleRate, const MpaSettings& settings, CMediaType* type) {
  const MPEG1WAVEFORMAT format = MpegAudioWaveFormat(channels, sampleRate, settings);
  type->ResetFormatBuffer();
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->SetSampleSize(0);
  type->SetVariableSize();
  return type->SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof format) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CheckMpaOutputType(const CMediaType& type, WORD channels, DWORD sampleRate, const MpaSettings& settings) {
  if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_MPEG1AudioPayload) return E_INVALIDARG;
  if (type.formattype != FORMAT_WaveFormatEx) return E_FAIL;
  // The size has to be checked before the cast, since the block comes from the other pin. The
  // plain WAVEFORMATEX part is enough, as the MPEG fields behind it are not compared.
  if (!type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX)) return E_INVALIDARG;
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  const bool matches = wave->wFormatTag == WAVE_FORMAT_MPEG &&
                       wave->nAvgBytesPerSec == static_cast<DWORD>(settings.bitrate / 8) && wave->nBlockAlign == 1 &&
                       wave->nChannels == channels && wave->nSamplesPerSec == sampleRate;
  return matches ? S_OK : E_INVALIDARG;
}
