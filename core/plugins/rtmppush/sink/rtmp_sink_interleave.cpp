// CRTMPSink: the multiplex thread, one multiplex pass (loss detection, the
// wait for a configuration unit after a reconnection, choosing, sending and
// pacing), flushing and statistics points. Threads and locks: see
// rtmp_sink.h; a pass holds the pass lock throughout and the sink lock only
// while it looks at or changes the queues, never while it sends or sleeps.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "core/plugins/rtmppush/sink/interleave_choice.h"
#include "core/plugins/rtmppush/sink/rtmp_sink.h"

namespace {

constexpr DWORD kDataWaitMs = 3;
// The longest wait for data or for a unit's send time: bounds a wait on a
// condition that no event announces.
constexpr LONGLONG kLongestWaitMs = 1000;
constexpr auto kClosedSleep = std::chrono::milliseconds(5);
constexpr LONGLONG kSendTimeoutWatchMs = 1000;
// How early a unit may leave on the streaming thread that brings it. A live
// source delivers each unit at its decode time by its own clock, whose
// milliseconds need not fall with the sink clock's: depending on that phase,
// set once per run, every unit came up to a millisecond before its time and
// woke the multiplex thread to wait for it (twice the wake-ups in such runs).
constexpr LONGLONG kCallerEarlyMs = 2;
// How far the first track may start ahead of the second when a stream resumes: an audio frame.
constexpr LONGLONG kResumeToleranceMs = 24;

const char* KindName(LONG kind) { return kind == BS::kTrackVideo ? "VIDEO" : "AUDIO"; }

}  // namespace

void CRTMPSink::MultiplexThreadProc(void* context, const WorkerRun& run) {
  auto* sink = static_cast<CRTMPSink*>(context);
  const LeavingWorker leaving{sink->workers_in_sink_};
  orvaDbgLog(TRACE, 1, L"CSink::MultiplexThreadProc");
  while (run.IsRunning()) {
    if (!sink->IsInited()) {
      std::this_thread::sleep_for(kClosedSleep);
      continue;
    }
    if (sink->Interleave()) continue;
    if (!run.IsRunning()) break;
    sink->data_event_.Wait(sink->DataWaitMs());
  }
  orvaDbgLog(TRACE, 1, L"CSink::MultiplexThreadProc: leaving");
}

bool CRTMPSink::Interleave() {
  COwnedLockGuard passGuard(pass_lock_);
  if (active_ && (!client_.IsConnected() || forced_reconnect_)) HandleLostConnection();
  if (m_hReconnecting.Wait(0)) return false;
  if (!WaitForConfiguration()) return false;

  for (bool sent = false; inited_; sent = true) {
    Unit unit;
    TakeNextUnit(&unit);
    SendStatisticsIfDue();
    if (unit.packet == nullptr) {
      // Nothing more can go until new data comes: what was sent leaves now
      // instead of waiting in the send buffer for the next unit's bytes.
      if (sent) client_.SendTailNow();
      return false;
    }
    const LONGLONG target = PacingTarget(unit.originalDts);
    const int track = unit.track;
    // Each unit waits for its own time: sent first and waited for after, every
    // unit left at the time of the unit before it, up to an audio frame early.
    if (!flushing_) WaitTime(target, track);
    SendSample(unit);
    if (!client_.IsConnected() && !m_hReconnecting.Wait(0) && ReconnectionsLeft() && MarkReconnecting()) {
      return false;
    }
  }
  return false;
}

// Sets m_hReconnecting unless Close has deactivated the sink: under the sink
// lock, as Close deactivates it, so the event is never left set on a closed
// sink (which would then count as open). True when it was set.
bool CRTMPSink::MarkReconnecting() {
  COwnedLockGuard guard(sink_lock_);
  if (!active_) return false;
  orvaDbgLog(TRACE, 1, L"CRTMPSink::Interleave Setting event m_hReconnecting (in while loop)");
  m_hReconnecting.Set();
  ReleaseHeldProducers();
  return true;
}

