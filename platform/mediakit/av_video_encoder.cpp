/*
 * Runs a video encoder whose name, stamp mode and settings come from EncoderName, TimeStamps and
 * Configure, and gives out at most one coded frame per GetFrame call. Coded frames wait in queue_,
 * since one picture can yield none or several, and Pop takes the oldest. GetFrame needs Open
 * first; a null input starts the drain, and further null calls fetch the rest.
 */
#include "mediakit/av_video_encoder.h"

#include <cstring>

namespace mediakit {

UMC::Status AvVideoEncoder::Open() {
  queue_.clear();
  prefixOfNextFrame_.clear();
  draining_ = false;
  return session_.Open(EncoderName(), TimeStamps(),
                       [this](AVCodecContext* context, AVDictionary** options) { return Configure(context, options); });
}

UMC::Status AvVideoEncoder::RestartSequence(const std::vector<BYTE>& endCode) {
  std::deque<CodedFrame> older = std::move(queue_);
  UMC::Status status = session_.Encode(nullptr, &older);
  if (status != UMC::UMC_OK) return status;
  const bool endAttached = !older.empty();
  if (endAttached) older.back().data.insert(older.back().data.end(), endCode.begin(), endCode.end());
  std::vector<BYTE> prefix = std::move(prefixOfNextFrame_);
  // Open clears the queue and the prefix, so both wait in locals and are put back after it, even
  // when it fails.
  status = Open();
  queue_ = std::move(older);
  prefixOfNextFrame_ = std::move(prefix);
  // Every frame of the old sequence is out already: the end code goes in front of the new one.
  if (!endAttached) prefixOfNextFrame_.insert(prefixOfNextFrame_.end(), endCode.begin(), endCode.end());
  return status;
}

UMC::Status AvVideoEncoder::GetFrame(UMC::MediaData* in, UMC::MediaData* out) {
  if (!out) return UMC::UMC_ERR_NULL_PTR;
  if (!session_.IsOpen()) return UMC::UMC_ERR_NOT_INITIALIZED;
  out->SetDataSize(0);
  if (in) {
    auto* picture = dynamic_cast<UMC::VideoData*>(in);
    if (!picture) return UMC::UMC_ERR_NULL_PTR;
    if (draining_) return UMC::UMC_ERR_NOT_INITIALIZED;
    // The rate is taken once, and ApplyBitrate runs ahead of this picture; 0 means no change is
    // waiting.
    if (const int64_t rate = pendingBitrate_.exchange(0); rate > 0) {
      const UMC::Status status = ApplyBitrate(rate);
      if (status != UMC::UMC_OK) return status;
    }
    const UMC::Status status = session_.Encode(picture, &queue_);
    if (status != UMC::UMC_OK) return status;
    // Emptied before Pop: the encoder has the picture even when Pop then answers UMC_ERR_ALLOC.
    in->SetDataSize(0);
  } else if (!draining_) {
    draining_ = true;
    const UMC::Status status = session_.Encode(nullptr, &queue_);
    if (status != UMC::UMC_OK) return status;
  }
  return Pop(out);
}

UMC::Status AvVideoEncoder::Pop(UMC::MediaData* out) {
  // UMC_OK with data size 0 tells the caller that no frame is ready.
  if (queue_.empty()) return UMC::UMC_OK;
  CodedFrame& frame = queue_.front();
  // The prefix is cleared once it is in the frame, so a retry with a larger buffer does not add it
  // twice.
  if (!prefixOfNextFrame_.empty()) {
    frame.data.insert(frame.data.begin(), prefixOfNextFrame_.begin(), prefixOfNextFrame_.end());
    prefixOfNextFrame_.clear();
  }
  // A frame larger than the buffer stays queued: nothing coded is ever dropped here.
  if (frame.data.size() > out->GetBufferSize()) return UMC::UMC_ERR_ALLOC;
  std::memcpy(out->GetDataPointer(), frame.data.data(), frame.data.size());
  out->SetDataSize(frame.data.size());
  out->SetFrameType(frame.type);
  out->SetTime(frame.time);
  queue_.pop_front();
  return UMC::UMC_OK;
}

UMC::Status AvVideoEncoder::Close() {
  session_.Close();
  queue_.clear();
  draining_ = false;
  return UMC::UMC_OK;
}

UMC::Status AvVideoEncoder::Reset() {
  if (!session_.IsOpen()) return UMC::UMC_ERR_NOT_INITIALIZED;
  // Frames still queued or held by the encoder are dropped, not drained.
  return Open();
}

UMC::Status AvVideoEncoder::SetParameters(UMC::BaseCodecParams*) { return UMC::UMC_ERR_NOT_IMPLEMENTED; }

UMC::Status AvVideoEncoder::SetBitrate(int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return UMC::UMC_ERR_INVALID_PARAMS;
  pendingBitrate_ = bitsPerSecond;
  return UMC::UMC_OK;
}

}  // namespace mediakit
