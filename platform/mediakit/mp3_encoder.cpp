/*
 * Turns PCM into MPEG audio by passing one frame at a time to a coder chosen by layer, and queues
 * the packets that come back in ready_. GetFrame feeds the coder and GiveFrame pops one packet per
 * call, so packets that pile up wait there for later calls. A null input starts the draining,
 * after which further PCM is refused until Init or Reset opens a fresh coder.
 */
#include "mediakit/mp3_encoder.h"

#include <cstring>

#include "codecs/mpeg_audio_header.h"
#include "mediakit/av_audio_encoder.h"
#include "mediakit/mpeg_audio_layer1_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace UMC {
namespace {

// Indexed by layer number; entry 0 is a filler, since ParamsFit refuses layers outside 1 to 3
// before it looks here.
constexpr int kLayerFields[] = {0, kMpegLayer1, kMpegLayer2, kMpegLayer3};
// The analysis and synthesis filter banks delay the signal by 481 samples
// (512 - 31): Layers I and II code that much silence after the input so its
// last samples come out. (LAME pads for its own delay.)
constexpr int kFilterBankDelay = mediakit::MpegAudioLayer1Encoder::kFilterBankDelay;

// The version the sample rate implies (MPEG-1 or MPEG-2); -1 for none.
int VersionOf(const MP3EncoderParams& p) {
  if (MpegAudioSampleRateIndex(kMpegVersion1, p.sampleRate) >= 0) return kMpegVersion1;
  if (!p.forceMpeg1 && MpegAudioSampleRateIndex(kMpegVersion2, p.sampleRate) >= 0) return kMpegVersion2;
  return -1;
}

bool ParamsFit(const MP3EncoderParams& p) {
  if (p.bitsPerSample != 16 || p.channels < 1 || p.channels > 2 || p.layer < 1 || p.layer > 3) return false;
  // The table lookup takes kbit/s, so without this test 128500 would be cut to 128 and accepted.
  if (p.bitrate % 1000 != 0) return false;
  const int version = VersionOf(p);
  return version >= 0 && MpegAudioBitrateIndex(version, kLayerFields[p.layer], p.bitrate / 1000) >= 0 &&
         MpegAudioModeAllows(version, kLayerFields[p.layer], p.channels, p.bitrate / 1000);
}

// Layers II and III: libavcodec's encoder, fed at its own rate and layout.
class LibavFrameCoder final : public mediakit::MpegAudioFrameCoder {
 public:
  Status Open(const MP3EncoderParams& p) {
    const char* name = p.layer == 2 ? "mp2" : "libmp3lame";
    return encoder_.Open(name, p.sampleRate, p.channels, [&p](AVCodecContext* context, AVDictionary** options) {
      context->sample_rate = p.sampleRate;
      av_channel_layout_default(&context->ch_layout, p.channels);
      context->bit_rate = p.bitrate;
      if (p.layer == 3 && p.rateControl == 1) av_dict_set(options, "abr", "1", 0);
      return true;
    });
  }
  Status EncodeFrame(const int16_t* samples, std::deque<mediakit::AudioPacket>* out) override {
    return encoder_.Encode(samples, FrameSamples(), out);
  }
  Status Drain(std::deque<mediakit::AudioPacket>* out) override { return encoder_.Drain(out); }
  int FrameSamples() const override { return encoder_.FrameSamples(); }
  int DelaySamples() const override { return encoder_.DelaySamples(); }

 private:
  mediakit::AvAudioEncoder encoder_;
};

}  // namespace

MP3Encoder::MP3Encoder() = default;
MP3Encoder::~MP3Encoder() = default;

Status MP3Encoder::Init(BaseCodecParams* params) {
  auto* p = dynamic_cast<MP3EncoderParams*>(params);
  if (!p) return UMC_ERR_NULL_PTR;
  // Closing before the check means that refused parameters leave the encoder closed, not running
  // on its old settings.
  Close();
  if (!ParamsFit(*p)) return UMC_ERR_INVALID_PARAMS;
  if (p->layer == 1) {
    auto coder = std::make_unique<mediakit::MpegAudioLayer1Encoder>();
    if (coder->Open(p->sampleRate, p->channels, p->bitrate / 1000, p->forceMpeg1 != 0) != UMC_OK) return UMC_ERR_INIT;
    // Stored only once it has opened, so a non-null coder_ tells the other methods that the
    // encoder is ready.
    coder_ = std::move(coder);
  } else {
    auto coder = std::make_unique<LibavFrameCoder>();
    if (coder->Open(*p) != UMC_OK) return UMC_ERR_INIT;
    coder_ = std::move(coder);
  }
  params_ = *p;
  return UMC_OK;
}