// How long the multiplex thread waits for the data event after a pass. Every
// change that can let a pass send (data, a track's end or switch, a flush, the
// sink's closing) sets the event, so whether the queues are empty or a unit
// waits for its partner track, the thread sleeps until the next statistics
// point. While the connection needs the pass, it looks again after a short wait.
DWORD CRTMPSink::DataWaitMs() {
  if (m_hReconnecting.Wait(0) || forced_reconnect_ || !client_.IsConnected()) return kDataWaitMs;
  COwnedLockGuard guard(sink_lock_);
  if (!inited_) return kDataWaitMs;
  if (tunables_.notifyStatisticsTime <= 0 || !clock_.IsRunning()) return static_cast<DWORD>(kLongestWaitMs);
  const LONGLONG untilStatistics = meter_.LastTime() + tunables_.notifyStatisticsTime - clock_.GetTime();
  return static_cast<DWORD>(std::clamp<LONGLONG>(untilStatistics, kDataWaitMs, kLongestWaitMs));
}

// Under the sink lock: drops the unit `at` of the first track while the
// stream waits to resume; the next one.
std::deque<BS::MediaPacket*>::iterator CRTMPSink::DropWaitingUnit(std::deque<BS::MediaPacket*>& queue,
                                                                  std::deque<BS::MediaPacket*>::iterator at) {
  BS::MediaPacket* unit = *at;
  orvaDbgLogA(TRACE, 3, "CRTMPSink::Interleave: Config lookup - Dropping packet time: %lld  size: %d  track: %s",
              unit->dts, unit->size, KindName(tracks_[0]->kind));
  if (unit->dts != BS::kNoTime) last_dropped_before_configuration_ = unit->dts;
  BS::FreeMediaPacket(unit);
  return queue.erase(at);
}

// Under the sink lock, with the first track's configuration unit at the front
// of its queue: the time the stream resumes at, none while a unit it needs
// has yet to come. Both tracks start together: the configuration unit's own
// time when the second track holds units from then on, else the first sync
// point after it from which the second track does (the units between are
// dropped; the second track's units before it were lost with the connection,
// and the encoders' delay brings the first track's units late).
std::optional<LONGLONG> CRTMPSink::ResumeTime(std::deque<BS::MediaPacket*>& queue) {
  const LONGLONG configuration = queue.front()->dts;
  if (tracks_.size() < 2 || tracks_[1]->ended || configuration == BS::kNoTime) return configuration;
  std::optional<LONGLONG> second;
  for (const BS::MediaPacket* unit : tracks_[1]->queue) {
    if (unit->marker != 0 || unit->dts == BS::kNoTime) continue;
    second = unit->dts;
    break;
  }
  if (!second) return std::nullopt;
  if (configuration + kResumeToleranceMs >= *second) return configuration;
  for (auto at = std::next(queue.begin()); at != queue.end();) {
    const BS::MediaPacket& unit = **at;
    if (unit.frame_type == BS::kFrameSync && unit.dts != BS::kNoTime && unit.dts + kResumeToleranceMs >= *second) {
      return unit.dts;
    }
    at = DropWaitingUnit(queue, at);
  }
  return std::nullopt;
}

