// CRTMPSink: opening and closing a publication, tracks and incoming data.
// Threads and locks: see rtmp_sink.h.
#include "core/plugins/rtmppush/sink/rtmp_sink.h"

#include <algorithm>
#include <chrono>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/parsers/parser_aac_rtmp.h"
#include "writer/parsers/parser_h264_base.h"
#include "core/plugins/rtmppush/parsers/rtmp_nalu_modifier.h"
#include "common/log_mask.h"
#include "core/plugins/rtmppush/sink/frame_drop.h"
#include "winbase/clock.h"
#include "winbase/thread.h"
#include "writer/base_sink.h"

namespace {

constexpr LONG kH264InputBufferBytes = 10485760;
constexpr LONG kAacInputBufferBytes = 1048576;
constexpr DWORD kWorkerStopMs = 1000;
constexpr DWORD kUnpublishWaitMs = 500;
// Closing waits for the send buffer in these steps, and gives up once it has
// not shrunk for the stall time.
constexpr DWORD kDrainStepMs = 10;
constexpr DWORD kDrainStallMs = 2000;
constexpr DWORD kAbandonedWorkerPollMs = 10;

// Seconds and microseconds since 1970.
void UtcNow(LONGLONG* seconds, LONGLONG* microseconds) {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const LONGLONG us = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
  *seconds = us / 1000000;
  *microseconds = us % 1000000;
}

// Null when the parser's Init fails, and AddTrack then adds nothing. Every kind but audio gets the
// H.264 parser, so the caller has to filter the kinds first.
std::unique_ptr<BS::CBaseParser> MakeParser(LONG kind, const RTMPSinkSettings& settings) {
  if (kind == BS::kTrackAudio) {
    auto parser = std::make_unique<CParserAACRTMP>();
    if (!parser->Init(kAacInputBufferBytes, false)) return nullptr;
    return parser;
  }
  auto parser = std::make_unique<CParserH264Base<RTMPNALUModifier>>();
  if (!parser->Init(kH264InputBufferBytes, settings.allowBFrames != 0)) return nullptr;
  parser->SetPassthroughPadding(settings.passthroughPadding != 0);
  return parser;
}

}  // namespace

std::atomic<int> CRTMPSink::reconnect_timeout_{10000};

RTMPSinkTrack::~RTMPSinkTrack() {
  room->Set();  // a held producer looks again and finds the track gone
  if (parser) parser->Deinit();
  BS::ClearPacketQueue(queue);
}

void RTMPSinkTrack::NoteQueued(LONGLONG dts) {
  if (dts == BS::kNoTime) return;
  // Units at 0, 21 and 42 leave a step of 21. A time that does not advance sets the step to 0, and
  // NextDtsBound then knows nothing until the times rise again.
  lastStep = lastDts != BS::kNoTime && dts > lastDts ? dts - lastDts : 0;
  lastDts = dts;
}

void RTMPSinkTrack::ForgetTimes() {
  lastDts = BS::kNoTime;
  lastStep = 0;
}

LONGLONG RTMPSinkTrack::NextDtsBound() const {
  if (lastDts == BS::kNoTime || lastStep <= 0) return BS::kNoTime;
  // A last time of 42 with a step of 21 gives 62; a step of 1 would give 42 itself, so the minimum
  // of 1 makes it 43.
  return lastDts + std::max<LONGLONG>(lastStep - 1, 1);
}

CRTMPSink::CRTMPSink() = default;

CRTMPSink::~CRTMPSink() {
  {
    // Events are sent under this lock, so once the block ends the observer is not called again and
    // its owner may go.
    COwnedLockGuard guard(sink_lock_);
    observer_ = nullptr;
    inited_ = false;  // ends a multiplex pass and its pacing
  }
  data_event_.Set();  // ends the multiplex thread's wait
  multiplex_thread_.Stop(kWorkerStopMs);
  restart_worker_.Stop(kWorkerStopMs);
  StopReconnectWorker();
  // Stop may have abandoned a worker that is still running the sink's code. The tracks and members
  // may go only after the last one has left.
  WaitForAbandonedWorkers();
  clock_.Stop();
  ClearTracks();
}

