// The kit's MPEG audio encoder (UMC::MP3Encoder): 16-bit PCM to MPEG-1 or
// MPEG-2 audio of Layer I (our own coder), Layer II (libavcodec's mp2) or
// Layer III (LAME through libavcodec). GetFrame takes exactly one frame of
// PCM from the front of its input (FrameSamples() sample frames; the input's
// data pointer moves past them) and gives at most one coded frame; a
// null input drains the frames the encoder still holds, one per call, until
// the output stays empty.
//
// Parameters: the bitrate must be in the layer's table for the version the
// sample rate implies (32, 44.1, 48 kHz: MPEG-1; 16, 22.05, 24 kHz: MPEG-2,
// refused when MPEG-1 is forced); rate control 1 (ABR) makes Layer III code
// at that average bitrate and leaves Layers I and II at a constant one.
// Each coded frame's time follows from the first input's start time and the
// frames coded before it. Not thread-safe: one owner calls it at a time.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "mediakit/base_codec.h"
#include "mediakit/mpeg_audio_frame_coder.h"

namespace UMC {

struct AudioEncoderParams : BaseCodecParams {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;  // 16 only
  int bitrate = 0;        // bit/s
};

struct MP3EncoderParams : AudioEncoderParams {
  int stereoMode = 1;   // 1: stereo for two channels (the coder turns one channel into mono by itself)
  int layer = 2;        // 1, 2 or 3
  int rateControl = 0;  // 0 constant, 1 average bitrate
  int forceMpeg1 = 0;   // 1: the half sample rates are refused
};

class MP3Encoder : public BaseCodec {
 public:
  MP3Encoder();
  ~MP3Encoder() override;

  // UMC_ERR_INVALID_PARAMS for parameters outside the tables, UMC_ERR_INIT
  // when the layer's coder does not open.
  Status Init(BaseCodecParams* params) override;
  // UMC_ERR_NOT_ENOUGH_DATA when the input holds less than a frame, or the
  // frame it took is held back (the coder's look-ahead) and nothing is out yet.
  Status GetFrame(MediaData* in, MediaData* out) override;
  Status GetInfo(BaseCodecParams* params) override;
  Status Close() override;
  Status Reset() override;
  Status SetParameters(BaseCodecParams*) override { return UMC_ERR_NOT_IMPLEMENTED; }

  // Sample frames per coded frame; 0 before Init.
  int FrameSamples() const;

 private:
  Status GiveFrame(MediaData* out);
  // At the end: silence for the filter banks' delay (Layers I and II), then what the coder holds.
  Status CodeDelayAndDrain();

  MP3EncoderParams params_;
  std::unique_ptr<mediakit::MpegAudioFrameCoder> coder_;
  std::deque<mediakit::AudioPacket> ready_;
  std::vector<int16_t> pcm_;
  double firstTime_ = -1.0;
  long long framesOut_ = 0;
  bool drained_ = false;
};

}  // namespace UMC