// After a reconnection: drops the units of track 0 up to its first
// configuration unit and resumes where both tracks can start (ResumeTime);
// of track 1 it keeps the newest configuration unit and what follows the
// last unit of track 0 dropped. False while the stream cannot resume yet.
bool CRTMPSink::WaitForConfiguration() {
  COwnedLockGuard guard(sink_lock_);
  if (!waiting_for_configuration_) return true;
  if (tracks_.size() == 1 || tracks_.size() == 2) {
    std::deque<BS::MediaPacket*>& first = tracks_[0]->queue;
    while (!first.empty() && first.front()->marker == 0) DropWaitingUnit(first, first.begin());
    if (const std::optional<LONGLONG> resume = first.empty() ? std::nullopt : ResumeTime(first)) {
      waiting_for_configuration_ = false;
      if (time_shift_ == BS::kNoTime) {
        time_shift_ = *resume;
        orvaDbgLog(TRACE, 1, L"CRTMPSink::Interleave: Config lookup - new time shift %lld", time_shift_);
      }
    }
    ReleaseProducerIfRoom(*tracks_[0]);
  }
  if (tracks_.size() > 1) {
    if (waiting_for_configuration_) {
      KeepNewestConfiguration(*tracks_[1]);
      ReleaseProducerIfRoom(*tracks_[1]);
      return false;
    }
    DropUnitsBefore(*tracks_[1], time_shift_);
    ReleaseProducerIfRoom(*tracks_[1]);
  }
  if (waiting_for_configuration_) return false;
  if (time_shift_ == 0) std::this_thread::yield();
  return true;
}

// Under the sink lock: the newest configuration unit first, then the units
// after the last dropped unit of the first track (none dropped yet: all).
void CRTMPSink::KeepNewestConfiguration(RTMPSinkTrack& track) {
  BS::MediaPacket* newest = nullptr;
  std::deque<BS::MediaPacket*> kept;
  for (BS::MediaPacket* unit : track.queue) {
    if (unit->marker != 0) {
      BS::FreeMediaPacket(newest);
      newest = unit;
      continue;
    }
    if (last_dropped_before_configuration_ == BS::kNoTime || unit->dts == BS::kNoTime ||
        unit->dts >= last_dropped_before_configuration_) {
      kept.push_back(unit);
      continue;
    }
    orvaDbgLogA(TRACE, 3, "CRTMPSink::Interleave: Config lookup2 - Dropping packet time: %lld  size: %d  track: %s",
                unit->dts, unit->size, KindName(track.kind));
    BS::FreeMediaPacket(unit);
  }
  track.queue.clear();
  if (newest != nullptr) track.queue.push_back(newest);
  track.queue.insert(track.queue.end(), kept.begin(), kept.end());
}

// Under the sink lock. Once the stream resumes at `resumeDts`, the second
// track's frames from before that point would go out with times before the
// stream's new start; its configuration unit stays.
void CRTMPSink::DropUnitsBefore(RTMPSinkTrack& track, LONGLONG resumeDts) {
  if (resumeDts == BS::kNoTime) return;
  for (auto it = track.queue.begin(); it != track.queue.end();) {
    if ((*it)->marker != 0 || (*it)->dts == BS::kNoTime || (*it)->dts >= resumeDts) {
      ++it;
      continue;
    }
    BS::FreeMediaPacket(*it);
    it = track.queue.erase(it);
  }
}

