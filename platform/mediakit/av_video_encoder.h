// The part the kit's libavcodec-backed video encoders share: a session, the
// queue of finished frames that GetFrame hands out one per call, draining,
// reset and close. A derived encoder names its libavcodec encoder, fills the
// context from its parameter record, and applies a bit rate change.
//
// Threads: the streaming thread calls everything but SetBitrate, which any
// thread may call; the new rate waits in an atomic until the next picture.
#pragma once

#include <atomic>
#include <deque>

#include "mediakit/av_encoder_session.h"
#include "mediakit/video_encoder.h"

namespace mediakit {

class AvVideoEncoder : public UMC::VideoEncoder {
 public:
  UMC::Status GetFrame(UMC::MediaData* in, UMC::MediaData* out) override;
  UMC::Status Close() override;
  // Drops the frames held and starts a new coded sequence with the same settings.
  UMC::Status Reset() override;
  UMC::Status SetParameters(UMC::BaseCodecParams* params) override;
  UMC::Status SetBitrate(int64_t bitsPerSecond) override;

 protected:
  virtual const char* EncoderName() const = 0;
  virtual AvEncoderSession::Stamps TimeStamps() const = 0;
  virtual bool Configure(AVCodecContext* context, AVDictionary** options) = 0;
  // Makes the running encoder code at the new rate from the next picture on.
  virtual UMC::Status ApplyBitrate(int64_t bitsPerSecond) = 0;

  // Opens the session with Configure.
  UMC::Status Open();
  // Ends the running coded sequence (every frame it holds is queued, with
  // `endCode` behind the last one) and opens a new one with the settings as
  // they are now: the next picture starts it. For settings the running
  // encoder cannot take.
  UMC::Status RestartSequence(const std::vector<BYTE>& endCode);

  AvEncoderSession session_;
  std::deque<CodedFrame> queue_;
  std::vector<BYTE> prefixOfNextFrame_;  // bytes that go in front of the next frame handed out

 private:
  UMC::Status Pop(UMC::MediaData* out);

  std::atomic<int64_t> pendingBitrate_{0};  // 0: no change asked for
  bool draining_ = false;
};

}  // namespace mediakit