bool CRTMPSink::StartWorker(CWorkerThread& worker, WorkerRun::Procedure procedure) {
  // Counted before the start, because the new thread may finish and uncount itself before Start
  // returns. Taken back when no thread was made.
  workers_in_sink_.fetch_add(1);
  if (worker.Start(procedure, this)) return true;
  workers_in_sink_.fetch_sub(1);
  return false;
}

void CRTMPSink::WaitForAbandonedWorkers() {
  // The acquire pairs with the release in LeavingWorker: once 0 is read, all that the workers did
  // to the sink has happened before it is freed.
  const int left = workers_in_sink_.load(std::memory_order_acquire);
  if (left == 0) return;
  orvaDbgLog(TRACE, 1, L"CRTMPSink warning: waiting for %d abandoned thread(s) before the sink is freed", left);
  while (workers_in_sink_.load(std::memory_order_acquire) != 0) Sleep(kAbandonedWorkerPollMs);
}

// The flag is atomic: a streaming thread asks once or twice per sample, and
// waiting for the sink lock behind another pin's parsing tells it nothing more.
bool CRTMPSink::IsInited() { return m_hReconnecting.Wait(0) || inited_; }

bool CRTMPSink::Lock() {
  sink_lock_.Lock();
  return true;
}

bool CRTMPSink::Unlock() {
  sink_lock_.Unlock();
  return true;
}

bool CRTMPSink::Open(void* params) { return Init(static_cast<RTMPSinkSettings*>(params), nullptr) == 0; }

int CRTMPSink::Init(RTMPSinkSettings* settings, DWORD* connectionTimeMs) {
  if (settings == nullptr) return kClientTcpConnecting;
  // Closed before the init lock is taken: Close waits for a reconnect worker,
  // which holds the init lock during its attempt.
  if (IsInited()) Close();
  COwnedLockGuard initGuard(init_lock_);
  // Close leaves this thread running, so a second Init normally finds it and starts none.
  if (!multiplex_thread_.IsRunning()) StartWorker(multiplex_thread_, MultiplexThreadProc);

  {
    COwnedLockGuard guard(sink_lock_);
    forced_reconnect_ = false;
    connect_error_.clear();
    last_sent_dts_ = 0;
    flushing_ = false;
    if (settings->bufferOverflowMode != 0) {
      drop_level_ = kDropIdle;
      orvaDbgLog(TRACE, 1, L"RTMPSink::Init: Buffer mode drop");
    } else {
      drop_level_ = kDropWaitBlock;
      orvaDbgLog(TRACE, 1, L"RTMPSink::Init: Buffer mode wait/block");
    }
    orvaDbgLog(TRACE, 1, L"RTMPSink: PassthroughPadding %d", settings->passthroughPadding);
  }
  ReadTunables();

  // This and the changes below go into the caller's record, which is how the host learns the
  // chosen port. They must come before the copy into settings_, which the later steps read.
  settings->port = DefaultPort(settings->port, settings->tunnel != 0, settings->secure != 0);
  if (settings->tunnel != 0) {
    settings->outputBufferSize = 0;
    settings->outputPacketSize = 0;
  }
  if (settings->secure != 0) {
    settings->allowFallbackPorts = 0;
    settings->allowFallbackTunnel = 0;
  }
  {
    COwnedLockGuard guard(sink_lock_);
    settings_ = *settings;
    reconnect_attempts_ = settings->reconnectAttempts;
    sink_id_ = settings_.tcUrl + "+" + settings_.streamName;
  }
  orvaDbgLogA(TRACE, 1, "RTMPSink connect %s %s %d time %d %d %d %d buffering %d %lld reconnect %d/%d",
              MaskUrl(settings_.tcUrl).c_str(), MaskSecret(settings_.streamName).c_str(), settings->port,
              settings->firstTimecode, settings->writeTimecode, settings->useSystemTimeAsTimecode,
              settings->absoluteTimestamps, tunables_.useBufferingDelay,
              static_cast<LONGLONG>(tunables_.bufferingDelay), settings->reconnectAttempts,
              settings->reconnectInterval);

  // Needs settings_ filled in, and comes before the connection is made.
  SetUpTimecode();
  const DWORD started = GetTickCount();
  // Made under the init lock alone: connecting waits for the server, and the sink lock must stay
  // free for the streaming threads.
  const bool connected = ConnectWithFallbacks(false);
  // With reconnectOnStart set, a failed first connection still opens the sink: Init answers 0, the
  // status is reconnecting and connectionTimeMs stays untouched.
  if (!connected && settings_.reconnectOnStart == 0) {
    client_.Close();
    return ReportConnectError(client_.GetState());
  }
  if (connected && connectionTimeMs != nullptr) *connectionTimeMs = GetTickCount() - started;
  OpenAfterConnect(connected);
  return 0;
}

