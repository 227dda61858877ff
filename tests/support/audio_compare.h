// Audio checks for the encoder tests: the tone the synthetic capture device
// makes, a coded file decoded by ffmpeg back to 16-bit PCM, the signal-to-
// noise ratio of a decoded tone after aligning it with the reference by
// cross-correlation, the frequency of a tone, and what ffprobe says of a
// file's audio stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvatest {

// `frames` sample frames of the synthetic device's tone (1 kHz at -12 dBFS,
// the same value on every channel) from sample frame `first` on.
std::vector<int16_t> ToneSamples(int rate, int channels, int frames, long long first = 0);

// The whole file decoded by ffmpeg to interleaved 16-bit PCM at its own rate
// and channel count; empty when ffmpeg fails.
std::vector<int16_t> DecodeToPcm(const std::filesystem::path& file);

// The lag (sample frames, up to `maxLag` either way) at which channel 0 of
// `decoded` correlates best with channel 0 of `reference`: decoded[i + lag]
// lines up with reference[i].
int BestLag(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels, int maxLag);
// SNR (dB) of channel 0 over reference frames [from, to) against the decoded
// frames `lag` later; frames the decoded signal lacks count as silence.
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels, int lag,
             long from, long to);
// The median SNR (dB) of the decoded tone's 0.1 s windows (the first and
// last left out), each aligned on its own with the synthetic device's tone,
// so a source that skipped ahead costs one window only.
double ToneSnrDb(const std::vector<int16_t>& decoded, int channels, int rate);

// The frequency of a pure tone on channel 0, from its rising crossings.
double ToneFrequencyHz(const std::vector<int16_t>& pcm, int channels, int rate);

struct AudioProbe {
  std::string codec;    // codec_name
  std::string profile;  // "LC" for AAC LC
  int sampleRate = 0;
  int channels = 0;
  long long bitRate = 0;  // the stream's, else the container's
};
AudioProbe ProbeAudio(const std::filesystem::path& file);

}  // namespace orvatest