// Under the sink lock: the next unit to send, taken off its queue with its
// times shifted; none while the tracks are not ready.
CRTMPSink::Take CRTMPSink::TakeNextUnit(Unit* unit, bool onCaller) {
  COwnedLockGuard guard(sink_lock_);
  std::vector<TrackHead> heads;
  for (const RTMPSinkTrack* track : tracks_) {
    (track->kind == BS::kTrackVideo ? statistics_.buffered_video_packets : statistics_.buffered_audio_packets) =
        static_cast<LONG>(track->queue.size());
    const bool hasData = !track->queue.empty();
    heads.push_back({track->active, track->ended, hasData, hasData ? track->queue.front()->dts : 0,
                     hasData ? BS::kNoTime : track->NextDtsBound()});
  }
  if (!TracksReady(heads)) return Take::kNone;
  const int index = ChooseTrack(heads);
  if (index < 0) return Take::kNone;
  RTMPSinkTrack& track = *tracks_[index];
  if (onCaller) {
    const LONGLONG target = PacingTargetLocked(track.queue.front()->dts);
    if (target != BS::kNoTime && target > clock_.GetTime() + kCallerEarlyMs) return Take::kLeft;
    if (!client_.CanQueueWithoutWaiting(track.queue.front()->size)) return Take::kLeft;
  }
  BS::MediaPacket* packet = track.queue.front();
  track.queue.pop_front();
  ReleaseProducerIfRoom(track);
  unit->packet = packet;
  unit->track = index;
  unit->kind = track.kind;
  unit->originalDts = packet->dts;

  if (time_shift_ == BS::kNoTime && packet->dts != BS::kNoTime) {
    time_shift_ = packet->dts;
    orvaDbgLog(TRACE, 1, L"CRTMPSink::Interleave Setting NEW TIME_SHIFT: %lld  track: %d", time_shift_, index);
  }
  // RTMP cannot carry a time before 0. When the first unit of a publication
  // lies before 0 (an audio encoder's priming, decode times ahead of
  // presentation), the whole stream moves up by that much; any later unit
  // before 0 goes out at 0.
  if (time_shift_ == 0 && first_time_ == BS::kNoTime && packet->dts != BS::kNoTime && packet->dts < 0 &&
      settings_.absoluteTimestamps == 0) {
    time_shift_ = packet->dts;
    orvaDbgLog(TRACE, 1, L"CRTMPSink::Interleave Setting NEW TIME_SHIFT: %lld  track: %d", time_shift_, index);
  }
  if (first_time_ == BS::kNoTime) SetFirstTime(index);
  unit->firstTime = first_time_;
  if (time_shift_ != BS::kNoTime && settings_.absoluteTimestamps == 0) {
    if (packet->dts != BS::kNoTime) packet->dts = std::max<LONGLONG>(0, packet->dts - time_shift_);
    if (packet->pts != BS::kNoTime) packet->pts = std::max<LONGLONG>(0, packet->pts - time_shift_);
  }
  ++(track.kind == BS::kTrackVideo ? video_units_sent_ : audio_units_sent_);
  return Take::kTaken;
}

// Under the sink lock.
void CRTMPSink::SetFirstTime(int track) {
  const LONGLONG now = clock_.GetTime();
  if (settings_.absoluteTimestamps != 0 && m_iRefUTCTimeInit != BS::kNoTime) {
    first_time_ = now - m_iRefUTCTimeInit;
    orvaDbgLog(TRACE, 1,
               L"CRTMPSink::Interleave Setting NEW FIRST_TIME: %lld track: %d timeNow: %lld m_iRefUTCTimeInit: %lld",
               first_time_, track, now, m_iRefUTCTimeInit);
    m_iRefUTCTimeInit = BS::kNoTime;
    return;
  }
  first_time_ = now;
  orvaDbgLog(TRACE, 1, L"CRTMPSink::Interleave Setting NEW FIRST_TIME: %lld track: %d", first_time_, track);
}

// The clock time at which a unit of decode time `dts` (before the shift) is due.
LONGLONG CRTMPSink::PacingTarget(LONGLONG dts) {
  COwnedLockGuard guard(sink_lock_);
  return PacingTargetLocked(dts);
}

// Under the sink lock. Decode times count from the first unit's, or from 0
// when the first lies before 0 (decode times ahead of presentation, an
// encoder's priming): the units before 0 go at once, where holding every
// later unit back by as much only delayed the stream (a live source delivers
// each unit at its decode time). The timestamps still start at 0.
LONGLONG CRTMPSink::PacingTargetLocked(LONGLONG dts) const {
  if (dts == BS::kNoTime || time_shift_ == BS::kNoTime || first_time_ == BS::kNoTime) return BS::kNoTime;
  return first_time_ + dts - std::max<LONGLONG>(time_shift_, 0);
}

