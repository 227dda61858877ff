#include "mediakit/h264_frame_constructor.h"

#include <algorithm>
#include <span>

#include "codecs/h264_picture_boundary.h"
#include "codecs/h264_start_code.h"
#include "codecs/h264_syntax.h"

namespace UMC {
namespace {

// Payload bytes after which first_mb_in_slice is surely read whole (its
// Exp-Golomb code fits in 4 bytes for any picture size, escapes included).
constexpr int64_t kSliceHeaderBytes = 16;

}  // namespace

Status H264FrameConstructor::Init(const FrameConstructorParams& params) {
  Reset();
  capacity_ = params.bufferSize;
  return UMC_OK;
}

void H264FrameConstructor::Reset() {
  buffer_.clear();
  base_ = begin_ = scanFrom_ = End();
  taken_ = -1;
  nals_.clear();
  pieces_.clear();
}

Status H264FrameConstructor::PutData(const BYTE* data, size_t size, double time) {
  if (!data && size > 0) return UMC_ERR_NULL_PTR;
  if (size == 0) return UMC_OK;
  if (HeldBytes() + size > capacity_) {
    Reset();
    return UMC_ERR_ALLOC;
  }
  // Bytes before the oldest held one are gone for good: make room first.
  if (begin_ > base_) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + (begin_ - base_));
    base_ = begin_;
  }
  pieces_.push_back(Piece{End(), time});
  buffer_.insert(buffer_.end(), data, data + size);
  Scan();
  return UMC_OK;
}

void H264FrameConstructor::Scan() {
  const int length = static_cast<int>(buffer_.size());
  int from = static_cast<int>(scanFrom_ - base_);
  int codeLength = 0;
  for (int found; (found = FindStartCode(buffer_.data(), from, length, &codeLength)) >= 0;) {
    nals_.push_back(Nal{base_ + found, codeLength});
    from = found + codeLength;
  }
  // The last bytes may be the front of a start code the next piece completes.
  scanFrom_ = base_ + std::max(from, length - 3);
  ReadHeaders();
}

void H264FrameConstructor::ReadHeaders() {
  for (size_t i = 0; i < nals_.size(); ++i) {
    Nal& nal = nals_[i];
    if (nal.type >= 0) continue;
    const int64_t payload = nal.position + nal.startCodeLength;
    const int64_t end = i + 1 < nals_.size() ? nals_[i + 1].position : End();
    const bool complete = i + 1 < nals_.size();
    if (end <= payload) {
      if (!complete) return;
      nal.type = 0;  // an empty unit: no slice
      continue;
    }
    nal.type = NalUnitType(*At(payload));
    if (!IsSliceNal(nal.type)) continue;
    if (!complete && end - payload < kSliceHeaderBytes) {
      nal.type = -1;
      return;
    }
    nal.firstMbInSlice = H264ReadFirstMbInSlice(At(payload), static_cast<int>(end - payload));
  }
}

size_t H264FrameConstructor::KnownNals() const {
  size_t known = 0;
  while (known < nals_.size() && nals_[known].type >= 0) ++known;
  return known;
}

Status H264FrameConstructor::GetFrame(MediaData* frame, bool endOfStream) {
  if (!frame) return UMC_ERR_NULL_PTR;
  if (taken_ >= 0) ReleaseFrame();
  // Bytes before the first start code belong to no unit.
  begin_ = nals_.empty() ? std::max(begin_, scanFrom_) : nals_.front().position;
  if (nals_.empty()) return UMC_ERR_NOT_ENOUGH_DATA;

  const std::vector<Nal> known(nals_.begin(), nals_.begin() + static_cast<std::ptrdiff_t>(KnownNals()));
  int end = 0;
  const auto firstSlice = std::find_if(known.begin(), known.end(), [](const Nal& n) { return IsSliceNal(n.type); });
  if (firstSlice != known.end()) {
    end = H264PictureEnd(std::span<const Nal>(known), static_cast<int>(firstSlice - known.begin()));
  }
  int64_t unitEnd = end > 0 ? known[end].position : -1;
  if (unitEnd < 0) {
    if (!endOfStream || End() <= begin_) return UMC_ERR_NOT_ENOUGH_DATA;
    unitEnd = End();
  }
  frame->SetBufferPointer(const_cast<BYTE*>(At(begin_)), static_cast<size_t>(unitEnd - begin_));
  frame->SetTime(TakeTimeAt(begin_), 0.0);
  taken_ = unitEnd;
  return UMC_OK;
}

double H264FrameConstructor::TakeTimeAt(int64_t position) {
  // The piece holding the position: the last one that starts at or before it.
  auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), position,
                                [](int64_t p, const Piece& x) { return p < x.position; });
  if (piece == pieces_.begin()) return kNoTime;
  --piece;
  if (piece->used) return kNoTime;
  piece->used = true;
  return piece->time;
}

void H264FrameConstructor::ReleaseFrame() {
  if (taken_ < 0) return;
  begin_ = taken_;
  taken_ = -1;
  while (!nals_.empty() && nals_.front().position < begin_) nals_.pop_front();
  // Keep the piece that holds begin_: the next unit may start inside it.
  while (pieces_.size() > 1 && pieces_[1].position <= begin_) pieces_.pop_front();
  if (begin_ >= End()) {
    buffer_.clear();
    base_ = begin_;
  }
}

}  // namespace UMC