void CRTMPSink::ReadTunables() {
  kRTMPSinkTunables.SetDefaults(&tunables_);
  kRTMPSinkTunables.LoadRegistry(kRtmpSinkRegistryKey, &tunables_);
  // Static, so the latest Init in the process sets this time-out for every sink, including one
  // that is draining in DrainSendBuffer.
  reconnect_timeout_ = tunables_.reconnectTimeout;
}

void CRTMPSink::SetUpTimecode() {
  LONGLONG seconds = 0;
  LONGLONG microseconds = 0;
  UtcNow(&seconds, &microseconds);
  // Mode 0 writes no timecode, 1 starts at the host's firstTimecode in whole seconds, 2 starts at
  // the current UTC time. writeTimecode of 0 wins over the other settings.
  int mode = 2;
  if (settings_.writeTimecode == 0) {
    mode = 0;
  } else if (settings_.useSystemTimeAsTimecode == 0) {
    mode = 1;
    seconds = settings_.firstTimecode;
    microseconds = 0;
  }
  client_.SetTimecode(seconds, microseconds, settings_.timecodeInterval, mode);
  client_.SetPublishMode(publish_mode_);
}

void CRTMPSink::OpenAfterConnect(bool connected) {
  {
    // Timing, counters and statistics start afresh under one lock, with inited_ set after them, so
    // a thread that sees the sink open under this lock does not meet values of the previous
    // publication.
    COwnedLockGuard guard(sink_lock_);
    clock_.Start();
    last_reconnect_attempt_ = 0;
    reconnect_counter_ = 0;
    meter_.Reset();
    statistics_ = RTMPWriterStatistics{};
    statistics_.output_buffer_size = settings_.outputBufferSize;
    statistics_.buffered_audio_packets = kStatisticsNotAvailable;
    statistics_.buffered_video_packets = kStatisticsNotAvailable;
    time_shift_ = 0;
    first_time_ = BS::kNoTime;
    waiting_for_configuration_ = false;
    video_units_sent_ = 0;
    audio_units_sent_ = 0;
    active_ = true;
    inited_ = true;
    connected_indicator_ = true;
  }
  if (connected) own_port_ = client_.GetOwnPort();
  OnEvent("info", "RTMP Streaming to server starts: %s", MaskUrl(settings_.tcUrl).c_str());
  SendStatus(connected ? RTMPWriterConnected : RTMPWriterReconnecting);
}

bool CRTMPSink::Close() {
  // The tail of the stream and the unpublish command need a live connection, so both come before
  // the client is closed. They wait, so the sink lock is not held here.
  if (client_.IsConnected()) {
    OnEvent("info", "RTMP streaming ends");
    DrainSendBuffer();
    orvaDbgLog(TRACE, 1, L"CRTMPSink::Close(): invoking FCUnpublish before closing");
    client_.FCUnpublishAndWait(0, kUnpublishWaitMs);
  }
  {
    // From here on a multiplex pass or a reconnect worker that looked before
    // reports nothing and keeps no connection (they check under this lock).
    COwnedLockGuard guard(sink_lock_);
    active_ = false;
    flushing_ = false;
    // SendStatus records the new status, so a second Close does not report the disconnection
    // again.
    if (status_ != RTMPWriterDisconnected) {
      orvaDbgLog(TRACE, 1, L"CRTMPSink::Close send RTMPWriterDisconnected");
      SendStatus(RTMPWriterDisconnected);
    }
  }
  client_.Close();
  StopReconnectWorker();
  // Deleting a track also sets its room event, which lets a producer held in wait mode go on.
  ClearTracks();
  clock_.Stop();
  {
    COwnedLockGuard guard(sink_lock_);
    inited_ = false;
    // Drop mode starts over at idle; wait mode stays as it is until the next Init chooses.
    if (drop_level_ != kDropWaitBlock) drop_level_ = kDropIdle;
  }
  data_event_.Set();  // ends the multiplex thread's wait
  // IsInited answers true while this event is set, so the sink counts as closed only once it is
  // reset as well.
  m_hReconnecting.Reset();
  orvaDbgLog(TRACE, 1, L"CSink::Close OK");
  return true;
}

