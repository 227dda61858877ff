// One libavcodec audio encoder behind the kit's audio encoders, with
// libswresample in front: 16-bit interleaved PCM at the input's rate and
// channel count goes in, is converted to the encoder's sample format, rate
// and channel layout (resampled, mixed down) and queued until a whole frame
// of the encoder's frame size is there; coded packets come out in order.
// Not thread-safe: the owning encoder calls it from one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "mediakit/umc_defs.h"
#include "winbase/types.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace mediakit {

using AudioPacket = std::vector<BYTE>;

class AvAudioEncoder {
 public:
  // Sets the context's sample rate, channel layout and bit rate (and the
  // encoder's private options) before it opens; false refuses the settings.
  // The sample format is the encoder's first unless it sets one.
  using Configure = std::function<bool(AVCodecContext* context, AVDictionary** options)>;

  AvAudioEncoder() = default;
  ~AvAudioEncoder();
  AvAudioEncoder(const AvAudioEncoder&) = delete;
  AvAudioEncoder& operator=(const AvAudioEncoder&) = delete;

  // UMC_ERR_INIT when the encoder is missing or refuses the settings, or the
  // conversion from the input cannot be set up.
  UMC::Status Open(const char* encoderName, int inputRate, int inputChannels, const Configure& configure);
  // Takes `frames` sample frames and appends every packet the encoder has finished.
  UMC::Status Encode(const int16_t* samples, int frames, std::deque<AudioPacket>* out);
  // The queued rest, padded with silence to a whole frame, then every packet
  // the encoder still holds; the encoder takes no more input until it is opened again.
  UMC::Status Drain(std::deque<AudioPacket>* out);
  void Close();

  bool IsOpen() const { return context_ != nullptr; }
  // Samples per coded frame, at the encoder's rate.
  int FrameSamples() const;
  // The encoder's priming: its decoded output starts this many samples (at
  // its rate) before the first input sample.
  int DelaySamples() const;
  AVCodecContext* Context() const { return context_; }

 private:
  bool OpenConversion(int inputRate, int inputChannels);
  // Queues what the converter gives for `frames` input frames (null flushes it).
  bool Queue(const int16_t* samples, int frames);
  // Sends every whole queued frame; with `padLast` the short rest too.
  UMC::Status SendQueued(bool padLast, std::deque<AudioPacket>* out);
  UMC::Status Collect(std::deque<AudioPacket>* out);

  AVCodecContext* context_ = nullptr;
  SwrContext* converter_ = nullptr;
  AVAudioFifo* queue_ = nullptr;
  AVFrame* converted_ = nullptr;  // the converter's output, reused
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t nextPts_ = 0;
  bool drained_ = false;
};

}  // namespace mediakit
