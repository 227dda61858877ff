/*
 * Turns 16-bit PCM into coded audio packets in three stages: the resampler, a sample queue and the
 * libavcodec encoder. Encode passes its input through Queue into the fifo, SendQueued cuts that
 * into frames of FrameSamples and sends them, and Collect empties the encoder after each frame.
 * Drain runs the same path once more without input, then ends the stream. Open comes first, and
 * after Drain only another Open allows further input; a failed Open leaves everything closed.
 */
#include "mediakit/av_audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace mediakit {

AvAudioEncoder::~AvAudioEncoder() { Close(); }

UMC::Status AvAudioEncoder::Open(const char* encoderName, int inputRate, int inputChannels,
                                 const Configure& configure) {
  Close();
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  if (!codec || inputRate <= 0 || inputChannels < 1 || inputChannels > 2) return UMC::UMC_ERR_INIT;
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  converted_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!context_ || !frame_ || !converted_ || !packet_) {
    Close();
    return UMC::UMC_ERR_ALLOC;
  }
  // Set before configure runs, so that configure can choose another format; an encoder that lists
  // none starts from 16-bit.
  context_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  AVDictionary* options = nullptr;
  const bool opened = configure(context_, &options) && avcodec_open2(context_, codec, &options) == 0;
  av_dict_free(&options);
  // The conversion is set up last because it reads the context's final format, rate and layout,
  // and the frame size that avcodec_open2 fills in.
  if (!opened || !OpenConversion(inputRate, inputChannels)) {
    Close();
    return UMC::UMC_ERR_INIT;
  }
  return UMC::UMC_OK;
}

// Needs an opened context. With the coefficient sum held to 1, two full-scale channels mixed to
// mono count half each and give full scale, not more.
bool AvAudioEncoder::OpenConversion(int inputRate, int inputChannels) {
  AVChannelLayout inputLayout;
  av_channel_layout_default(&inputLayout, inputChannels);
  // A mix-down averages the channels (coefficients summing to at most 1), so it never clips.
  const bool made = swr_alloc_set_opts2(&converter_, &context_->ch_layout, context_->sample_fmt, context_->sample_rate,
                                        &inputLayout, AV_SAMPLE_FMT_S16, inputRate, 0, nullptr) == 0 &&
                    av_opt_set_double(converter_, "rematrix_maxval", 1.0, 0) == 0 && swr_init(converter_) == 0;
  av_channel_layout_uninit(&inputLayout);
  queue_ = made ? av_audio_fifo_alloc(context_->sample_fmt, context_->ch_layout.nb_channels, FrameSamples()) : nullptr;
  return queue_ != nullptr;
}

int AvAudioEncoder::FrameSamples() const {
  if (!context_) return 0;
  // Encoders that accept any frame length report 0; 1024 then serves as the block size.
  return context_->frame_size > 0 ? context_->frame_size : 1024;
}

int AvAudioEncoder::DelaySamples() const { return context_ ? context_->initial_padding : 0; }

UMC::Status AvAudioEncoder::Encode(const int16_t* samples, int frames, std::deque<AudioPacket>* out) {
  if (!context_ || drained_) return UMC::UMC_ERR_NOT_INITIALIZED;
  if (!samples || frames < 0) return UMC::UMC_ERR_NULL_PTR;
  if (!Queue(samples, frames)) return UMC::UMC_ERR_FAILED;
  return SendQueued(false, out);
}

UMC::Status AvAudioEncoder::Drain(std::deque<AudioPacket>* out) {
  if (!context_) return UMC::UMC_ERR_NOT_INITIALIZED;
  if (drained_) return UMC::UMC_OK;
  // Set first, so that a second Drain does not send the end of the stream again and Encode is
  // refused from here on.
  drained_ = true;
  if (!Queue(nullptr, 0)) return UMC::UMC_ERR_FAILED;
  const UMC::Status sent = SendQueued(true, out);
  if (sent != UMC::UMC_OK) return sent;
  if (avcodec_send_frame(context_, nullptr) < 0) return UMC::UMC_ERR_FAILED;
  return Collect(out);
}

bool AvAudioEncoder::Queue(const int16_t* samples, int frames) {
  // An upper bound that includes samples the resampler still holds, so a flush with 0 input frames
  // can need room too.
  const int room = swr_get_out_samples(converter_, frames);
  if (room < 0) return false;
  if (room == 0) return true;
  // The buffer is replaced only when it is too small: nb_samples is its capacity here, while
  // swr_convert's result counts the samples really made.
  if (converted_->nb_samples < room) {
    av_frame_unref(converted_);
    converted_->format = context_->sample_fmt;
    converted_->nb_samples = room;
    if (av_channel_layout_copy(&converted_->ch_layout, &context_->ch_layout) < 0 ||
        av_frame_get_buffer(converted_, 0) < 0) {
      return false;
    }
  }
  const auto* input = reinterpret_cast<const uint8_t*>(samples);
  const int made = swr_convert(converter_, converted_->data, room, samples ? &input : nullptr, frames);
  return made >= 0 && av_audio_fifo_write(queue_, reinterpret_cast<void**>(converted_->data), made) == made;
}

UMC::Status AvAudioEncoder::SendQueued(bool padLast, std::deque<AudioPacket>* out) {
  const int frameSamples = FrameSamples();
  // With a frame size of 1024 and 2500 queued samples, two frames go out and 452 samples stay;
  // with padLast a third frame takes those 452 and 572 of silence.
  while (av_audio_fifo_size(queue_) >= frameSamples || (padLast && av_audio_fifo_size(queue_) > 0)) {
    av_frame_unref(frame_);
    frame_->format = context_->sample_fmt;
    frame_->sample_rate = context_->sample_rate;
    frame_->nb_samples = frameSamples;
    if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
      return UMC::UMC_ERR_ALLOC;
    }
    const int read = av_audio_fifo_read(queue_, reinterpret_cast<void**>(frame_->data), frameSamples);
    if (read < 0) return UMC::UMC_ERR_FAILED;
    // The last frame is completed with silence.
    av_samples_set_silence(frame_->data, read, frameSamples - read, frame_->ch_layout.nb_channels,
                           context_->sample_fmt);
    // Stamps count samples at the encoder's rate: 0, 1024, 2048 for frames of 1024.
    frame_->pts = nextPts_;
    nextPts_ += frameSamples;
    const int sent = avcodec_send_frame(context_, frame_);
    av_frame_unref(frame_);
    if (sent < 0) return UMC::UMC_ERR_FAILED;
    const UMC::Status collected = Collect(out);
    if (collected != UMC::UMC_OK) return collected;
  }
  return UMC::UMC_OK;
}

UMC::Status AvAudioEncoder::Collect(std::deque<AudioPacket>* out) {
  for (;;) {
    const int received = avcodec_receive_packet(context_, packet_);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return UMC::UMC_OK;
    if (received < 0) return UMC::UMC_ERR_FAILED;
    out->emplace_back(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_);
  }
}

void AvAudioEncoder::Close() {
  avcodec_free_context(&context_);
  swr_free(&converter_);
  // av_audio_fifo_free gets the pointer by value, so queue_ is nulled by hand; the other calls
  // null theirs.
  if (queue_) av_audio_fifo_free(queue_);
  queue_ = nullptr;
  av_frame_free(&converted_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  nextPts_ = 0;
  drained_ = false;
}

}  // namespace mediakit
