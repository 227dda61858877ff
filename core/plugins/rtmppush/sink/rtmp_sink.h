// CRTMPSink: the sink of the RTMP writer filter. It cuts the pins' samples
// into access units (H.264 and AAC parsers), keeps one queue per track and
// lets its multiplex thread send the units in decode-time order, paced by the
// sink's own clock, through the RTMP client it owns. When the network falls
// behind it holds the producing pin (wait mode) or drops frames (drop mode).
// A lost connection is reconnected by a worker thread; a second worker
// restarts the stream on the open connection. Status and statistics go out
// as graph events through the filter's NotifyEventObserver and to the host's
// status callback.
//
// Threads: the graph's streaming threads (PutData, WaitForTrack,
// SetEndOfStream, SetTrackActive, GetSinkStatus; PutData also sends what is
// due when its unit arrives, see SendDueUnits); the host's thread (the data
// and command messages, without the sink lock); the multiplex thread
// (Interleave, sending, pacing, statistics, loss detection); the reconnect
// worker (ReconnectAttempt, which also starts the acknowledgement observer
// on the new connection when the host asked for one); the restart worker (RestartStream); the
// application's thread (Init, Close, Flush, the setters).
// Locks, in the order they may be taken: init lock -> the multiplex thread's
// own lock (inside CWorkerThread, only to check and start it) -> sink lock;
// restart lock -> sink lock; pass lock (one multiplex pass at a time) ->
// sink lock. The client's own locks come after the sink lock. The sink lock
// guards the tracks, their queues, the timing state and the statistics;
// graph events and the host's status callback are called under it (receivers
// only queue). Close clears the active flag under it, and a pass or a
// reconnect worker reports a connection only under it while the flag is set,
// so nothing is reported or reconnected after Close. No thread waits or sleeps while holding the sink lock, and no
// client call that waits for the server is made under it.
// A producer held in wait mode sleeps on its track's room event (no lock
// held); the sink sets it under the sink lock when the queue shrinks to its
// limit, the track goes or a reconnection starts.
//
// A worker that does not end within its stop time-out is abandoned, not
// killed, and goes on running the sink's code: every worker is counted from
// before its start to the end of its procedure, and the destructor waits for
// the count to reach 0 before anything is freed. A worker's run is bounded (a
// connect ends at its time-out or the system's), so that wait ends.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/base_timer.h"
#include "common/event_handle.h"
#include "common/owned_lock.h"
#include "common/worker_thread.h"
#include "com/variant.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "core/plugins/rtmppush/sink/metadata_value.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_settings.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_tunables.h"
#include "core/plugins/rtmppush/sink/connect_ports.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "core/plugins/rtmppush/sink/sink_statistics.h"
#include "writer/parsers/base_parser.h"
#include "writer/pure_sink.h"

// CRTMPSink::GetSinkStatus values.
inline constexpr int SINK_READY = 0;
inline constexpr int SINK_ERROR = 1;
inline constexpr int SINK_RECONNECTION = 2;

// One track of the sink: its parser and queue of access units.
struct RTMPSinkTrack {
  explicit RTMPSinkTrack(LONG trackKind) : kind(trackKind) {}
  ~RTMPSinkTrack();
  RTMPSinkTrack(const RTMPSinkTrack&) = delete;
  RTMPSinkTrack& operator=(const RTMPSinkTrack&) = delete;

  LONG kind;  // BS::kTrackVideo or BS::kTrackAudio
  std::deque<BS::MediaPacket*> queue;  // oldest first, owned
  // Set when a producer held in wait mode may go on (its queue got room, the
  // track goes, a reconnection starts). Shared: the held producer waits on it
  // without the sink lock, and the track may be freed meanwhile.
  std::shared_ptr<CEventHandle> room = std::make_shared<CEventHandle>(true);
  bool producerHeld = false;
  std::unique_ptr<BS::CBaseParser> parser;
  bool ended = false;
  bool active = true;
  // Input bitrate: bytes since the last rate point, measured over decode time.
  LONGLONG bytesReceived = 0;
  LONGLONG bytesAtRatePoint = 0;
  LONGLONG ratePointTime = 0;
  // Decode time of the last queued unit and its step from the one before.
  LONGLONG lastDts = BS::kNoTime;
  LONGLONG lastStep = 0;

