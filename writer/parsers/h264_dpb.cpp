#include "writer/parsers/h264_dpb.h"

#include <algorithm>
#include <cmath>

#include "common/debuglog.h"
#include "writer/parsers/h264_timing.h"

namespace {

constexpr int kBaselineProfile = 66;

double UnitDurationMs(const H264AccessUnit& unit) { return unit.data->duration_seconds * 1000.0; }

LONGLONG FloorMs(double ms) { return static_cast<LONGLONG>(std::floor(ms)); }

// Only an IDR picture is a sync point: pictures after an I picture that is
// not one may refer to pictures before it (open GOPs), so a decoder cannot
// start there. Such an I picture is typed like a P picture: a reference that
// later pictures need, and no place to start.
LONG FrameTypeOf(const H264AccessUnit& unit) {
  if (unit.num_of_slices == 0) return BS::kFrameUnknown;
  switch (unit.first_slice.slice_type) {
    case kSliceP:
      return BS::kFrameP;
    case kSliceB:
      return BS::kFrameB;
    default:
      return unit.first_slice.idr ? BS::kFrameSync : BS::kFrameP;
  }
}

}  // namespace

void H264AdvancedDPB::Reset(bool reorder) {
  COwnedLockGuard guard(lock_);
  queue_.clear();
  pendingPresentation_.clear();
  pictureOrder_.Reset();
  reorder_ = reorder;
  anchored_ = false;
  anchorTime_ = 0.0;
  anchorOrder_ = 0;
  nextPresentation_ = 0.0;
  lastDts_ = kNoDecodeTime;
  positionClock_ = -1.0;
  positionRate_ = 1000000.0;
  orvaDbgLog(TRACE, 1, L"H264AdvancedDPB::Reset");
}

bool H264AdvancedDPB::Reorders(const H264AccessUnit& unit) const {
  const H264SPS& sps = unit.params->sps;
  return reorder_ && sps.profile_idc != kBaselineProfile && !sps.constraint_set0_flag;
}

// The parameter sets ahead of a picture took the time of the chunk that
// carried both; the picture gets it back.
void H264AdvancedDPB::PutAccessUnit(std::unique_ptr<H264AccessUnit> unit) {
  if (!unit || !unit->data) return;
  COwnedLockGuard guard(lock_);
  if (!queue_.empty() && unit->num_of_slices > 0 && unit->time == BS::kNoTime) {
    const H264AccessUnit& last = *queue_.back();
    if (last.num_of_slices == 0 && last.time != BS::kNoTime) {
      unit->time = last.time;
      unit->decodeTime = last.decodeTime;
      orvaDbgLog(TRACE, 9, L"H264AdvancedDPB::PutAccessUnit: correcting au->time (setting to %I64d)", unit->time);
    }
  }
  if (unit->num_of_slices > 0) AssignPresentationTime(*unit);
  queue_.push_back(std::move(unit));
}

void H264AdvancedDPB::AssignPresentationTime(H264AccessUnit& unit) {
  const double frameMs = 1000.0 / unit.params->frameRate;
  if (Reorders(unit)) {
    unit.presentation = ReorderedPresentationTime(unit, frameMs);
    if (unit.decodeTime == BS::kNoTime) pendingPresentation_.insert(unit.presentation);
  } else {
    unit.presentation = unit.time != BS::kNoTime ? static_cast<double>(unit.time) : nextPresentation_;
  }
  nextPresentation_ = std::max(nextPresentation_, unit.presentation + UnitDurationMs(unit));
}

// Input times anchor the picture order counts; a new count (IDR picture, or
// the first picture) is anchored right after the latest picture placed.
double H264AdvancedDPB::ReorderedPresentationTime(const H264AccessUnit& unit, double frameMs) {
  const int64_t order = pictureOrder_.Next(unit.params->sps, unit.first_slice);
  if (unit.first_slice.idr || !anchored_) {
    anchorTime_ = nextPresentation_;
    anchorOrder_ = order;
    anchored_ = true;
  }
  if (unit.time != BS::kNoTime) {
    anchorTime_ = static_cast<double>(unit.time);
    anchorOrder_ = order;
  }
  const double presentation = anchorTime_ + static_cast<double>(order - anchorOrder_) * frameMs / 2.0;
  if (unit.first_slice.memory_management_5) {
    anchorTime_ = presentation;
    anchorOrder_ = 0;
  }
  return presentation;
}