Status MP3Encoder::GetFrame(MediaData* in, MediaData* out) {
  if (!coder_) return UMC_ERR_NOT_INITIALIZED;
  if (!out) return UMC_ERR_NULL_PTR;
  // Emptied first, so a return without a frame leaves no stale data; UMC_OK with size 0 is how the
  // caller sees that draining is over.
  out->SetDataSize(0);
  if (!in) {
    if (!drained_) {
      // Set before the work: a failed drain is not repeated, and later null inputs only hand out
      // what ready_ holds.
      drained_ = true;
      const Status drained = CodeDelayAndDrain();
      if (drained != UMC_OK) return drained;
    }
    return ready_.empty() ? UMC_OK : GiveFrame(out);
  }
  if (drained_) return UMC_ERR_NOT_INITIALIZED;
  // Two bytes per sample: a stereo Layer II frame of 1152 sample frames takes 1152 x 2 x 2 = 4608
  // bytes.
  const size_t frameBytes = static_cast<size_t>(FrameSamples()) * params_.channels * 2;
  if (in->GetDataSize() < frameBytes) return UMC_ERR_NOT_ENOUGH_DATA;
  // Taken once, from the first full frame; -1 marks it as unset. A negative start time and kNoTime
  // both fail the comparison and count as 0.
  if (firstTime_ < 0.0) firstTime_ = in->GetStartTime() >= 0.0 ? in->GetStartTime() : 0.0;
  pcm_.resize(frameBytes / 2);
  std::memcpy(pcm_.data(), in->GetDataPointer(), frameBytes);  // the input need not be aligned
  // The input counts as consumed from here on, even if the coder then fails or holds the frame
  // back.
  in->MoveDataPointer(frameBytes);
  const Status coded = coder_->EncodeFrame(pcm_.data(), &ready_);
  if (coded != UMC_OK) return coded;
  return ready_.empty() ? UMC_ERR_NOT_ENOUGH_DATA : GiveFrame(out);
}

Status MP3Encoder::CodeDelayAndDrain() {
  if (params_.layer != 3) {
    const std::vector<int16_t> silence(static_cast<size_t>(FrameSamples()) * params_.channels, 0);
    // Whole frames of silence until the delay is covered: two for Layer I (384 samples each, 768
    // >= 481), one for Layer II (1152).
    for (int coded = 0; coded < kFilterBankDelay; coded += FrameSamples()) {
      const Status status = coder_->EncodeFrame(silence.data(), &ready_);
      if (status != UMC_OK) return status;
    }
  }
  return coder_->Drain(&ready_);
}

Status MP3Encoder::GiveFrame(MediaData* out) {
  const mediakit::AudioPacket& frame = ready_.front();
  // The frame is neither popped nor counted when it does not fit, so it stays first in line with
  // the same time.
  if (frame.size() > out->GetBufferSize()) return UMC_ERR_FAILED;
  std::memcpy(out->GetDataPointer(), frame.data(), frame.size());
  out->SetDataSize(frame.size());
  // A frame's time is when its decoded output starts: the coder's delay
  // before the input's first sample for the first frame.
  const double duration = static_cast<double>(FrameSamples()) / params_.sampleRate;
  // Worked out from the frame count, so rounding errors do not add up. With a delay of 481
  // samples, frames of 384 and 48000 Hz, an input starting at 0 gives frames at about -10.02 ms,
  // then -2.02 ms.
  const double start =
      firstTime_ + static_cast<double>(framesOut_ * FrameSamples() - coder_->DelaySamples()) / params_.sampleRate;
  out->SetTime(start, start + duration);
  ++framesOut_;
  ready_.pop_front();
  return UMC_OK;
}

Status MP3Encoder::GetInfo(BaseCodecParams* params) {
  auto* p = dynamic_cast<MP3EncoderParams*>(params);
  if (!p) return UMC_ERR_NULL_PTR;
  if (!coder_) return UMC_ERR_NOT_INITIALIZED;
  *p = params_;
  return UMC_OK;
}

Status MP3Encoder::Close() {
  coder_.reset();
  ready_.clear();
  firstTime_ = -1.0;
  framesOut_ = 0;
  drained_ = false;
  return UMC_OK;
}

// Reopens the coder with the current parameters; queued frames are dropped and times start again
// from the next input.
Status MP3Encoder::Reset() {
  if (!coder_) return UMC_ERR_NOT_INITIALIZED;
  MP3EncoderParams params = params_;
  return Init(&params);
}

int MP3Encoder::FrameSamples() const { return coder_ ? coder_->FrameSamples() : 0; }

}  // namespace UMC
