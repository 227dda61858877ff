// An MPEG-1/MPEG-2 audio Layer I encoder of our own (no library offers one):
// 384 samples per frame through the polyphase filter bank, a scale factor
// per subband from its 12 samples, and a greedy bit allocation that gives
// the next bits to the subband whose quantisation noise is loudest; no
// psychoacoustic model beyond that. Stereo or single-channel mode, no CRC,
// constant bitrate (padding slots keep the average exact). The half sample
// rates (16, 22.05, 24 kHz) are coded as MPEG-2.
// Not thread-safe: one owner codes one stream.
#pragma once

#include <array>

#include "codecs/mpeg_audio_header.h"
#include "mediakit/mpeg_audio_frame_coder.h"
#include "mediakit/subband_analysis.h"

namespace mediakit {

class MpegAudioLayer1Encoder final : public MpegAudioFrameCoder {
 public:
  static constexpr int kFrameSamples = 384;

  // UMC_ERR_INVALID_PARAMS for a rate, channel count or bitrate that no
  // Layer I table has (MPEG-1 only when `mpeg1Only`).
  UMC::Status Open(int sampleRate, int channels, int kbps, bool mpeg1Only);
  UMC::Status EncodeFrame(const int16_t* samples, std::deque<AudioPacket>* out) override;
  UMC::Status Drain(std::deque<AudioPacket>*) override { return UMC::UMC_OK; }
  int FrameSamples() const override { return kFrameSamples; }
  // The analysis and synthesis filter banks delay the signal by 481 samples (512 - 31).
  int DelaySamples() const override { return kFilterBankDelay; }
  static constexpr int kFilterBankDelay = 481;

 private:
  static constexpr int kBlocks = 12;  // subband samples per frame

  struct Channel {
    SubbandAnalysis analysis;
    float samples[kBlocks][kSubbands];
    int scaleIndex[kSubbands];
    int allocation[kSubbands];  // 0: none, else nb - 1 bits per sample
  };

  int NextFrameBytes();
  void Allocate(int availableBits);
  bool Write(int frameBytes, AudioPacket* frame);

  MpegAudioHeader header_;
  int channels_ = 0;
  int sampleRate_ = 0;
  int kbps_ = 0;
  int paddingRest_ = 0;
  std::array<Channel, 2> channel_{};
};

}  // namespace mediakit