  void NoteQueued(LONGLONG dts);
  void ForgetTimes();
  // The earliest decode time the next unit can have: one step after the last
  // (less a millisecond: times rounded to milliseconds step unevenly, as
  // 21.33 ms AAC frames go 21, 21, 22), at least a millisecond after it.
  // BS::kNoTime before two units have come.
  LONGLONG NextDtsBound() const;
};

class CRTMPSink : public BS::CPureSink {
 public:
  CRTMPSink();
  ~CRTMPSink() override;
  CRTMPSink(const CRTMPSink&) = delete;
  CRTMPSink& operator=(const CRTMPSink&) = delete;

  // BS::CPureSink.
  bool IsInited() override;
  bool Lock() override;
  bool Unlock() override;
  // Kind 2 video (H.264), 1 audio (AAC); false for any other kind. The track
  // data is not used and is deleted.
  bool AddTrack(const BS::TrackFormat& format, int trackType, BS::CBaseTrackData* trackData) override;
  // `params` is an RTMPSinkSettings*; true when Init answers 0.
  bool Open(void* params) override;
  bool Close() override;
  bool Flush(bool drain, bool reset) override;
  int GetQueuedCount(int track) override;
  bool PutData(BS::MediaPacket* packet, int track, bool takeOwnership) override;
  bool SetEndOfStream(int track) override;
  bool WaitForTrack(int track, CEventHandle* event) override;
  int GetNetworkStatus() override { return GetSinkStatus(); }
  // Copies the 64-byte RTMPWriterStatistics record.
  bool GetStatistics(void* statistics) override;
  bool SetTrackActive(int track, bool active) override;
  // One multiplex pass; always false (the multiplex thread then waits for data).
  virtual bool Interleave();

  // Opens a publication: 0, or the client's connection error code (1 TCP
  // connect failed, 2 and 3 streaming failed, 4 authentication refused, 5
  // invalid application or stream). The chosen port is written back into
  // `settings`. `connectionTimeMs` (may be null) gets the connect time.
  int Init(RTMPSinkSettings* settings, DWORD* connectionTimeMs);
  // The error event text of the last Init that failed to connect, with the
  // client's reason ("RTMP: Streaming to server failed: URL: reason"); empty
  // when none failed.
  std::string GetConnectError();
  // SINK_READY, SINK_ERROR (no connection and no reconnection left) or SINK_RECONNECTION.
  int GetSinkStatus();
  RTMPConnectionStatus GetConnectionStatus();

  // The receiver of the graph events; null for none.
  void SetEventObserver(NotifyEventObserver* observer);
  // E_INVALIDARG for a null handler, else S_OK.
  HRESULT SetStatusNotifyHandler(DWORD value1, DWORD value2, RTMPStatusNotifyHandler handler);
  HRESULT ClearStatusNotifyHandler();
  // Sends the current status event again (the filter's start of rendering).
  void SendCurrentStatusEvent();

  // Passed through to the client.
  void SetAbsoluteTimeBase(LONGLONG firstSampleMs);
  // 0 live, 1 record, 2 append; used from the next connection on.
  void SetPublishMode(int mode);
  int GetPublishMode() const { return publish_mode_.load(); }
  // Sends Set Peer Bandwidth on the connection.
  void SetPeerBandwidth() { client_.SetPeerBandwidth(); }
  // The TCP acknowledgement observer on the open connection, which fills the
  // statistics' acknowledgement slots: its start result; stopping always works.
  // Once started it follows every reconnection to the new connection.
  HRESULT StartSniffing();
  void StopSniffing();
  // Starts the restart worker (a running restart is stopped first, 1000 ms).
  void StartRestartStream();
  // Closes the connection when reconnections are left, so the multiplex
  // thread reconnects; does nothing otherwise.
  void ForceReconnect();

