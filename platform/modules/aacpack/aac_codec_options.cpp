/*
 * Copies the encoder's options to and from a caller's untyped record, and maps bitrate indexes to
 * kbit/s. Reads and writes go through CheckRecord before a byte is touched.
 */
#include "platform/modules/aacpack/aac_codec_options.h"

#include <cstring>
#include <iterator>

#include "codecs/adts_header.h"

namespace {

constexpr int kBitrates[] = {384, 320, 256, 224, 192, 160, 128, 96, 80, 64, 56, 32, 24, 16, 8};
constexpr int kLastSamplingIndex = 11;  // 8000 Hz

// Null is tested first, so a null record with a wrong version gives E_POINTER.
HRESULT CheckRecord(const void* record, int version) {
  if (!record) return E_POINTER;
  return version == kAudioCodecOptionsVersion ? S_OK : E_INVALIDARG;
}

}  // namespace

AudioCodecOptions DefaultAudioCodecOptions() {
  AudioCodecOptions options{};
  options.bitrateIndex = 6;            // 128 kbit/s
  options.samplingFrequencyIndex = 4;  // 44100 Hz
  options.stereoMode = 2;
  options.profile = kAacProfileLc;
  options.noiseShaping = 1;
  return options;
}

int AacBitrateKbps(int bitrateIndex) {
  // Index 14 gives 8; 15 or -1 gives 0, which the validity check takes as a refusal.
  return bitrateIndex >= 0 && bitrateIndex < static_cast<int>(std::size(kBitrates)) ? kBitrates[bitrateIndex] : 0;
}

// Only the two table indexes can be refused; stereo mode, profile, noise shaping and the reserved
// field pass with any value.
bool IsValidAudioCodecOptions(const AudioCodecOptions& options) {
  return AacBitrateKbps(options.bitrateIndex) > 0 && options.samplingFrequencyIndex >= 0 &&
         options.samplingFrequencyIndex <= kLastSamplingIndex && AdtsSampleRate(options.samplingFrequencyIndex) > 0;
}

HRESULT ReadAudioCodecOptions(const AudioCodecOptions& current, void* record, int version) {
  const HRESULT hr = CheckRecord(record, version);
  if (hr == S_OK) std::memcpy(record, &current, sizeof current);
  return hr;
}

HRESULT ReadDefaultAudioCodecOptions(void* record, int version) {
  const AudioCodecOptions defaults = DefaultAudioCodecOptions();
  return ReadAudioCodecOptions(defaults, record, version);
}

HRESULT WriteAudioCodecOptions(const void* record, int version, AudioCodecOptions* current) {
  const HRESULT hr = CheckRecord(record, version);
  if (hr != S_OK) return hr;
  // Checking a local copy leaves the current options untouched on refusal, and memcpy puts no
  // alignment demand on the record.
  AudioCodecOptions options;
  std::memcpy(&options, record, sizeof options);
  if (!IsValidAudioCodecOptions(options)) return E_INVALIDARG;
  *current = options;
  return S_OK;
}
