// The access-unit reorder buffer of the H.264 parser (its m_OutputBuffer):
// gives every access unit, which arrives in decoding order, a decode time
// (dts), a presentation time (pts) and a position time.
//
// Presentation times are the input times where the units carry them; between
// them they follow the picture order counts (two counts per frame) at the
// stream's frame rate, so B pictures, also B pyramids, get their display
// times. Decode times are the presentation times in display order, moved back
// by the stream's reorder depth (and never later than a queued picture is
// shown, where the frame rate varies), so that they rise strictly and never
// pass the presentation time; a unit leaves once enough later pictures are
// queued to know its place. A reordered picture that brought its decode time (from a
// demuxer) keeps it and leaves at once. Units without slices (parameter sets
// sent as configuration) take the times of the picture that follows them.
// Without reordering (baseline streams, or reordering switched off) times
// simply follow the decoding order.
//
// Threads: the parser calls in under its own locks; lock_ makes the buffer
// safe on its own. It is the only lock taken here.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>

#include "common/owned_lock.h"
#include "writer/parsers/h264_access_unit.h"
#include "codecs/h264_picture_order.h"

class H264AdvancedDPB {
 public:
  H264AdvancedDPB() { Reset(true); }
  H264AdvancedDPB(const H264AdvancedDPB&) = delete;
  H264AdvancedDPB& operator=(const H264AdvancedDPB&) = delete;

  // Drops every queued unit and starts the clocks again.
  void Reset(bool reorder);
  void PutAccessUnit(std::unique_ptr<H264AccessUnit> unit);
  // The packet of the oldest unit, with its times, once they can be decided;
  // null otherwise. `final` releases the units without waiting for more.
  BS::MediaPacket* GetAccessUnit(bool final);

 private:
  bool Reorders(const H264AccessUnit& unit) const;
  void AssignPresentationTime(H264AccessUnit& unit);
  double ReorderedPresentationTime(const H264AccessUnit& unit, double frameMs);
  bool AssignDecodeTime(H264AccessUnit& picture, bool final);
  double LatestDecodeTime(const H264AccessUnit& picture) const;
  H264AccessUnit* FirstPicture() const;
  int QueuedPictures() const;
  BS::MediaPacket* Release();

  COwnedLock lock_;
  std::deque<std::unique_ptr<H264AccessUnit>> queue_;
  // Presentation times of queued reordered pictures whose rank in display
  // order has not been given out as a decode time yet.
  std::multiset<double> pendingPresentation_;
  H264PictureOrder pictureOrder_;
  bool reorder_ = true;
  bool anchored_ = false;    // anchorTime_ belongs to the current picture order
  double anchorTime_ = 0.0;  // ms, the presentation time of picture order count anchorOrder_
  int64_t anchorOrder_ = 0;
  double nextPresentation_ = 0.0;  // ms, the end of the latest picture placed
  static constexpr LONGLONG kNoDecodeTime = INT64_MIN;
  LONGLONG lastDts_ = kNoDecodeTime;  // of the latest picture timed
  double positionClock_ = -1.0;      // seconds
  double positionRate_ = 1000000.0;  // bit/s
};
