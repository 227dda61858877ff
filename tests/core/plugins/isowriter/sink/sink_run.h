// The recording sink driven directly, as the writer filter drives it: opened
// with a settings record, tracks added, the units of an ffmpeg-made clip
// handed over one at a time with the times and sync flag an input pin gives
// them, drained, closed. The status values and the named events it raises are
// kept; ffprobe reads the files.
//
// Threads: the test's thread puts units and drains; the sink's multiplex
// thread writes too and raises the status and named events, which are kept
// under `lock_`.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/plugins/isowriter/sink/mp4_sink.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace sinktest {

// An input pin's time of a clip time: whole milliseconds.
LONGLONG PinTime(int64_t microseconds);

class SinkRun {
 public:
  SinkRun();
  ~SinkRun();

  bool Open(const MP4SinkSettings& settings);
  bool AddTrack(const BS::TrackFormat& format);
  // The unit's presentation time as both times, its key-frame flag as the sync type.
  void Put(int track, const e2e::Unit& unit);
  // Returns once every unit put so far is written or dropped.
  void Drain();
  // Drains, ends the tracks and closes the sink, as a graph stops.
  void Finish();

  CMP4Sink& sink() { return sink_; }
  std::vector<LONG> Statuses();
  // "name: text" of every named event, in order.
  std::vector<std::string> Events();

 private:
  static LONG OnNamedEvent(LONG_PTR context, BSTR name, const wchar_t* text);

  CMP4Sink sink_;
  std::mutex lock_;
  std::vector<LONG> statuses_;
  std::vector<std::string> events_;
};

}  // namespace sinktest
