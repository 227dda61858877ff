/*
 * Feeds compressed packets to one libavcodec decoder and hands out its frames with their packets'
 * times. Send numbers a packet and files its time under that number, libavcodec carries the number
 * to the decoded frame as pts, and Receive looks it up there. Drain makes the held frames come
 * out; a later Send flushes before it goes on.
 */
#include "mediakit/av_decoder_session.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace mediakit {

UMC::Status StatusOfAvError(int error) {
  if (error >= 0) return UMC::UMC_OK;
  if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return UMC::UMC_ERR_NOT_ENOUGH_DATA;
  if (error == AVERROR_INVALIDDATA) return UMC::UMC_ERR_INVALID_STREAM;
  if (error == AVERROR(ENOMEM)) return UMC::UMC_ERR_ALLOC;
  return UMC::UMC_ERR_FAILED;
}

AvDecoderSession::~AvDecoderSession() { Close(); }

UMC::Status AvDecoderSession::Open(const char* decoderName, const Configure& configure) {
  Close();
  const AVCodec* codec = avcodec_find_decoder_by_name(decoderName);
  if (!codec) return UMC::UMC_ERR_INIT;
  context_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  AVDictionary* options = nullptr;
  const bool opened =
      context_ && packet_ && configure(context_, &options) && avcodec_open2(context_, codec, &options) == 0;
  av_dict_free(&options);
  if (!opened) {
    Close();
    return UMC::UMC_ERR_INIT;
  }
  return UMC::UMC_OK;
}

UMC::Status AvDecoderSession::Send(const BYTE* data, size_t size, double time) {
  if (!context_) return UMC::UMC_ERR_NOT_INITIALIZED;
  if (!data || size == 0 || size > INT32_MAX) return UMC::UMC_ERR_INVALID_PARAMS;
  if (draining_) Flush();
  av_packet_unref(packet_);
  packet_->data = const_cast<BYTE*>(data);  // not reference-counted: libavcodec copies it
  packet_->size = static_cast<int>(size);
  packet_->pts = nextPts_++;
  times_[packet_->pts] = time;
  // Times of packets that never gave a frame would pile up: sending number 300 drops the entries
  // below 44.
  times_.erase(times_.begin(), times_.lower_bound(packet_->pts - kTimesKept));
  const int sent = avcodec_send_packet(context_, packet_);
  // The bytes belong to the caller, so the packet must not keep pointing at them.
  packet_->data = nullptr;
  packet_->size = 0;
  // UMC_ERR_NOT_ENOUGH_DATA here means the packet was not taken: frames must be received before it
  // is sent again.
  return StatusOfAvError(sent);
}

UMC::Status AvDecoderSession::Drain() {
  if (!context_) return UMC::UMC_ERR_NOT_INITIALIZED;
  if (draining_) return UMC::UMC_OK;
  draining_ = true;
  return StatusOfAvError(avcodec_send_packet(context_, nullptr));
}

UMC::Status AvDecoderSession::Receive(AVFrame* frame, double* time) {
  if (!context_) return UMC::UMC_ERR_NOT_INITIALIZED;
  const int received = avcodec_receive_frame(context_, frame);
  if (received < 0) return StatusOfAvError(received);
  const auto found = times_.find(frame->pts);
  *time = found != times_.end() ? found->second : UMC::kNoTime;
  // Each time is given once: a further frame with the same number gets kNoTime.
  if (found != times_.end()) times_.erase(found);
  return UMC::UMC_OK;
}

void AvDecoderSession::Flush() {
  if (context_) avcodec_flush_buffers(context_);
  // nextPts_ runs on, so numbers from before a flush are not used again.
  times_.clear();
  draining_ = false;
}

void AvDecoderSession::Close() {
  avcodec_free_context(&context_);
  av_packet_free(&packet_);
  times_.clear();
  nextPts_ = 0;
  draining_ = false;
}

}  // namespace mediakit