// On the streaming thread whose unit became a queue's head: sends, in order,
// what is due now, so a unit that arrives at its time leaves at once without
// waking the multiplex thread. Anything else (a unit to wait for, a send
// that would wait for the network, a lost or replaced connection, a flush)
// is left to the multiplex thread: false then, and the caller sets the data
// event. Never waits: the pass lock is only tried, and a pass that holds it
// looks at the queues again anyway.
bool CRTMPSink::SendDueUnits() {
  if (!pass_lock_.TryLock()) return false;
  bool handled = CanSendOnCaller();
  bool sent = false;
  while (handled && inited_) {
    Unit unit;
    const Take taken = TakeNextUnit(&unit, true);
    if (taken != Take::kTaken) {
      handled = taken == Take::kNone;
      break;
    }
    SendStatisticsIfDue();
    SendSample(unit);
    sent = true;
    handled = client_.IsConnected() && !forced_reconnect_;
  }
  if (sent) client_.SendTailNow();
  pass_lock_.Unlock();
  return handled;
}

// Under the pass lock: the connection is up and nothing but sending is to do.
bool CRTMPSink::CanSendOnCaller() {
  if (!active_ || !inited_ || flushing_ || forced_reconnect_ || !client_.IsConnected() || m_hReconnecting.Wait(0)) {
    return false;
  }
  COwnedLockGuard guard(sink_lock_);
  return !waiting_for_configuration_;
}

void CRTMPSink::SendSample(Unit& unit) {
  BS::MediaPacket* packet = unit.packet;
  if (packet->dts == BS::kNoTime && packet->marker == 0) {
    orvaDbgLog(TRACE, 3, L"CRTMPSink:: Skip the sample because it's obsolete real_time %lld, dts %lld",
               unit.originalDts, packet->dts);
    BS::FreeMediaPacket(packet);
    return;
  }
  if (packet->dts == BS::kNoTime) {
    // A configuration unit whose time a reset cleared goes out at the last sent time.
    packet->dts = last_sent_dts_;
    packet->pts = last_sent_dts_;
  }
  if (client_.IsConnected()) {
    if (!client_.IsMetadataSent()) SendMetadata();
    orvaDbgLogA(TRACE, 7,
                "CRTMPSink::SendSample - size: %d  send dts: %lf  orig dts: %lld  firsttime: %lld  timer: %lf  track: %s",
                packet->size, packet->dts / 1000.0, unit.originalDts, unit.firstTime, clock_.GetTime() / 1000.0,
                KindName(unit.kind));
    last_sent_dts_ = packet->dts;
    client_.SendQueued(packet, kChunkStreamMedia, unit.kind == BS::kTrackVideo ? kRtmpVideo : kRtmpAudio,
                       client_.GetStreamId(), false);
  }
  if (clock_.GetTime() >= kSendTimeoutWatchMs && client_.IsSendTimedOut()) forced_reconnect_ = true;
  BS::FreeMediaPacket(packet);
}

// The stream metadata, before the first sample of a connection, from the
// formats the parsers found.
void CRTMPSink::SendMetadata() {
  BS::TrackFormat video;
  BS::TrackFormat audio;
  {
    COwnedLockGuard guard(sink_lock_);
    for (RTMPSinkTrack* track : tracks_) {
      BS::TrackFormat parsed;
      track->parser->GetTrackFormat(&parsed);
      if (track->kind == BS::kTrackVideo) {
        if (parsed.video.mpeg2_profile != 0) settings_.videoFormat.video.mpeg2_profile = parsed.video.mpeg2_profile;
        if (parsed.video.mpeg2_level != 0) settings_.videoFormat.video.mpeg2_level = parsed.video.mpeg2_level;
      } else {
        RefreshAudioFormat(parsed);
      }
    }
    video = settings_.videoFormat;
    audio = settings_.audioFormat;
  }
  client_.SendTrackMetadata(video, audio, false, true);
}

