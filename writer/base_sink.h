// The queued multiplexing sink: each track cuts its incoming packets into
// access units with its parser and queues them; a multiplex thread lets the
// concrete writer pick the next track, packetize it and write the output
// packets, paced by the sink's millisecond timer.
//
// Threads: streaming threads call PutData, WaitForTrack, GetQueuedCount and
// SetTrackActive; the multiplex thread runs Interleave; the graph's control
// thread calls Open, AddTrack, Flush and Close; a pin's watchdog calls Flush
// (no drain, reset) and SetTrackActive.
// Locks: interleave_lock_ (one Interleave at a time) before sink_lock_ (track
// list, queues, which parser a track has) before handoff_lock_ (the track
// list's changes, the units PutData cut and the multiplex thread has not
// taken yet); a parser's own locks come last. PutData and WaitForTrack never
// take the sink lock, which the multiplex thread holds while it writes: PutData
// cuts a packet with the parser's own locks only and hands the units over
// under the hand-off lock; the multiplex thread moves them to the queues in
// one step before it picks a track. A parser lives as long as a PutData still
// uses it. The timer's locks are taken last and never while
// waiting. Close takes the interleave lock too, so a track is never freed while
// the multiplex thread works on it; it first asks a running pass to end, as a
// pass goes on for as long as data keeps coming. WaitForTime and WaitForTrack
// never sleep while holding the sink lock. A caller held in WaitForTrack waits
// on its track's room event, which the multiplex thread sets when it has taken
// units off that queue's front and someone waits (Close sets it too).
#pragma once

#include <atomic>
#include <deque>
#include <memory>

#include "common/base_timer.h"
#include "common/event_handle.h"
#include "common/owned_lock.h"
#include "common/worker_thread.h"
#include "writer/pure_sink.h"

namespace BS {

class CBaseParser;
class CBaseSink;

// Base of a concrete writer's per-track data.
class CBaseTrackData {
 public:
  virtual ~CBaseTrackData() = default;
};

// Wakes the callers WaitForTrack holds on one track. Shared with them, so a
// waiter keeps it while Close frees the track.
struct TrackRoom {
  CEventHandle taken{false};    // set when the queue's front moved while someone waits
  std::atomic<int> waiters{0};  // callers between their look at the queue and the end of their wait
};

// One track of a CBaseSink. The track owns its parser, its queued access
// units and its track data. Tracks that AddTrack makes always have a parser;
// a concrete sink may add tracks of its own without one (they take no data).
struct track_t {
  track_t(int trackType, const TrackFormat& trackFormat, CBaseSink* owner, int trackIndex, CBaseTrackData* data);
  virtual ~track_t();
  track_t(const track_t&) = delete;
  track_t& operator=(const track_t&) = delete;

  int track_type;  // as given to AddTrack
  TrackFormat format;
  std::deque<MediaPacket*> queue;  // access units waiting to be packetized, oldest first
  // Units PutData cut that the multiplex thread has not moved to `queue` yet
  // (under the sink's hand-off lock); they follow every unit of `queue`.
  std::deque<MediaPacket*> incoming;
  // What WaitForTrack needs of `queue` without the sink lock: whether it holds
  // a unit and its oldest unit's decode time, as of the multiplex thread's last pass.
  std::atomic<bool> queue_held{false};
  std::atomic<LONGLONG> queue_front_dts{kNoTime};
  std::atomic<LONGLONG> queue_back_dts{kNoTime};
  const std::shared_ptr<TrackRoom> room = std::make_shared<TrackRoom>();
  CBaseSink* sink;
  int index;        // position in the sink's track list
  COwnedLock lock;  // for the concrete sink's per-track work
  bool end_of_stream = false;
  std::shared_ptr<CBaseParser> parser;  // shared with a PutData that is cutting a packet
  std::atomic<bool> active{true};
  std::unique_ptr<CBaseTrackData> track_data;  // may be null
};

class CBaseSink : public CPureSink {
 public:
  CBaseSink();
  // Stops a multiplex thread still running (Cleanup should have ended it) and
  // frees the tracks.
  ~CBaseSink() override;

  bool IsInited() override { return inited_; }
  bool Lock() override;
  bool Unlock() override;
  // Callers hold the sink lock (Lock/Unlock) while adding tracks. False, with
  // no track left behind, when CreateParser gives no parser.
  bool AddTrack(const TrackFormat& format, int trackType, CBaseTrackData* trackData) override;
  // Closes an open sink first; starts the multiplex thread on the first open.
  bool Open(void* params) override;
  std::string OpenFailure() override;
  // Frees every track with its parser and queued units and stops the timer;
  // does not call CloseWriter (a concrete sink that overrides Close closes its
  // output and then calls this).
  bool Close() override;
  bool Flush(bool drain, bool reset) override;
  int GetQueuedCount(int track) override;
  bool PutData(MediaPacket* packet, int track, bool takeOwnership) override;
  // Queues the units the track's parser still holds, which end the stream.
  bool SetEndOfStream(int track) override;
  // Holds the caller while the track's queue spans more than 3000 ms.
  bool WaitForTrack(int track, CEventHandle* event) override;
  int GetNetworkStatus() override { return IsOutputReady() ? 0 : 1; }
  bool GetStatistics(void*) override { return false; }
  bool SetTrackActive(int track, bool active) override;