// The reorder depth counts nominal frames, and where the frame rate varies
// (or the stream's nominal rate is no real one) a later picture can be shown
// sooner than that after this one is decoded. Every queued picture from this
// one on is decoded no later than it is shown, a millisecond after the one
// before it, so this one is decoded no later than that allows.
double H264AdvancedDPB::LatestDecodeTime(const H264AccessUnit& picture) const {
  double latest = picture.presentation;
  int later = 0;
  bool reached = false;
  for (const auto& unit : queue_) {
    reached = reached || unit.get() == &picture;
    if (!reached || unit->num_of_slices == 0) continue;
    latest = std::min(latest, unit->presentation - later++);
  }
  return latest;
}

H264AccessUnit* H264AdvancedDPB::FirstPicture() const {
  for (const auto& unit : queue_) {
    if (unit->num_of_slices > 0) return unit.get();
  }
  return nullptr;
}

int H264AdvancedDPB::QueuedPictures() const {
  return static_cast<int>(
      std::count_if(queue_.begin(), queue_.end(), [](const auto& unit) { return unit->num_of_slices > 0; }));
}

// The n-th picture in decoding order is decoded at the n-th presentation time
// in display order, less the reorder depth: known once depth + 1 pictures
// (fields: twice as many) are queued. A reordered picture that brought its
// decode time keeps it (also before 0, as a file's decode times start) and is
// known at once; both kinds of decode time rise by at least 1 ms.
bool H264AdvancedDPB::AssignDecodeTime(H264AccessUnit& picture, bool final) {
  if (picture.decodeTimeKnown) return true;
  LONGLONG dts = 0;
  if (Reorders(picture) && picture.decodeTime != BS::kNoTime) {
    dts = std::max(picture.decodeTime, lastDts_ + 1);
  } else {
    double decode = picture.presentation;
    if (Reorders(picture)) {
      const int depth = H264ReorderDepth(picture.params->sps);
      const int needed = picture.first_slice.field_pic_flag ? 2 * depth + 2 : depth + 1;
      if (!final && QueuedPictures() < needed) return false;
      decode = *pendingPresentation_.begin() - depth * 1000.0 / picture.params->frameRate;
      pendingPresentation_.erase(pendingPresentation_.begin());
      decode = std::min(decode, LatestDecodeTime(picture));
    }
    dts = std::max(FloorMs(decode), std::max<LONGLONG>(lastDts_, -1) + 1);
  }
  picture.data->dts = dts;
  picture.data->pts = std::max(FloorMs(picture.presentation), dts);
  picture.decodeTimeKnown = true;
  lastDts_ = dts;
  return true;
}

BS::MediaPacket* H264AdvancedDPB::GetAccessUnit(bool final) {
  COwnedLockGuard guard(lock_);
  if (queue_.empty()) return nullptr;
  H264AccessUnit& front = *queue_.front();
  if (front.num_of_slices > 0) {
    if (!AssignDecodeTime(front, final)) return nullptr;
  } else {
    H264AccessUnit* picture = FirstPicture();
    if (picture ? !AssignDecodeTime(*picture, final) : !final) return nullptr;
    front.data->dts = front.data->pts = picture ? picture->data->dts : std::max<LONGLONG>(lastDts_, 0);
  }
  return Release();
}

BS::MediaPacket* H264AdvancedDPB::Release() {
  std::unique_ptr<H264AccessUnit> unit = std::move(queue_.front());
  queue_.pop_front();
  BS::MediaPacket* packet = unit->data.release();
  packet->frame_type = FrameTypeOf(*unit);
  packet->disposable = unit->num_of_slices > 0 && unit->first_slice.nal_ref_idc == 0 ? 1 : 0;
  packet->position_time = static_cast<LONGLONG>(positionClock_ * 1000.0);
  positionClock_ += packet->size * 8.0 / positionRate_;
  orvaDbgLog(TRACE, 9, L"H264AdvancedDPB::GetAccessUnit: dts %I64d pts %I64d frame type %d size %d", packet->dts,
             packet->pts, packet->frame_type, packet->size);
  return packet;
}
