// What the kit's MPEG audio encoder drives for one layer: whole frames of
// 16-bit interleaved PCM in, coded frames out in order (an encoder with a
// look-ahead gives its first frames later, and the rest when drained).
#pragma once

#include <cstdint>
#include <deque>

#include "mediakit/av_audio_encoder.h"

namespace mediakit {

class MpegAudioFrameCoder {
 public:
  virtual ~MpegAudioFrameCoder() = default;
  // Codes one frame of FrameSamples() sample frames.
  virtual UMC::Status EncodeFrame(const int16_t* samples, std::deque<AudioPacket>* out) = 0;
  // Every frame still held.
  virtual UMC::Status Drain(std::deque<AudioPacket>* out) = 0;
  virtual int FrameSamples() const = 0;
  // Sample frames of the coder's delay: its decoded output starts that many
  // samples before the first input sample (the priming).
  virtual int DelaySamples() const = 0;
};

}  // namespace mediakit