  // The concrete writer's part.
  virtual CBaseParser* CreateParser(track_t* track) = 0;
  virtual bool OpenWriter(void* params) = 0;
  virtual void CloseWriter() = 0;
  virtual bool IsOutputReady() = 0;
  virtual void WritePacket(MediaPacket* packet) = 0;
  // The track whose turn it is, or null; with `final` also tracks that would
  // otherwise wait for the others.
  virtual track_t* SelectNextTrack(bool final) = 0;
  virtual bool PacketizeTrack(track_t* track) = 0;
  // An output packet begins with the MediaPacket fields; the base reads only
  // its dts and duration.
  virtual bool GetOutputPacket(MediaPacket** packet) = 0;
  virtual void ReleaseOutputPacket(MediaPacket* packet) = 0;

  // Pacing: waits until the sink's clock reaches `time`; a flush ends the
  // wait unless the sink is paced while draining.
  virtual void WaitForTime(LONGLONG time);
  // Whether a draining flush still waits for each packet's time (output that
  // must leave at the stream's own rate, such as UDP); otherwise it writes
  // what is queued at once.
  virtual bool IsPacedWhileDraining() { return false; }
  // Whether a unit may have a deadline (output that leaves at the stream's
  // rate): the multiplex thread is then woken for every unit queued. Other
  // output (a file) takes the queues in batches: the thread is woken once a
  // batch is queued and otherwise finds the units on its next look.
  virtual bool IsLiveOutput() { return true; }
  virtual LONGLONG GetPacketTime(const MediaPacket* packet);
  virtual LONG GetPacketDelay(LONG delay) { return delay; }
  virtual bool IsValidTrack(int track);
  // Whether a track's first queued units (at most 5) go back in time.
  virtual bool HasTimeDisorder();
  // Sleeps unless `milliseconds` is INT32_MAX or negative.
  virtual bool SleepMs(LONG milliseconds);

 protected:
  // Ends the multiplex thread and waits for it. A concrete sink calls it first
  // in its destructor, before its own state goes away.
  void Cleanup();
  // The concrete writer tells why its OpenWriter fails (the sink lock is held there).
  void SetOpenFailure(const std::string& reason) { open_failure_ = reason; }
  // Lets the concrete writer write what it can; true when a packet was written.
  bool Interleave(bool final);

  std::deque<std::unique_ptr<track_t>> tracks_;
  CBaseTimer timer_;
  COwnedLock sink_lock_;
  COwnedLock interleave_lock_;

 private:
  static void MultiplexThreadProc(void* context, const WorkerRun& run);
  bool WriteOutputPacket(MediaPacket* packet);
  // Close or Cleanup waits for the current Interleave pass.
  bool PassMustEnd();
  // Moves the units the track's parser has finished to `to`.
  void QueueParsedUnits(track_t& track, std::deque<MediaPacket*>& to, bool final);
  // Under the sink lock: moves every track's incoming units to its queue.
  void MoveIncomingUnits();
  // Under the sink lock: what WaitForTrack reads of each queue.
  void PublishQueueFronts();
  // The next track of a pass, after the incoming units were moved.
  track_t* NextTrack(bool final);
  // Under the hand-off lock: the parser of a valid track, else null.
  std::shared_ptr<CBaseParser> ParserOf(int track);
  // Queues what `parser` has cut when it is still the track's; false when not.
  bool QueueUnitsOf(int track, const CBaseParser& parser);
  bool ShouldStopWaiting(LONGLONG time);
  bool QueueSpansTooLong(const track_t& track);
  // The track's room, counted as waited on, while its queue spans too long; else null.
  std::shared_ptr<TrackRoom> RoomToWaitFor(int track);

  CEventHandle data_event_{false};    // set when access units were queued
  CEventHandle flush_event_{true};    // set while Flush runs
  CEventHandle stop_event_{true};     // ends the multiplex thread
  std::atomic<bool> closing_{false};  // ends an Interleave pass while Close waits for it
  CWorkerThread multiplex_thread_;
  std::atomic<bool> inited_{false};
  std::string open_failure_;  // under the sink lock
  COwnedLock handoff_lock_;
  std::atomic<bool> units_incoming_{false};  // some track's `incoming` holds units
  int units_since_wake_ = 0;                 // handed over since data_event_ was last set; under the hand-off lock
};

}  // namespace BS
