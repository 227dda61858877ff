#include "writer/parsers/parser_pcm.h"

#include <algorithm>
#include <cmath>

namespace BS {

bool CParserPCM::Initialize(LONG bufferSize) { return Init(bufferSize, 1); }

void CParserPCM::Reset(DWORD flags) {
  COwnedLockGuard resetGuard(reset_lock_);
  COwnedLockGuard guard(parser_lock_);
  anchor_ = {0, 0, false};
  last_time_ = kNoTime;
  CBaseParser::Reset(flags);
}

bool CParserPCM::SetFrameDuration(double seconds) {
  COwnedLockGuard guard(parser_lock_);
  const TrackAudioParams& audio = format_.audio;
  const double samples = audio.sample_rate * seconds;
  if (!(samples >= 1.0) || samples > 1e7) return false;
  const double whole = std::trunc(samples);
  const LONGLONG size = static_cast<LONGLONG>(audio.channels) * audio.bits_per_sample * static_cast<LONGLONG>(whole) / 8;
  if (size <= 0 || size > INT32_MAX) return false;
  unit_size_ = static_cast<LONG>(size);
  return samples - whole > 0.0001;
}

LONGLONG CParserPCM::BitsPerSecond() const {
  const TrackAudioParams& audio = format_.audio;
  if (audio.bits_per_sample <= 0 || audio.sample_rate <= 0 || audio.channels <= 0) return 1;
  // Bounded so that a damaged format cannot overflow the product.
  const double product = static_cast<double>(audio.bits_per_sample) * audio.sample_rate * audio.channels;
  return static_cast<LONGLONG>(std::min(product, 1e15));
}

void CParserPCM::CutUnit(LONG size) {
  Timestamp taken;
  if (TakeTimestamps(0, &taken)) anchor_ = taken;
  LONGLONG time = 0;
  // A damaged chunk time near the end of the range saturates rather than wraps.
  if (__builtin_add_overflow(anchor_.time, (consumed_ - anchor_.position) * 8000 / BitsPerSecond(), &time) ||
      time == kNoTime) {
    time = kNoTime - 1;
  }
  if (last_time_ != kNoTime && time <= last_time_ && last_time_ < kNoTime - 1) time = last_time_ + 1;
  last_time_ = time;
  base_time_ = time;
  if (MediaPacket* unit = CreateAccessUnit(0, size, 0)) units_.push_back(unit);
  Consume(size);
}

void CParserPCM::Parse(const BYTE* /*buffer*/, LONG /*start*/, LONG /*length*/) {
  // A unit is cut once more than a unit's worth is buffered; the final flush
  // takes the rest.
  while (fill_ > unit_size_) CutUnit(unit_size_);
}

bool CParserPCM::GetAccessUnit(MediaPacket** unit, bool final) {
  COwnedLockGuard guard(parser_lock_);
  if (final && fill_ > 0) {
    const LONGLONG frameBytes =
        std::max<LONGLONG>(1, static_cast<LONGLONG>(format_.audio.bits_per_sample / 8) * format_.audio.channels);
    const LONG whole = static_cast<LONG>(fill_ - fill_ % frameBytes);
    if (whole > 0) CutUnit(whole);
    Consume(fill_);  // a partial sample frame cannot be played
  }
  return CBaseParser::GetAccessUnit(unit, final);
}

}  // namespace BS
