#include "mediakit/mpeg_audio_layer1_encoder.h"

#include <algorithm>
#include <cmath>

#include "codecs/bit_writer.h"

namespace mediakit {
namespace {

constexpr int kHeaderBits = 32;
constexpr int kAllocationBits = 4;
constexpr int kScaleFactorBits = 6;
constexpr int kLastScaleIndex = 62;
constexpr int kMaxAllocation = 14;  // 15 bits per sample; 15 is forbidden
constexpr int kStereo = 0;
constexpr int kSingleChannel = 3;
constexpr float kQuietestCodedDb = -100.0f;  // below 16-bit noise: not worth bits

// The standard's scale factors: 2.0 x 2^(-index/3).
float ScaleFactor(int index) { return static_cast<float>(2.0 * std::pow(2.0, -index / 3.0)); }

// The smallest scale factor not below `peak`.
int ScaleIndexOf(float peak) {
  // Factors fall as the index rises, so the search stops at the last one that still covers the
  // peak: 0.9 gives index 3 (1.0), as index 4 is about 0.79. Silence ends at 62.
  int index = 0;
  while (index < kLastScaleIndex && ScaleFactor(index + 1) >= peak) ++index;
  return index;
}

// Signal-to-noise ratio of a uniform quantiser with `allocation` + 1 bits.
float QuantiserSnrDb(int allocation) { return allocation == 0 ? 0.0f : 6.02f * (allocation + 1) - 5.0f; }

// The code of `x` (-1..1) on the 2^bits - 1 levels of the standard's quantiser.
uint32_t Quantise(float x, int bits) {
  const int levels = (1 << bits) - 1;
  // With 2 bits there are 3 levels: -1, 0 and 1 give codes 0, 1 and 2. The clamp is needed at the
  // ends, where 1 rounds to 3 and -1 to -1; it also keeps the all-ones code out.
  const long code = std::lround((x * levels + levels - 1) / 2.0f);
  return static_cast<uint32_t>(std::clamp<long>(code, 0, levels - 1));
}

}  // namespace

UMC::Status MpegAudioLayer1Encoder::Open(int sampleRate, int channels, int kbps, bool mpeg1Only) {
  if (channels < 1 || channels > 2) return UMC::UMC_ERR_INVALID_PARAMS;
  header_ = MpegAudioHeader{};
  header_.version = kMpegVersion1;
  header_.sampling_frequency_index = MpegAudioSampleRateIndex(kMpegVersion1, sampleRate);
  if (header_.sampling_frequency_index < 0 && !mpeg1Only) {
    header_.version = kMpegVersion2;
    header_.sampling_frequency_index = MpegAudioSampleRateIndex(kMpegVersion2, sampleRate);
  }
  header_.layer = kMpegLayer1;
  header_.protection = 1;  // no CRC
  header_.bitrate_index = MpegAudioBitrateIndex(header_.version, kMpegLayer1, kbps);
  header_.channel_mode = channels == 2 ? kStereo : kSingleChannel;
  if (header_.sampling_frequency_index < 0 || header_.bitrate_index < 0) return UMC::UMC_ERR_INVALID_PARAMS;
  channels_ = channels;
  sampleRate_ = sampleRate;
  kbps_ = kbps;
  paddingRest_ = 0;
  for (Channel& channel : channel_) channel.analysis.Reset();
  return UMC::UMC_OK;
}

UMC::Status MpegAudioLayer1Encoder::EncodeFrame(const int16_t* samples, std::deque<AudioPacket>* out) {
  if (channels_ == 0) return UMC::UMC_ERR_NOT_INITIALIZED;
  if (!samples || !out) return UMC::UMC_ERR_NULL_PTR;
  for (int c = 0; c < channels_; ++c) {
    Channel& channel = channel_[c];
    for (int block = 0; block < kBlocks; ++block) {
      // The PCM is interleaved, so each channel starts at its own offset and steps by channels_:
      // in stereo, block 2 of the second channel starts at 2 x 32 x 2 + 1 = 129.
      channel.analysis.Analyse(samples + block * kSubbands * channels_ + c, channels_, channel.samples[block]);
    }
    for (int sb = 0; sb < kSubbands; ++sb) {
      float peak = 0.0f;
      // One scale factor serves all blocks of a subband in the frame, so the peak is taken over
      // all of them.
      for (const auto& block : channel.samples) peak = std::max(peak, std::fabs(block[sb]));
      channel.scaleIndex[sb] = ScaleIndexOf(peak);
    }
  }
  const int frameBytes = NextFrameBytes();
  // The allocation fields are written even for silent subbands, so they come off first. Stereo at
  // 384 kbit/s and 48 kHz has 384 bytes: 3072 - 32 - 256 leaves 2784 bits.
  Allocate(frameBytes * 8 - kHeaderBits - kAllocationBits * kSubbands * channels_);
  AudioPacket frame;
  if (!Write(frameBytes, &frame)) return UMC::UMC_ERR_FAILED;
  out->push_back(std::move(frame));
  return UMC::UMC_OK;
}

// Layer I counts 4-byte slots: 12 x bitrate / rate per frame, a padding slot
// whenever the fractions add up to one.
int MpegAudioLayer1Encoder::NextFrameBytes() {
  const int numerator = 12000 * kbps_;
  // Call this once per frame, as it moves the remainder on. At 128 kbit/s and 44.1 kHz, 1536000 /
  // 44100 is 34 slots, rest 36600: the first frame has 136 bytes; the second reaches 73200, is
  // padded to 140 and keeps 29100.
  paddingRest_ += numerator % sampleRate_;
  header_.padding = paddingRest_ >= sampleRate_ ? 1 : 0;
  if (header_.padding) paddingRest_ -= sampleRate_;
  return (numerator / sampleRate_ + header_.padding) * 4;
}

// Greedy: the next bits go to the subband whose noise is loudest now.
void MpegAudioLayer1Encoder::Allocate(int availableBits) {
  bool full[2][kSubbands] = {};
  float levelDb[2][kSubbands];
  for (int c = 0; c < channels_; ++c) {
    std::fill(std::begin(channel_[c].allocation), std::end(channel_[c].allocation), 0);
    for (int sb = 0; sb < kSubbands; ++sb) levelDb[c][sb] = 20.0f * std::log10(ScaleFactor(channel_[c].scaleIndex[sb]));
  }
  for (;;) {
    int bestChannel = -1;
    int bestBand = 0;
    // A silent subband sits at scale index 62, about -118 dB, and so never gets bits.
    float loudest = kQuietestCodedDb;
    for (int c = 0; c < channels_; ++c) {
      for (int sb = 0; sb < kSubbands; ++sb) {
        const Channel& channel = channel_[c];
        if (full[c][sb] || channel.allocation[sb] == kMaxAllocation) continue;
        const float noise = levelDb[c][sb] - QuantiserSnrDb(channel.allocation[sb]);
        if (noise > loudest) {
          loudest = noise;
          bestChannel = c;
          bestBand = sb;
        }
      }
    }
    if (bestChannel < 0) return;
    int& allocation = channel_[bestChannel].allocation[bestBand];
    // The first step buys the scale factor and 2-bit samples, 6 + 12 x 2 = 30 bits; each later one
    // adds a bit to each of the 12 samples.
    const int cost = allocation == 0 ? kScaleFactorBits + kBlocks * 2 : kBlocks;
    if (cost > availableBits) {
      // Only this subband is closed: with 20 bits left a new one cannot start, but one already
      // coded can still grow by 12. The budget never rises, so a closed subband need not be tried
      // again.
      full[bestChannel][bestBand] = true;
      continue;
    }
    availableBits -= cost;
    ++allocation;
  }
}

bool MpegAudioLayer1Encoder::Write(int frameBytes, AudioPacket* frame) {
  // Bits that Allocate could not spend stay zero at the end of the frame.
  frame->assign(static_cast<size_t>(frameBytes), 0);
  BitWriter bits(frame->data(), frame->size());
  WriteMpegAudioHeader(header_, &bits);
  for (int sb = 0; sb < kSubbands; ++sb) {
    for (int c = 0; c < channels_; ++c)
      bits.PutBits(kAllocationBits, static_cast<uint32_t>(channel_[c].allocation[sb]));
  }
  for (int sb = 0; sb < kSubbands; ++sb) {
    for (int c = 0; c < channels_; ++c) {
      // A decoder has read the allocations by now and expects no scale factor where the allocation
      // is 0.
      if (channel_[c].allocation[sb]) bits.PutBits(kScaleFactorBits, static_cast<uint32_t>(channel_[c].scaleIndex[sb]));
    }
  }
  for (int block = 0; block < kBlocks; ++block) {
    for (int sb = 0; sb < kSubbands; ++sb) {
      for (int c = 0; c < channels_; ++c) {
        const Channel& channel = channel_[c];
        const int allocation = channel.allocation[sb];
        if (!allocation) continue;
        const float x = channel.samples[block][sb] / ScaleFactor(channel.scaleIndex[sb]);
        bits.PutBits(allocation + 1, Quantise(x, allocation + 1));
      }
    }
  }
  return !bits.Failed();
}

}  // namespace mediakit