  // The host's data and command messages (rtmp_sink_messages.cpp), sent at
  // the stream's current time: S_OK or E_FAIL by the send; E_INVALIDARG for
  // invalid pairs, JSON that does not parse or a message RTMP cannot carry
  // (E_OUTOFMEMORY for a record from JSON, nothing sent in either case).
  // Key/value records carry texts, booleans, integers and doubles.
  HRESULT SendKeyValuePairs(const std::string& name, const MetadataValue* const* values, int count, bool noPrefix);
  // While the sink is not open, only the "videodatarate" and "audiodatarate"
  // integers are kept, for the metadata the client sends on connecting.
  HRESULT SendMetadata(bool noPrefix, const MetadataValue* const* values, int count);
  HRESULT ClearMetadata();
  HRESULT SendInvokeString(const std::wstring& name, const std::wstring& json, const std::wstring& note,
                           bool noPrefix);
  // The command's arguments as command_arguments.h describes; E_FAIL for a null name.
  HRESULT SendRTMPCommand(const wchar_t* name, const VARIANT* arguments);

 private:
  // A unit taken off its queue for sending.
  struct Unit {
    BS::MediaPacket* packet = nullptr;
    int track = -1;
    LONG kind = 0;
    LONGLONG originalDts = BS::kNoTime;  // before the time shift, for pacing
    LONGLONG firstTime = BS::kNoTime;    // the sink clock's time of the first unit, when this one was taken
  };


  static int ValidKeyValuePairs(const MetadataValue* const* values, int count);
  HRESULT SendHostMessage(const std::vector<BYTE>& body, int chunkStreamId, int type);

  // Opening, closing, tracks and data (rtmp_sink.cpp).
  void ReadTunables();
  void SetUpTimecode();
  void OpenAfterConnect(bool connected);
  void DrainSendBuffer();
  void ClearTracks();
  void ResetTracks();
  RTMPSinkTrack* TrackAt(int track);
  void QueueParsedUnits(RTMPSinkTrack& track, bool final);

  // Back-pressure (rtmp_sink_backpressure.cpp).
  bool MustHoldProducer(int track, std::shared_ptr<CEventHandle>* room);
  void ReleaseProducerIfRoom(RTMPSinkTrack& track);
  void ReleaseHeldProducers();
  void DropFrames(RTMPSinkTrack& track, int queued, bool heavy);

  // Multiplexing (rtmp_sink_interleave.cpp).
  static void MultiplexThreadProc(void* context, const WorkerRun& run);
  bool MarkReconnecting();
  DWORD DataWaitMs();
  bool WaitForConfiguration();
  std::optional<LONGLONG> ResumeTime(std::deque<BS::MediaPacket*>& queue);
  std::deque<BS::MediaPacket*>::iterator DropWaitingUnit(std::deque<BS::MediaPacket*>& queue,
                                                         std::deque<BS::MediaPacket*>::iterator at);
  void KeepNewestConfiguration(RTMPSinkTrack& track);
  void DropUnitsBefore(RTMPSinkTrack& track, LONGLONG resumeDts);
  enum class Take { kTaken, kNone, kLeft };
  // The next unit in order. With `onCaller`, only a unit the calling
  // streaming thread may send now (kLeft otherwise): due on the clock, and
  // taken by the client without waiting for the network.
  Take TakeNextUnit(Unit* unit, bool onCaller = false);
  bool SendDueUnits();
  bool CanSendOnCaller();
  void SetFirstTime(int track);
  LONGLONG PacingTarget(LONGLONG dts);
  LONGLONG PacingTargetLocked(LONGLONG dts) const;
  void SendSample(Unit& unit);
  void SendMetadata();
  void RefreshAudioFormat(const BS::TrackFormat& parsed);
  void WaitTime(LONGLONG target, int track);
  void SendStatisticsIfDue();
  void ClearNonConfigData();