// Under the sink lock: the AAC configuration (and with it the audio object
// type the metadata announces) as the parser read it from the stream, when
// the pin's format had none.
void CRTMPSink::RefreshAudioFormat(const BS::TrackFormat& parsed) {
  BS::TrackFormat& audio = settings_.audioFormat;
  if (parsed.codec_private_size < 2 || (parsed.codec_private[0] >> 3) == 0 || audio.codec_private_size >= 2) return;
  audio.codec_private[0] = parsed.codec_private[0];
  audio.codec_private[1] = parsed.codec_private[1];
  audio.codec_private_size = 2;
  if (audio.audio.sample_rate == 0) audio.audio.sample_rate = parsed.audio.sample_rate;
  if (audio.audio.channels == 0) audio.audio.channels = parsed.audio.channels;
}

// Waits until the clock reaches `target`, a unit due earlier arrives on the
// track, the clock stops or the sink closes or flushes. All but the first
// come with the data event, which ends the wait early for another look.
void CRTMPSink::WaitTime(LONGLONG target, int track) {
  bool earlier = false;
  bool reached = false;
  for (bool firstTurn = true;; firstTurn = false) {
    {
      COwnedLockGuard guard(sink_lock_);
      const RTMPSinkTrack* found = TrackAt(track);
      // A head without a pacing target (kNoTime) is never earlier.
      if (found != nullptr && !found->queue.empty()) earlier = PacingTargetLocked(found->queue.front()->dts) < target;
    }
    const LONGLONG now = clock_.GetTime();
    if (firstTurn) {
      orvaDbgLog(TIMING, 7, L"WaitTime: Track %d \t\t Target time %lld \t\t Current time %lld, ", track, target, now);
      if (target != BS::kNoTime && now > target) {
        orvaDbgLog(TIMING, 7, L"WaitTime: warning: the input time is less than the current time!");
      }
    }
    reached = now >= target;
    if (!clock_.IsRunning() || reached || target == BS::kNoTime || earlier || !inited_ || flushing_) break;
    data_event_.Wait(static_cast<DWORD>(std::min(target - now, kLongestWaitMs)));
  }
  orvaDbgLog(TIMING, 7, L"WaitTime: break wait=%s, new_dts_arrived=%s", reached ? L"True" : L"False",
             earlier ? L"True" : L"False");
}

void CRTMPSink::SendStatisticsIfDue() {
  if (tunables_.notifyStatisticsTime <= 0 || !clock_.IsRunning()) return;
  COwnedLockGuard guard(sink_lock_);
  const LONGLONG now = clock_.GetTime();
  if (now - meter_.LastTime() >= tunables_.notifyStatisticsTime) SendStatistics(now);
}

bool CRTMPSink::Flush(bool drain, bool reset) {
  int queued = 0;
  {
    COwnedLockGuard guard(sink_lock_);
    flushing_ = true;
    for (RTMPSinkTrack* track : tracks_) {
      QueueParsedUnits(*track, true);
      queued += static_cast<int>(track->queue.size());
    }
  }
  data_event_.Set();
  if (drain) {
    Interleave();
    queued = 0;
  }
  if (reset) {
    ClearNonConfigData();
    queued = 0;
  }
  return queued < 10;
}

// Gives every queued unit up to the first one that has no time already the
// time none: the multiplex thread then sends only the configuration units.
void CRTMPSink::ClearNonConfigData() {
  COwnedLockGuard guard(sink_lock_);
  for (int index = 0; index < static_cast<int>(tracks_.size()); ++index) {
    int removed = 0;
    for (BS::MediaPacket* unit : tracks_[index]->queue) {
      if (unit->dts == BS::kNoTime) break;
      orvaDbgLog(TRACE, 7, L"CRTMPSink::ClearNonConfigData track %d setting dts %lld", index, unit->dts);
      unit->dts = BS::kNoTime;
      unit->pts = BS::kNoTime;
      ++removed;
    }
    orvaDbgLog(TRACE, 3, L"CRTMPSink::Removed %d frames for track %d", removed, index);
  }
}
