/*
 * Measures how well coded audio kept a known 1 kHz tone. Files go through the ffmpeg and ffprobe
 * command lines, and the resulting samples are compared as plain numbers on channel 0 alone. A
 * typical path is to decode a file, find the lag of the decoded signal against a reference, and
 * pass that lag on to the noise measurement; the tone measurement does its own alignment instead.
 * Failures come back as empty or zero results, not as exceptions, so callers must check for them.
 */
#include "support/audio_compare.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "support/temp_dir.h"

namespace orvatest {

std::vector<int16_t> ToneSamples(int rate, int channels, int frames, long long first) {
  constexpr double kAmplitude = 0.25 * 32767;
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // Wrapping at one second is seamless because 1000 Hz completes whole cycles in it, and it
    // keeps the sine's argument small for a large `first`. At 48000 Hz, frame 12 gives a quarter
    // cycle, and so the peak of 8192.
    const double phase = 2 * std::numbers::pi * 1000 * static_cast<double>((first + i) % rate) / rate;
    const auto value = static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)));
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(i) * channels + c] = value;
  }
  return samples;
}

std::vector<int16_t> DecodeToPcm(const std::filesystem::path& file) {
  const std::filesystem::path raw = file.string() + ".s16";
  // The time limit stops a hanging decoder from blocking the tests, and -nostdin keeps ffmpeg from
  // reading the terminal. The raw samples are written next to the input, replacing an earlier
  // result.
  if (RunCommand("timeout -k 5 60 ffmpeg -nostdin -v error -y -i '" + file.string() + "' -f s16le '" + raw.string() +
                 "'") != 0) {
    return {};
  }
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Rounds down, so an odd last byte is dropped. The bytes are then copied unchanged, which fits a
  // little-endian host, as the file is s16le.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
  return samples;
}

namespace {

// Works in doubles so that the long sums of products made from it cannot overflow. An incomplete
// last frame is dropped.
std::vector<double> FirstChannel(const std::vector<int16_t>& pcm, int channels) {
  std::vector<double> out(pcm.size() / channels);
  for (size_t i = 0; i < out.size(); ++i) out[i] = pcm[i * channels];
  return out;
}

}  // namespace

int BestLag(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels, int maxLag) {
  const std::vector<double> ref = FirstChannel(reference, channels);
  const std::vector<double> dec = FirstChannel(decoded, channels);
  int bestLag = 0;
  // Lower than any real sum, so the first lag is accepted even if its correlation is negative.
  // Later lags must be strictly better, so a tie keeps the lowest lag; with empty input that is
  // -maxLag.
  double best = -1e300;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double sum = 0;
    // Both limits keep i and i + lag inside their signals. With a lag of -3, for example, the sum
    // starts at i = 3, which pairs with decoded frame 0.
    const long from = std::max<long>(0, -lag);
    const long to = std::min<long>(static_cast<long>(ref.size()), static_cast<long>(dec.size()) - lag);
    for (long i = from; i < to; ++i) sum += ref[i] * dec[i + lag];
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  return bestLag;
}

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int channels, int lag,
             long from, long to) {
  const std::vector<double> ref = FirstChannel(reference, channels);
  const std::vector<double> dec = FirstChannel(decoded, channels);
  double signal = 0;
  double noise = 0;
  for (long i = std::max<long>(0, from); i < std::min<long>(to, static_cast<long>(ref.size())); ++i) {
    const long at = i + lag;
    const double d = at >= 0 && at < static_cast<long>(dec.size()) ? dec[at] : 0.0;
    signal += ref[i] * ref[i];
    noise += (ref[i] - d) * (ref[i] - d);
  }
  // 200 dB stands for a perfect match, where the ratio would divide by zero. A range without any
  // reference frames gives it too, so the range must overlap the reference.
  return noise > 0 ? 10 * std::log10(signal / noise) : 200.0;
}

double ToneSnrDb(const std::vector<int16_t>& decoded, int channels, int rate) {
  const int window = rate / 10;
  const int period = rate / 100;  // 10 periods of the 1 kHz tone at the usual rates
  // One period longer than a window, so the largest shift still has a full window of tone behind
  // it: at 48000 Hz, 4800 + 480 frames.
  const std::vector<double> tone = FirstChannel(ToneSamples(rate, 1, window + period), 1);
  const std::vector<double> dec = FirstChannel(decoded, channels);
  std::vector<double> snrs;
  // Starts at the second window and needs another full one after the current. For 48000 frames at
  // 48000 Hz, that is eight windows, from frame 4800 to frame 38400.
  for (size_t at = window; at + 2 * window <= dec.size(); at += window) {
    // The shift of the reference that lines up best with this window.
    int shift = 0;
    double best = -1e300;
    for (int s = 0; s <= period; ++s) {
      double sum = 0;
      for (int i = 0; i < window; ++i) sum += dec[at + i] * tone[i + s];
      if (sum > best) {
        best = sum;
        shift = s;
      }
    }
    double signal = 0;
    double noise = 0;
    for (int i = 0; i < window; ++i) {
      signal += tone[i + shift] * tone[i + shift];
      noise += (tone[i + shift] - dec[at + i]) * (tone[i + shift] - dec[at + i]);
    }
    snrs.push_back(noise > 0 ? 10 * std::log10(signal / noise) : 200.0);
  }
  // Fewer than three windows of audio leave nothing to measure, and 0 dB then fails a check for a
  // minimum quality.
  if (snrs.empty()) return 0.0;
  // Only the middle element has to be in its sorted place, so a full sort is not needed. For an
  // even count this is the upper of the two middle values.
  std::nth_element(snrs.begin(), snrs.begin() + static_cast<long>(snrs.size() / 2), snrs.end());
  return snrs[snrs.size() / 2];
}

double ToneFrequencyHz(const std::vector<int16_t>& pcm, int channels, int rate) {
  const std::vector<double> x = FirstChannel(pcm, channels);
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  // A crossing counts once the signal went below -10% of the peak and then
  // above +10%, so noise around zero (a decoder's first frames) counts none.
  const double threshold = peak / 10;
  // -1 means that no crossing has been seen, since frame 0 is a valid position.
  long first = -1;
  long last = -1;
  int crossings = 0;
  bool below = false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] < -threshold) below = true;
    if (below && x[i] > threshold) {
      below = false;
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // n crossings enclose n - 1 periods. At 48000 Hz, 11 crossings that span 480 frames give 10 *
  // 48000 / 480 = 1000 Hz.
  return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

AudioProbe ProbeAudio(const std::filesystem::path& file) {
  AudioProbe probe;
  // The output is one key=value pair on each line. If ffprobe prints nothing, the loop does not
  // run and the probe keeps its defaults.
  std::istringstream lines(
      RunCommandOutput("timeout -k 5 60 ffprobe -v error -select_streams a:0 -show_entries "
                       "stream=codec_name,profile,sample_rate,channels,bit_rate:format=bit_rate -of default=nw=1 '" +
                       file.string() + "'"));
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // ffprobe prints N/A for a value it does not know, and std::stoi would throw on that; such
    // fields stay at 0.
    const bool number = !value.empty() && std::isdigit(static_cast<unsigned char>(value[0]));
    if (key == "codec_name") probe.codec = value;
    if (key == "profile") probe.profile = value;
    if (key == "sample_rate" && number) probe.sampleRate = std::stoi(value);
    if (key == "channels" && number) probe.channels = std::stoi(value);
    // The stream's bit rate comes first; the container's counts when the stream has none.
    if (key == "bit_rate" && number && probe.bitRate == 0) probe.bitRate = std::stoll(value);
  }
  return probe;
}

}  // namespace orvatest