  // Uncounts a worker as the last thing its procedure does to the sink.
  struct LeavingWorker {
    std::atomic<int>& count;
    ~LeavingWorker() { count.fetch_sub(1, std::memory_order_release); }
  };
  // Counts the worker and starts it with this sink as context; false when no thread could be made.
  bool StartWorker(CWorkerThread& worker, WorkerRun::Procedure procedure);
  void WaitForAbandonedWorkers();

  // Reconnection and restart (rtmp_sink_reconnect.cpp).
  bool ReconnectionsLeft() const;
  void HandleLostConnection();
  void StartReconnectWhenDue();
  static void ReconnectThreadProc(void* context, const WorkerRun& run);
  void ReconnectAttempt();
  // Observes the open connection (the client drops its observer when a connection closes).
  HRESULT ObserveConnection();
  bool ReportReconnectAttempt(bool connected);
  void FinishReconnectAttempt();
  bool ConnectWithFallbacks(bool reconnecting);
  bool ConnectOnPort(LONG port, bool otherTransport);
  static void Warn(bool raise, const char* format, int port);
  int ReportConnectError(int code);
  void StopReconnectWorker();
  static void RestartThreadProc(void* context, const WorkerRun& run);
  void RestartStream();

  // Events (rtmp_sink_notify.cpp).
  HRESULT SendNotifyEvent(LONG code, const void* value, const char* text);
  // Sets the status and sends its event.
  void SendStatus(RTMPConnectionStatus status);
  void SendStatusEvent(RTMPConnectionStatus status);
  void SendStatistics(LONGLONG now);

  CRTMPClient client_;
  std::deque<RTMPSinkTrack*> tracks_;
  COwnedLock sink_lock_;
  COwnedLock init_lock_;
  COwnedLock restart_lock_;
  COwnedLock pass_lock_;  // one multiplex pass at a time (the thread's and a draining Flush)
  CEventHandle data_event_{false};
  CEventHandle m_hReconnecting{true};
  BS::CBaseTimer clock_;

  RTMPSinkSettings settings_;
  std::string sink_id_;  // the event text: URL "+" stream name
  std::string connect_error_;  // GetConnectError's; under the sink lock

  // Tunables read at Init.
  RTMPSinkTunables tunables_;
  static std::atomic<int> reconnect_timeout_;

  // Timing state, ms; BS::kNoTime is "none".
  LONGLONG time_shift_ = 0;
  LONGLONG first_time_ = BS::kNoTime;
  LONGLONG m_iRefUTCTimeInit = BS::kNoTime;
  LONGLONG last_reconnect_attempt_ = 0;
  std::atomic<LONGLONG> last_sent_dts_{0};

  std::atomic<bool> inited_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> flushing_{false};
  bool waiting_for_configuration_ = false;
  // The time of the last unit of the first track dropped while waiting for its configuration unit.
  LONGLONG last_dropped_before_configuration_ = BS::kNoTime;
  std::atomic<bool> connected_indicator_{false};
  std::atomic<bool> forced_reconnect_{false};
  std::atomic<int> drop_level_{1};
  std::atomic<int> reconnect_attempts_{0};  // the settings' value: -1 unlimited
  std::atomic<int> reconnect_counter_{0};
  std::atomic<int> own_port_{0};       // local port of the connection, for the acknowledgement observer
  std::atomic<bool> sniffing_{false};  // the host asked for the acknowledgement observer

  RTMPConnectionStatus status_ = RTMPWriterDisconnected;
  RTMPWriterStatistics statistics_{};
  CStatisticsMeter meter_;
  RTMPStatusNotifyHandler handler_ = nullptr;
  DWORD handler_value1_ = 0;
  DWORD handler_value2_ = 0;
  NotifyEventObserver* observer_ = nullptr;
  std::atomic<int> publish_mode_{0};
  LONGLONG video_units_sent_ = 0;
  LONGLONG audio_units_sent_ = 0;

  std::atomic<int> workers_in_sink_{0};  // worker threads that may still run the sink's code

  // Last, so they stop before the members they use go.
  CWorkerThread multiplex_thread_;
  CWorkerThread reconnect_worker_;
  CWorkerThread restart_worker_;
};
