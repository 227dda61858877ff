/*
 * Turns clip units into media packets for the recording sink and collects what the sink reports
 * back. Status values and named events arrive through two separate callbacks, which append to two
 * lists under one lock. The accessors copy those lists under the same lock, so a caller never
 * reads one while it grows.
 */
#include "sink_run.h"

#include <algorithm>

#include "common/event_callback.h"
#include "winbase/text.h"

namespace sinktest {

// Rounds to the nearest millisecond, halves away from zero, because integer division truncates:
// 1500 gives 2, -1500 gives -2 and 33366 gives 33.
LONGLONG PinTime(int64_t microseconds) { return (microseconds >= 0 ? microseconds + 500 : microseconds - 500) / 1000; }

SinkRun::SinkRun() {
  RegisterEventCallback(reinterpret_cast<LONG_PTR>(this), &SinkRun::OnNamedEvent);
  sink_.SetStatusNotifier([this](LONG, LONG_PTR param1, LONG_PTR) {
    std::lock_guard guard(lock_);
    statuses_.push_back(*reinterpret_cast<const LONG*>(param1));
    return S_OK;
  });
}

// The context and function match those registered in the constructor. This body runs before the
// members are destroyed, so the lock and lists still exist while unregistering.
SinkRun::~SinkRun() { UnregisterEventCallback(reinterpret_cast<LONG_PTR>(this), &SinkRun::OnNamedEvent); }

LONG SinkRun::OnNamedEvent(LONG_PTR context, BSTR name, const wchar_t* text) {
  auto* run = reinterpret_cast<SinkRun*>(context);
  std::lock_guard guard(run->lock_);
  run->events_.push_back(winbase::ToNarrow(name) + ": " + winbase::ToNarrow(text));
  return 0;
}

bool SinkRun::Open(const MP4SinkSettings& settings) {
  MP4SinkSettings copy = settings;
  return sink_.Open(&copy);
}

bool SinkRun::AddTrack(const BS::TrackFormat& format) {
  sink_.Lock();
  const bool added = sink_.AddTrack(format, format.kind, nullptr);
  sink_.Unlock();
  return added;
}

void SinkRun::Put(int track, const e2e::Unit& unit) {
  const LONGLONG time = PinTime(unit.pts);
  BS::MediaPacket* packet = BS::NewMediaPacket(static_cast<LONG>(unit.data.size()), time, time, BS::kNoTime);
  std::copy(unit.data.begin(), unit.data.end(), packet->data);
  packet->frame_type = (unit.flags & MP4_SAMPLE_SYNC) ? BS::kFrameSync : BS::kFrameUnknown;
  sink_.PutData(packet, track, true);
}

void SinkRun::Drain() { sink_.Flush(true, false); }

void SinkRun::Finish() {
  sink_.Flush(true, true);
  sink_.Close();
}

std::vector<LONG> SinkRun::Statuses() {
  std::lock_guard guard(lock_);
  return statuses_;
}

std::vector<std::string> SinkRun::Events() {
  std::lock_guard guard(lock_);
  return events_;
}

}  // namespace sinktest