// Closing the client frees what its send buffer still holds: the end of the
// stream on a link slower than the stream. Waits while the link takes it,
// at most "ReconnectTimeout" (the bound on stopping the sink), and not once
// the buffer stops shrinking or the connection is gone.
void CRTMPSink::DrainSendBuffer() {
  const DWORD start = GetTickCount();
  DWORD lastProgress = start;
  int fillness = client_.GetSendBufferFillness();
  // Media is appended without asking for the last partial packet to leave:
  // ask for everything now.
  client_.SendTailNow();
  while (fillness > 0 && client_.IsConnected()) {
    const DWORD now = GetTickCount();
    // With the default limit of 10000 ms, a drain begun at tick 5000 whose buffer last shrank at
    // 9000 gives up at 11000; one that keeps shrinking ends at 15000. The unsigned differences
    // stay right when the tick count wraps.
    if (now - start >= static_cast<DWORD>(reconnect_timeout_.load()) || now - lastProgress >= kDrainStallMs) {
      orvaDbgLog(TRACE, 1, L"CRTMPSink::Close: %d bytes left unsent", fillness);
      return;
    }
    Sleep(kDrainStepMs);
    const int left = client_.GetSendBufferFillness();
    // Compared with the previous look, not with the lowest level: 500, 600, 550 counts as progress
    // at the last step.
    if (left < fillness) lastProgress = GetTickCount();
    fillness = left;
  }
}

void CRTMPSink::ClearTracks() {
  COwnedLockGuard guard(sink_lock_);
  for (RTMPSinkTrack* track : tracks_) {
    orvaDbgLog(TRACE, 3, L"CRTMPSink::Close pt->sample_list.size =  %d", static_cast<int>(track->queue.size()));
    delete track;  // frees its queue
  }
  tracks_.clear();
}

void CRTMPSink::ResetTracks() {
  COwnedLockGuard guard(sink_lock_);
  for (RTMPSinkTrack* track : tracks_) {
    track->parser->Reset(0);
    BS::ClearPacketQueue(track->queue);
    // Units after the reset may start at unrelated times, so a bound from the old steps could hold
    // back or let pass the wrong track.
    track->ForgetTimes();
    // The queue has just been emptied, so a producer held for its length need not wait longer.
    ReleaseProducerIfRoom(*track);
  }
}

bool CRTMPSink::AddTrack(const BS::TrackFormat& format, int trackType, BS::CBaseTrackData* trackData) {
  // Deleted before the kind is checked: the sink takes the object over even when it answers false.
  delete trackData;
  if (trackType != BS::kTrackVideo && trackType != BS::kTrackAudio) return false;
  COwnedLockGuard guard(sink_lock_);
  auto track = std::make_unique<RTMPSinkTrack>(trackType);
  // Uses the settings of the latest Init for B-frames and padding. Init on an open sink closes it
  // first and so deletes its tracks; they have to be added again afterwards.
  track->parser = MakeParser(trackType, settings_);
  if (!track->parser) return false;
  track->parser->SetBitrate(format.bitrate);
  track->parser->SetParam(format.param);
  if (trackType == BS::kTrackVideo) {
    settings_.videoFormat = format;
  } else {
    settings_.audioFormat = format;
  }
  tracks_.push_back(track.release());
  return true;
}

// The caller holds the sink lock and uses the pointer only under it, since ClearTracks deletes the
// tracks. The index is the order of the AddTrack calls.
RTMPSinkTrack* CRTMPSink::TrackAt(int track) {
  if (track < 0 || track >= static_cast<int>(tracks_.size())) return nullptr;
  return tracks_[track];
}

int CRTMPSink::GetQueuedCount(int track) {
  COwnedLockGuard guard(sink_lock_);
  const RTMPSinkTrack* found = TrackAt(track);
  return found != nullptr ? static_cast<int>(found->queue.size()) : 0;
}

