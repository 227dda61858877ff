/*
 * Sends pictures to one libavcodec video encoder and returns the coded frames, each with its
 * picture's time. Encode stamps a picture through PtsOf and files its start time in times_ under
 * that stamp; Collect then takes the packets that are ready and finds the time again by their pts,
 * which works even where coding order differs from display order. A null picture ends the stream,
 * after which only Open allows further pictures.
 */
#include "mediakit/av_encoder_session.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace mediakit {
namespace {

// The picture type libavcodec reports in a packet's quality statistics.
UMC::FrameType FrameTypeOf(const AVPacket* packet) {
  size_t size = 0;
  const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!stats || size < 5) return (packet->flags & AV_PKT_FLAG_KEY) ? UMC::I_PICTURE : UMC::P_PICTURE;
  switch (stats[4]) {
    case AV_PICTURE_TYPE_I: return UMC::I_PICTURE;
    case AV_PICTURE_TYPE_B: return UMC::B_PICTURE;
    default: return UMC::P_PICTURE;
  }
}

}  // namespace

AvEncoderSession::~AvEncoderSession() { Close(); }

UMC::Status AvEncoderSession::Open(const char* encoderName, Stamps stamps, const Configure& configure) {
  Close();
  stamps_ = stamps;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  if (!codec) return UMC::UMC_ERR_INIT;
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  AVDictionary* options = nullptr;
  bool opened =
      context_ && frame_ && packet_ && configure(context_, &options) && avcodec_open2(context_, codec, &options) == 0;
  av_dict_free(&options);
  if (!opened) {
    Close();
    return UMC::UMC_ERR_INIT;
  }
  return UMC::UMC_OK;
}

UMC::Status AvEncoderSession::Encode(const UMC::VideoData* picture, std::deque<CodedFrame>* out) {
  if (!context_) return UMC::UMC_ERR_NOT_INITIALIZED;
  // A second drain does nothing and succeeds; a picture after the drain is refused.
  if (drained_) return picture ? UMC::UMC_ERR_NOT_INITIALIZED : UMC::UMC_OK;
  if (!picture) {
    drained_ = true;
    if (avcodec_send_frame(context_, nullptr) < 0) return UMC::UMC_ERR_FAILED;
    return Collect(out);
  }
  if (picture->GetWidth() != context_->width || picture->GetHeight() != context_->height) {
    return UMC::UMC_ERR_INVALID_PARAMS;
  }
  // The frame borrows the picture's planes and owns no buffer, so unreferencing it clears the
  // fields without freeing the planes; they are therefore filled in again for each picture.
  av_frame_unref(frame_);
  frame_->format = context_->pix_fmt;
  frame_->width = context_->width;
  frame_->height = context_->height;
  for (int i = 0; i < picture->GetNumPlanes() && i < AV_NUM_DATA_POINTERS; ++i) {
    frame_->data[i] = picture->Plane(i).data;
    frame_->linesize[i] = static_cast<int>(picture->Plane(i).pitch);
  }
  // Field order is the coding's, set by the encoder's settings.
  frame_->interlaced_frame = (context_->flags & AV_CODEC_FLAG_INTERLACED_DCT) != 0;
  frame_->top_field_first = context_->field_order != AV_FIELD_BB && context_->field_order != AV_FIELD_BT;
  frame_->pts = PtsOf(picture->GetStartTime());
  times_[frame_->pts] = picture->GetStartTime();
  // The frame has no reference-counted buffer: libavcodec copies the planes.
  const int sent = avcodec_send_frame(context_, frame_);
  av_frame_unref(frame_);
  if (sent < 0) return UMC::UMC_ERR_FAILED;
  return Collect(out);
}

UMC::Status AvEncoderSession::Collect(std::deque<CodedFrame>* out) {
  for (;;) {
    const int received = avcodec_receive_packet(context_, packet_);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return UMC::UMC_OK;
    if (received < 0) return UMC::UMC_ERR_FAILED;
    CodedFrame frame;
    frame.data.assign(packet_->data, packet_->data + packet_->size);
    frame.type = FrameTypeOf(packet_);
    // A packet whose stamp is not in the table keeps the time 0.0.
    const auto time = times_.find(packet_->pts);
    if (time != times_.end()) {
      frame.time = time->second;
      times_.erase(time);
    }
    av_packet_unref(packet_);
    out->push_back(std::move(frame));
  }
}

long long AvEncoderSession::PtsOf(double seconds) {
  long long pts = nextPts_;
  if (stamps_ == Stamps::kPictureTimes) {
    // With a time base of 1/25 and nextPts_ 10, a picture at 0.0 s gives 0, so timeShift_ becomes
    // 10 and the stamp 10; the next at 0.04 s gives 1 + 10 = 11. A time ahead of nextPts_ is used
    // as it is and leaves a gap in the stamps.
    const long long timed = std::llround(seconds / av_q2d(context_->time_base)) + timeShift_;
    if (timed < nextPts_) timeShift_ += nextPts_ - timed;
    pts = std::max(nextPts_, timed);
  }
  nextPts_ = pts + 1;
  return pts;
}

void AvEncoderSession::Close() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  times_.clear();
  nextPts_ = 0;
  timeShift_ = 0;
  drained_ = false;
}

}  // namespace mediakit
