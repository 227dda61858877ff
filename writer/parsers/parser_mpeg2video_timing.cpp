// Decode times of the MPEG-2 video parser's units. Units are cut in decode
// order; each carries the presentation time of its chunk, if any. A run is an
// anchor (a picture that is not a B picture) with the B pictures that follow
// it in decode order; the anchor is shown after them. The decode clock
// advances by each picture's duration; its offset to the presentation times is
// taken from every unit that has one, and units without one get theirs from
// the clock. Decode times of a run are its presentation times in ascending
// order, each less its unit's duration (or not, with dts_equals_min_pts_).
#include <algorithm>
#include <cmath>

#include "common/debuglog.h"
#include "writer/parsers/parser_mpeg2video.h"

namespace BS {

namespace {

// Milliseconds of a computed time, rounded to the nearest (the clock sums
// binary fractions, so 1.76 s may come back as 1759.9999 ms) and bounded, so
// that damaged presentation times can never overflow a conversion.
LONGLONG RoundMs(double ms) {
  constexpr double kLimit = 9e15;
  if (std::isnan(ms)) return 0;
  return std::llround(std::clamp(ms, -kLimit, kLimit));
}

double Seconds(LONGLONG ms) { return static_cast<double>(ms) / 1000.0; }

bool IsBPicture(const MediaPacket* unit) { return unit->frame_type == kFrameB; }

}  // namespace

bool CParserMPEG2Video::GetAccessUnit(MediaPacket** unit, bool final) {
  COwnedLockGuard guard(parser_lock_);
  if (mode_flags_ & kChunkMode) return CBaseParser::GetAccessUnit(unit, final);
  if (final && fill_ > 0) CutFinalRest();
  AssignDecodeTimes(final);
  if (!unit || units_.empty() || units_.front()->dts == kNoTime) return false;
  MediaPacket* oldest = units_.front();
  units_.pop_front();
  if (oldest->has_coding_extension) oldest->duration = static_cast<LONGLONG>(oldest->duration_seconds * 1000);
  oldest->marker = 0;
  *unit = oldest;
  return true;
}

void CParserMPEG2Video::AssignDecodeTimes(bool final) {
  for (;;) {
    const auto untimed = std::find_if(units_.begin(), units_.end(), [](MediaPacket* u) { return u->dts == kNoTime; });
    if (untimed == units_.end()) break;
    const size_t first = untimed - units_.begin();
    if (low_delay_) {
      AssignLowDelay(first);
      break;
    }
    if (IsBPicture(units_[first])) {
      // B pictures ahead of any anchor: wait for the units before them to
      // leave, then give up on the reference they miss.
      if (first != 0 || (units_.size() <= 5 && !final)) break;
      RemoveLeadingBPictures();
      continue;
    }
    size_t end = first + 1;
    while (end < units_.size() && IsBPicture(units_[end])) ++end;
    // Without the next anchor the run may not be complete yet, unless the stream has ended.
    if (end == units_.size() && !final) break;
    AssignRun(first, end);
  }
  if (final) FillMissingDecodeTimes();
}

void CParserMPEG2Video::AssignLowDelay(size_t first) {
  for (size_t i = first; i < units_.size(); ++i) {
    MediaPacket* unit = units_[i];
    if (unit->pts != kNoTime) clock_offset_ = Seconds(unit->pts) - clock_;
    unit->pts = RoundMs((clock_ + clock_offset_) * 1000.0);
    unit->dts = unit->pts;
    clock_ += unit->duration_seconds;
  }
}

void CParserMPEG2Video::RemoveLeadingBPictures() {
  size_t i = 0;
  while (i < units_.size() && IsBPicture(units_[i]) && units_[i]->dts == kNoTime) {
    MediaPacket* unit = units_[i];
    if (dts_equals_min_pts_ && unit->pts != kNoTime) {
      unit->dts = unit->pts;
      ++i;
      continue;
    }
    orvaDbgLog(TRACE, 0, L"CParserMPEG2Video: B picture without its reference picture dropped (temporal reference %d)",
               unit->temporal_reference);
    FreeMediaPacket(unit);
    units_.erase(units_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void CParserMPEG2Video::AssignRun(size_t first, size_t end) {
  // The anchor is shown after the run's B pictures and the next anchor's slot;
  // at the end of the stream its own duration stands in for that slot.
  double anchorDelay = end < units_.size() ? units_[end]->duration_seconds : units_[first]->duration_seconds;
  for (size_t i = first + 1; i < end; ++i) anchorDelay += units_[i]->duration_seconds;

  for (size_t i = first; i < end; ++i) {
    MediaPacket* unit = units_[i];
    const double delay = i == first ? anchorDelay : 0.0;
    if (unit->pts == kNoTime) {
      unit->pts = RoundMs((delay + clock_ + clock_offset_) * 1000.0);
    } else {
      clock_offset_ = Seconds(unit->pts) - clock_ - delay;
    }
    clock_ += unit->duration_seconds;
  }

  for (size_t k = first; k < end; ++k) {
    MediaPacket* earliest = nullptr;
    for (size_t i = first; i < end; ++i) {
      MediaPacket* unit = units_[i];
      if (!unit->marker && (!earliest || unit->pts < earliest->pts)) earliest = unit;
    }
    earliest->marker = 1;
    MediaPacket* unit = units_[k];
    unit->dts = dts_equals_min_pts_
                    ? earliest->pts
                    : RoundMs(static_cast<double>(earliest->pts) - unit->duration_seconds * 1000.0);
  }
}

// Units still without a decode time at the end follow the unit before them.
void CParserMPEG2Video::FillMissingDecodeTimes() {
  LONGLONG running = kNoTime;
  for (MediaPacket* unit : units_) {
    if (unit->dts == kNoTime && running != kNoTime) unit->dts = running;
    if (unit->dts != kNoTime) running = RoundMs(static_cast<double>(unit->dts) + unit->duration_seconds * 1000.0);
  }
}

}  // namespace BS