bool CRTMPSink::PutData(BS::MediaPacket* packet, int track, bool takeOwnership) {
  bool accepted = false;
  if (!IsInited() || packet == nullptr) {
    orvaDbgLog(TRACE, 1, L"CRTMPSink::PutData REJECTED!!! (track %d, size %d, time %lld)", track,
               packet != nullptr ? packet->size : 0, packet != nullptr ? packet->dts : 0LL);
  } else if (m_hReconnecting.Wait(0) || restart_worker_.IsRunning()) {
    orvaDbgLog(TRACE, 3,
               L"CRTMPSink::PutData: rejected data because a reconnection is attempted or restartStream is running");
    // The data is discarded but reported as accepted, so a reconnection or restart does not look
    // like a failure to the producer.
    accepted = true;
  } else {
    bool newHead = false;
    {
      COwnedLockGuard guard(sink_lock_);
      RTMPSinkTrack* found = TrackAt(track);
      if (found != nullptr) {
        const bool hadHead = !found->queue.empty();
        // The packet may be freed at the end of this method, so the parser must not keep a pointer
        // to it.
        found->parser->PutChunk(packet);
        QueueParsedUnits(*found, false);
        // A pass looks only at the heads of the queues: a unit queued behind a
        // head changes nothing a pass could send.
        newHead = !hadHead && !found->queue.empty();
        accepted = true;
      }
    }
    // Called with the sink lock released, because the pass lock comes before it in the lock order.
    // When this thread could not finish the sending, the multiplex thread is woken to do it.
    if (newHead && !SendDueUnits()) data_event_.Set();
  }
  // Reached on every path, so a packet handed over is freed even when it was rejected.
  if (takeOwnership) BS::FreeMediaPacket(packet);
  return accepted;
}

// Under the sink lock.
void CRTMPSink::QueueParsedUnits(RTMPSinkTrack& track, bool final) {
  BS::MediaPacket* unit = nullptr;
  // One chunk may complete no unit, one or several. Each unit belongs to the queue from here on.
  while (track.parser->GetAccessUnit(&unit, final)) {
    if (unit->dts == 0) orvaDbgLog(TRACE, 5, L"CRTMPSink::PutData dts is 0 !!!");
    track.bytesReceived += unit->size;
    track.queue.push_back(unit);
    track.NoteQueued(unit->dts);
    // The rate is renewed once a second or more of decode time has passed: with the last point at
    // 2000, units up to 2960 only add bytes, and the one at 3000 gives the rate over 1000 ms and
    // becomes the new point.
    if (unit->dts != BS::kNoTime && unit->dts >= track.ratePointTime + 1000) {
      (track.kind == BS::kTrackVideo ? statistics_.video_bitrate : statistics_.audio_bitrate) =
          InputBitrate(track.bytesReceived - track.bytesAtRatePoint, unit->dts - track.ratePointTime);
      track.bytesAtRatePoint = track.bytesReceived;
      track.ratePointTime = unit->dts;
    }
  }
}

bool CRTMPSink::SetEndOfStream(int track) {
  COwnedLockGuard guard(sink_lock_);
  RTMPSinkTrack* found = TrackAt(track);
  // Units still queued are sent as before; an ended track with an empty queue just no longer holds
  // the others back. The wake-up lets a pass see that.
  if (found != nullptr) found->ended = true;
  data_event_.Set();
  return true;
}

bool CRTMPSink::SetTrackActive(int track, bool active) {
  if (m_hReconnecting.Wait(0)) return false;
  COwnedLockGuard guard(sink_lock_);
  RTMPSinkTrack* found = TrackAt(track);
  if (found == nullptr) return false;
  // Every sample marks its track active: only a change can let a pass send.
  if (found->active == active) return true;
  found->active = active;
  // Switching a track off can matter as much as switching it on: the other tracks no longer wait
  // for its next unit.
  data_event_.Set();
  return true;
}

bool CRTMPSink::GetStatistics(void* statistics) {
  if (statistics == nullptr) return false;
  // Copied under the lock so that the fields belong together. The caller's buffer must hold a
  // whole RTMPWriterStatistics.
  COwnedLockGuard guard(sink_lock_);
  *static_cast<RTMPWriterStatistics*>(statistics) = statistics_;
  return true;
}

void CRTMPSink::SetAbsoluteTimeBase(LONGLONG firstSampleMs) { client_.SetAbsoluteTimeBase(firstSampleMs); }

void CRTMPSink::SetPublishMode(int mode) {
  // Kept as well as passed on, because SetUpTimecode gives it to the client again at each Init.
  publish_mode_ = mode;
  client_.SetPublishMode(mode);
}
