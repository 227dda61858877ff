/*
 * Runs a DirectShow splitter around one input pin and one output pin per track. Connecting the
 * input, or enough pushed data, builds the outputs, and leaving the stopped state starts a demux
 * thread that runs one segment after another. Packets go from that thread through
 * DeliverTrackPacket into the queues of the output pins. A seek stores the new positions, starts a
 * flush, hands the thread a command and ends the flush once it has replied. The filter lock is
 * taken before the pin-map lock, and the pin-map lock before the pending-types lock.
 */
#include "core/plugins/splitters/framework/base_splitter_filter.h"

#include <algorithm>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "strmbase/evcode.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"

namespace {

constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                       AM_SEEKING_CanGetDuration;

// Queue limits of the demux thread (MayQueueMore).
constexpr std::size_t kLowPackets = 3;
constexpr std::int64_t kLowBytes = 34133;
constexpr std::size_t kRefillPackets = 6666;
// The refill marks are two thirds of the full marks. The gap to the low marks keeps the delivery
// priority from flipping back and forth.
constexpr std::int64_t kRefillBytes = 13981013;
constexpr std::size_t kFullPackets = 10000;
// The full marks apply to the sum over the active outputs, not to a single queue.
constexpr std::int64_t kFullBytes = 20971520;

// The new position of one SetPositions argument.
LONGLONG NewPosition(const LONGLONG* value, DWORD flags, LONGLONG current, LONGLONG base) {
  // A null argument keeps the current value. Relative positions count from the value being
  // changed, incremental ones from base. For the stop position base is the new start, so a start
  // of 5 s with an incremental stop of 10 s ends at 15 s.
  if (!value) return current;
  switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning: return *value;
    case AM_SEEKING_RelativePositioning: return current + *value;
    case AM_SEEKING_IncrementalPositioning: return base + *value;
    default: return current;
  }
}

}  // namespace

CBaseSplitterFilter::CBaseSplitterFilter(LPCWSTR name, IUnknown* outer, HRESULT* result, REFCLSID clsid)
    : CBaseFilter(name, outer, &filterLock_, clsid) {
  // Set before the input pin is created, so that a failure the pin reports is not overwritten.
  if (result) *result = S_OK;
  inputPin_ = std::make_unique<CBaseSplitterInputPin>(L"Input", this, &filterLock_, result);
}

CBaseSplitterFilter::~CBaseSplitterFilter() {
  // The thread uses the pins, so it has to be told to exit before they are destroyed.
  demux_.Exit(kCmdExit);
  // Pins go before the bags and locks they use.
  outputs_.clear();
  retired_.clear();
  inputPin_.reset();
}

HRESULT CBaseSplitterFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (iid == IID_IAMOpenProgress) return GetInterface(static_cast<IAMOpenProgress*>(this), object);
  if (iid == IID_IAMMediaContent) return GetInterface(static_cast<IAMMediaContent*>(this), object);
  if (iid == IID_IAMExtendedSeeking) return GetInterface(static_cast<IAMExtendedSeeking*>(this), object);
  if (iid == IID_IBufferInfo) return GetInterface(static_cast<IBufferInfo*>(this), object);
  if (iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), object);
  if (iid == IID_IPropertyBag2)
    return GetInterface(static_cast<IPropertyBag2*>(static_cast<IDSMPropertyBag*>(this)), object);
  if (iid == IID_IDSMPropertyBag) return GetInterface(static_cast<IDSMPropertyBag*>(this), object);
  if (iid == IID_IKeyFrameInfo) return GetInterface(static_cast<IKeyFrameInfo*>(this), object);
  if (iid == IID_IDSMResourceBag) return GetInterface(static_cast<IDSMResourceBag*>(this), object);
  if (iid == IID_IDSMChapterBag) return GetInterface(static_cast<IDSMChapterBag*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

// Pins.

// Pin enumeration takes the pin-map lock alone (every change of the output
// list holds it): a downstream filter that enumerates this filter's pins
// under its own lock, while this filter connects to it under the filter
// lock, must not take the two filter locks in the other order.
int CBaseSplitterFilter::GetPinCount() {
  std::lock_guard mapLock(pinMapLock_);
  return static_cast<int>(outputs_.size()) + 1;
}

// Outputs come first and the input pin takes the last index, so the input's index moves as tracks
// are added. The pointer is returned without an added reference.
CBasePin* CBaseSplitterFilter::GetPin(int n) {
  std::lock_guard mapLock(pinMapLock_);
  if (n >= 0 && n < static_cast<int>(outputs_.size())) return outputs_[n].get();
  if (n == static_cast<int>(outputs_.size())) return inputPin_.get();
  return nullptr;
}

CBaseSplitterOutputPin* CBaseSplitterFilter::FindTrackPin(DWORD track) {
  std::lock_guard lock(pinMapLock_);
  const auto found = pinMap_.find(track);
  return found == pinMap_.end() ? nullptr : found->second;
}

DWORD CBaseSplitterFilter::FindPinTrack(CBaseSplitterOutputPin* pin) {
  std::lock_guard lock(pinMapLock_);
  for (const auto& [track, mapped] : pinMap_) {
    if (mapped == pin) return track;
  }
  // Reached for a pin that is not mapped, including one that was retired.
  return kNoTrack;
}

// Takes ownership of the pin: outputs_ holds it, while the map has a plain pointer to it. Adding a
// pin for a track that is already mapped redirects the track, and the earlier pin stays in
// outputs_.
HRESULT CBaseSplitterFilter::AddTrackPin(DWORD track, CBaseSplitterOutputPin* pin) {
  if (!pin) return E_INVALIDARG;
  {
    std::lock_guard lock(pinMapLock_);
    pinMap_[track] = pin;
    ++pinMapGeneration_;
    outputs_.emplace_back(pin);
  }
  IncrementPinVersion();
  return S_OK;
}

// Renumbers a pin's track, for instance when a stream continues under another number. A new type
// is not sent at once but waits in pendingTypes_ until DeliverTrackPacket attaches it to the next
// packet of the new track.
HRESULT CBaseSplitterFilter::MoveTrackPin(DWORD oldTrack, DWORD newTrack, const CMediaType* type) {
  std::lock_guard lock(pinMapLock_);
  const auto found = pinMap_.find(oldTrack);
  if (found == pinMap_.end()) return E_FAIL;
  CBaseSplitterOutputPin* pin = found->second;
  // Asked before anything changes, so a refusal leaves the map and the pending types as they were.
  if (type && pin->IsConnected() && pin->GetConnected()->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  pinMap_.erase(found);
  pinMap_[newTrack] = pin;
  ++pinMapGeneration_;
  if (type) {
    std::lock_guard typesLock(pendingTypesLock_);
    pendingTypes_[newTrack] = *type;
  }
  return S_OK;
}

// Clears out the tracks and metadata of the previous input. The removed pins are kept in retired_
// until the next call or the destructor, so pointers to them don't dangle at once.
HRESULT CBaseSplitterFilter::RetireOutputs() {
  duration_ = 0;
  CAutoLock lock(&filterLock_);
  // The demux thread works with plain pin pointers, so the outputs can't be replaced while it
  // exists.
  if (demux_.ThreadExists()) return VFW_E_NOT_STOPPED;
  retired_.clear();
  std::vector<std::unique_ptr<CBaseSplitterOutputPin>> outputs;
  {
    std::lock_guard mapLock(pinMapLock_);
    // The list is swapped out under the map lock and disconnected after its release. Downstream
    // filters can therefore enumerate the pins during Disconnect without waiting for this lock.
    outputs.swap(outputs_);
    pinMap_.clear();
    ++pinMapGeneration_;
    std::lock_guard typesLock(pendingTypesLock_);
    pendingTypes_.clear();
  }
  for (auto& pin : outputs) {
    if (IPin* connected = pin->GetConnected()) {
      connected->Disconnect();
      pin->Disconnect();
    }
    retired_.push_back(std::move(pin));
  }
  // Moving the pins out leaves null entries behind, so the vector still shows whether there were
  // any.
  if (!outputs.empty()) IncrementPinVersion();
  RemoveAllProperties();
  RemoveResources(0);
  RemoveAllChapters();
  return S_OK;
}

// In pull mode the outputs are built right here, because the reader can already reach the data. In
// push mode nothing has arrived yet, so this only clears the old outputs and TryBuildPushedOutputs
// does the rest later.
HRESULT CBaseSplitterFilter::OnPinConnected(CBaseSplitterInputPin* pin) {
  if (!pin) return E_POINTER;
  CComPtr<IAsyncReader> reader;
  HRESULT hr = pin->GetReader(&reader);
  if (FAILED(hr)) return hr;
  hr = RetireOutputs();
  if (SUCCEEDED(hr) && !pin->IsPushMode()) hr = BuildOutputs(reader);
  SortChapters();
  return FAILED(hr) ? hr : S_OK;
}

bool CBaseSplitterFilter::HasOutputs() {
  std::lock_guard lock(pinMapLock_);
  return !outputs_.empty();
}

// Does nothing once outputs exist, so it can be called again as data arrives. Too little data for
// a track is no error: the call returns without pins and a later one tries again. After success
// the graph is told that its pins have changed.
void CBaseSplitterFilter::TryBuildPushedOutputs(CBaseSplitterInputPin* pin) {
  if (!pin->IsPushMode() || HasOutputs()) return;
  CComPtr<IAsyncReader> reader;
  {
    // Built on the upstream thread while the demux thread may be preparing: one at a time.
    std::lock_guard lock(prepareLock_);
    if (FAILED(pin->GetReader(&reader)) || FAILED(BuildOutputs(reader))) return;
  }
  if (!HasOutputs()) return;
  pin->SetOutputsBuilt();
  NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
}

// State changes.

HRESULT CBaseSplitterFilter::Pause() {
  CAutoLock lock(&filterLock_);
  // Read before the base class changes the state. Pausing from running must not start a second
  // thread.
  const bool wasStopped = m_State == State_Stopped;
  const HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr) || !wasStopped) return hr;
  // The thread keeps the filter alive until it ends, also when it has to be abandoned.
  AddRef();
  const auto body = [this] {
    DemuxThread();
    Release();
  };
  // A command ends the thread's waits for the end of a flush and for room in the queues.
  const auto wake = [this] {
    endOfFlush_.Wake();
    queueSignal_.Notify();
  };
  if (!demux_.Create(body, wake)) {
    // The thread body will not run, so the reference taken for it is given back here.
    Release();
  }
  return hr;
}

HRESULT CBaseSplitterFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&filterLock_);
  return CBaseFilter::Run(start);
}

// Starts the flush before the thread is asked to exit, so that a delivery in progress can give up
// and the thread gets to see the command. The flush ends only after that, when the thread no
// longer queues packets.
HRESULT CBaseSplitterFilter::Stop() {
  CAutoLock lock(&filterLock_);
  flushing_ = true;
  std::vector<CBaseSplitterOutputPin*> outputs;
  {
    std::lock_guard mapLock(pinMapLock_);
    // Copied so that the flush calls run without the map lock, which the demux thread needs for
    // FindTrackPin and could be waiting for.
    for (auto& pin : outputs_) outputs.push_back(pin.get());
  }
  for (CBaseSplitterOutputPin* pin : outputs) pin->DeliverBeginFlush();
  demux_.Exit(kCmdExit);
  EndFlushOutputs();
  return CBaseFilter::Stop();
}

void CBaseSplitterFilter::BeginFlushOutputs() {
  flushing_ = true;
  // Closed before the pins start to flush. RunSegment waits on this event and so cannot send a new
  // segment into the flush.
  endOfFlush_.Reset();
  std::lock_guard lock(pinMapLock_);
  for (auto& pin : outputs_) pin->DeliverBeginFlush();
}

// Reverses BeginFlushOutputs: the pins leave the flush first, then the event lets the demux thread
// go on. Opening the event earlier would let new packets run into pins that still flush.
void CBaseSplitterFilter::EndFlushOutputs() {
  {
    std::lock_guard lock(pinMapLock_);
    for (auto& pin : outputs_) pin->DeliverEndFlush();
  }
  flushing_ = false;
  endOfFlush_.Set();
}

// The demux thread.

BOOL CBaseSplitterFilter::CheckRequest(DWORD* command) { return demux_.CheckRequest(command); }

// The lock keeps this apart from TryBuildPushedOutputs, which may be building on the upstream
// thread.
bool CBaseSplitterFilter::PrepareThread() {
  std::lock_guard lock(prepareLock_);
  return inputPin_->IsConnected() && PrepareDemux();
}

// The first segment starts on its own, without a command to answer. After each segment the thread
// waits for a command, and a seek leads into the next one. Exit is answered here, while a seek is
// answered within RunSegment.
void CBaseSplitterFilter::DemuxThread() {
  if (!PrepareThread()) {
    // If preparation fails, the thread stays to answer commands until it is told to exit.
    // Otherwise a seek would wait for a reply that never comes.
    for (;;) {
      const DWORD command = demux_.GetRequest();
      demux_.Reply(0);
      if (command == kCmdExit) return;
    }
  }
  endOfFlush_.Set();
  flushing_ = false;
  bool serving = false;
  for (;;) {
    DWORD command = serving ? kCmdSeek : kCmdExit;
    RunSegment(serving ? &command : nullptr);
    command = demux_.GetRequest();
    if (command == kCmdExit) {
      demux_.Reply(0);
      return;
    }
    serving = true;
  }
}

// Plays one segment: take the stored positions, seek, announce the segment on the connected
// outputs, demultiplex and queue the end of stream. A null command means that nobody is waiting
// for a reply.
void CBaseSplitterFilter::RunSegment(DWORD* command) {
  deliveryPriority_ = 0;
  demux_.SetPriority(THREAD_PRIORITY_NORMAL);
  start_ = newStart_.load();
  stop_ = newStop_.load();
  SeekDemux(start_);
  // The reply must come before the wait below. SetPositions blocks in CallWorker until then and
  // ends the flush only afterwards, so the opposite order would leave both threads waiting for
  // each other. It comes after SeekDemux, so the positions have been taken over by the time the
  // caller goes on.
  if (command) demux_.Reply(0);
  // The flush that came with the seek ends first (or another command comes).
  endOfFlush_.Wait([this] { return demux_.CheckRequest(nullptr); });

  std::vector<CBaseSplitterOutputPin*> outputs;
  {
    std::lock_guard lock(pinMapLock_);
    for (auto& pin : outputs_) outputs.push_back(pin.get());
  }
  activeOutputs_.clear();
  const bool pulled = inputPin_ && !inputPin_->IsPushMode();
  for (CBaseSplitterOutputPin* pin : outputs) {
    // Another flush has begun, so the remaining pins are not given a segment that is already
    // outdated.
    if (flushing_) break;
    if (!pin->IsConnected()) continue;
    activeOutputs_.push_back(pin);
    // Delivery is batched for pulled input. Pushed input is passed on without batching.
    pin->SetBatchedDelivery(pulled);
    pin->DeliverNewSegment(start_, stop_, rate_);
    orvaDbgLog(TRACE, 6, "Delivering new segment: %I64d / %I64d", start_.load(), stop_.load());
  }
  do {
    // Cleared before each pass, so the first packet of each track after a restart is marked as a
    // discontinuity again.
    discontinuitySent_.clear();
  } while (!RunDemux());
  for (CBaseSplitterOutputPin* pin : activeOutputs_) {
    // A waiting command means that the segment was cut short by a seek or an exit, which must not
    // look like the end of the stream.
    if (demux_.CheckRequest(nullptr)) break;
    pin->EnqueueEndOfStream();
  }
}

// Routes a packet to its track's pin and takes ownership of it. S_FALSE means that the packet was
// dropped because its track has no connected, active output. The demultiplexer can carry on after
// that.
HRESULT CBaseSplitterFilter::DeliverTrackPacket(std::unique_ptr<Packet> packet) {
  if (!packet) return E_POINTER;
  const DWORD track = packet->track;
  CBaseSplitterOutputPin* pin = FindTrackPin(track);
  const auto active = std::find(activeOutputs_.begin(), activeOutputs_.end(), pin);
  if (!pin || !pin->IsConnected() || active == activeOutputs_.end()) return S_FALSE;

  if (packet->start != kNoPacketTime) {
    // current_ keeps the position in the stream, while the packet's times become relative to the
    // segment. With a segment start of 50 s, a packet at 52 s sets current_ to 52 s and is
    // delivered at 2 s.
    current_ = packet->start;
    packet->start -= start_;
    packet->stop -= start_;
  }
  {
    std::lock_guard lock(pendingTypesLock_);
    const auto pending = pendingTypes_.find(track);
    if (pending != pendingTypes_.end()) {
      // The type change travels with one packet and is then forgotten, so the format switches
      // exactly at that packet and is not announced twice.
      packet->mediaType = std::make_unique<CMediaType>(pending->second);
      pendingTypes_.erase(pending);
    }
  }
  if (!discontinuitySent_.contains(track)) packet->discontinuity = TRUE;
  // Saved now because the packet is moved away in the next statement.
  const bool discontinuity = packet->discontinuity;
  const HRESULT hr = pin->EnqueuePacket(std::move(packet));
  if (hr != S_OK) {
    // An output that refuses a packet is left out for the rest of the segment. The others
    // continue, and the refusal is reported only when no active output remains.
    activeOutputs_.erase(active);
    return activeOutputs_.empty() ? hr : S_OK;
  }
  // Noted only after the packet was queued, so a refused packet does not use up the track's
  // discontinuity mark.
  if (discontinuity) discontinuitySent_.insert(track);
  return S_OK;
}

void CBaseSplitterFilter::SetDeliveryPriorities(int priority) {
  std::lock_guard lock(pinMapLock_);
  for (auto& pin : outputs_) pin->SetDeliveryPriority(priority);
}

// Decides whether the demux thread may read on. One dry output is enough for a yes, even if the
// others are over the limits, because its packets may lie further ahead in the stream. Sparse
// tracks are not asked, since their queues are often empty and would keep the answer at yes.
bool CBaseSplitterFilter::MayQueueMore() {
  for (CBaseSplitterOutputPin* pin : activeOutputs_) {
    if (pin->IsSparseTrack()) continue;
    const CPacketFifo::Status status = pin->QueueStatus();
    if (status.count >= kDryPackets && status.bytes >= kDryBytes) continue;
    // This output runs dry: its delivery yields to the demultiplexer.
    if (deliveryPriority_ != -1 && (status.count < kLowPackets || status.bytes < kLowBytes)) {
      SetDeliveryPriorities(THREAD_PRIORITY_BELOW_NORMAL);
      deliveryPriority_ = -1;
    }
    return true;
  }
  std::size_t packets = 0;
  std::int64_t bytes = 0;
  for (CBaseSplitterOutputPin* pin : activeOutputs_) {
    const CPacketFifo::Status status = pin->QueueStatus();
    packets += status.count;
    bytes += status.bytes;
  }
  // No output is dry here. Normal priority returns once the queues are well filled, and
  // deliveryPriority_ avoids setting the same priority again and again.
  if (deliveryPriority_ != 0 && (packets > kRefillPackets || bytes > kRefillBytes)) {
    SetDeliveryPriorities(THREAD_PRIORITY_NORMAL);
    deliveryPriority_ = 0;
  }
  // Both limits must hold: 9000 packets with 21000000 bytes stop the reading although the packet
  // count is below 10000.
  return packets < kFullPackets && bytes < kFullBytes;
}

void CBaseSplitterFilter::ReleaseDeliveryBatches() {
  for (CBaseSplitterOutputPin* pin : activeOutputs_) pin->ReleaseDeliveryBatch();
}

// Seeking.

void CBaseSplitterFilter::LogSeek(SeekStep step, bool) {
  if (step == SeekStep::kEnter) orvaDbgLog(TRACE, 7, "SetPositions:+");
  if (step == SeekStep::kLeave) orvaDbgLog(TRACE, 7, "SetPositions:-");
}

// Carries out a seek from the filter or one of its pins. It first sorts out calls without a
// position, seeks to where the filter already is and repeats of one seek. The filter lock is held
// throughout, so seeks run one after another and Stop cannot step in between.
HRESULT CBaseSplitterFilter::SetPositions(IUnknown* requester, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                          DWORD stopFlags) {
  CAutoLock lock(&filterLock_);
  const bool fromPin = requester != static_cast<IMediaSeeking*>(this);
  const auto leave = [&](SeekStep why) {
    LogSeek(why, fromPin);
    LogSeek(SeekStep::kLeave, fromPin);
    return S_OK;
  };
  LogSeek(SeekStep::kEnter, fromPin);
  const bool positioned = (current && (currentFlags & AM_SEEKING_PositioningBitsMask)) ||
                          (stop && (stopFlags & AM_SEEKING_PositioningBitsMask));
  if (!positioned) return leave(SeekStep::kNoPosition);
  const LONGLONG newCurrent = NewPosition(current, currentFlags, current_, current_);
  const LONGLONG newStop = NewPosition(stop, stopFlags, stop_, newCurrent);
  if (newCurrent == current_ && newStop == stop_) return leave(SeekStep::kAtCurrent);
  // Example: pin A seeks to 60 s, then pin B passes on the same request. B is recorded and returns
  // without a second flush. If A or B asks for 60 s once more, it counts as a new seek and is
  // carried out.
  if (newCurrent == lastSeekStart_ && newStop == lastSeekStop_) {
    // The same seek forwarded by another pin or the filter is done once; the same requester seeks again.
    if (std::find(seekRequesters_.begin(), seekRequesters_.end(), requester) == seekRequesters_.end()) {
      seekRequesters_.push_back(requester);
      return leave(SeekStep::kRepeated);
    }
  }
  lastSeekStart_ = newCurrent;
  lastSeekStop_ = newStop;
  seekRequesters_.assign(1, requester);
  orvaDbgLog(TRACE, 5, "SetPositions: Before executing seek command to %I64d", newCurrent);
  current_ = newCurrent;
  // Stored before the worker is called, because RunSegment loads both values when it handles the
  // command.
  newStart_ = newCurrent;
  newStop_ = newStop;
  if (demux_.ThreadExists()) {
    // The order is fixed: the flush frees a demux thread that is blocked on delivery, CallWorker
    // waits until it has taken the new positions, and then the flush may end.
    BeginFlushOutputs();
    demux_.CallWorker(kCmdSeek);
    EndFlushOutputs();
    orvaDbgLog(TRACE, 5, "SetPositions: After executing seek command");
  } else {
    // The positions are not lost: the first segment after the next Pause starts from them.
    orvaDbgLog(ERROR, 0, "SetPositions: Filter thread not running!");
  }
  LogSeek(SeekStep::kLeave, fromPin);
  return S_OK;
}

HRESULT CBaseSplitterFilter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  return SetPositions(static_cast<IMediaSeeking*>(this), current, currentFlags, stop, stopFlags);
}

HRESULT CBaseSplitterFilter::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = kSeekingCapabilities;
  return S_OK;
}

HRESULT CBaseSplitterFilter::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  // S_OK means that all the requested capabilities are there, S_FALSE that some are and E_FAIL
  // that none is. The caller's mask is not changed.
  const DWORD asked = *capabilities;
  if (asked == 0) return S_OK;
  const DWORD offered = asked & kSeekingCapabilities;
  if (offered == 0) return E_FAIL;
  return offered == asked ? S_OK : S_FALSE;
}

HRESULT CBaseSplitterFilter::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CBaseSplitterFilter::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }

HRESULT CBaseSplitterFilter::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CBaseSplitterFilter::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

HRESULT CBaseSplitterFilter::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CBaseSplitterFilter::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  *duration = duration_;
  return S_OK;
}

HRESULT CBaseSplitterFilter::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }

HRESULT CBaseSplitterFilter::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT CBaseSplitterFilter::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) { return E_NOTIMPL; }

HRESULT CBaseSplitterFilter::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) *current = current_;
  if (stop) *stop = stop_;
  return S_OK;
}

HRESULT CBaseSplitterFilter::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  return GetDuration(latest);
}

HRESULT CBaseSplitterFilter::SetRate(double rate) {
  // Written as a negation so that NaN is refused along with zero and negative rates. An accepted
  // rate reaches the outputs with the next segment that RunSegment announces.
  if (!(rate > 0)) return E_INVALIDARG;
  rate_ = rate;
  return S_OK;
}

HRESULT CBaseSplitterFilter::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = rate_;
  return S_OK;
}

HRESULT CBaseSplitterFilter::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// Automation and content.

HRESULT CBaseSplitterFilter::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT CBaseSplitterFilter::get_ExSeekCapabilities(LONG* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = AM_EXSEEK_CANSEEK | (GetChapterCount() > 0 ? AM_EXSEEK_MARKERSEEK : 0);
  return S_OK;
}

HRESULT CBaseSplitterFilter::get_MarkerCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(GetChapterCount());
  return S_OK;
}

// Markers are chapters counted from 1, whereas the chapter functions count from 0. The position
// comes from the last delivered packet or the last seek.
HRESULT CBaseSplitterFilter::get_CurrentMarker(LONG* marker) {
  if (!marker) return E_POINTER;
  REFERENCE_TIME time = current_;
  const LONG index = FindChapter(&time, nullptr);
  if (index < 0) return E_FAIL;
  *marker = index + 1;
  return S_OK;
}

HRESULT CBaseSplitterFilter::GetMarkerTime(LONG marker, double* seconds) {
  if (!seconds) return E_POINTER;
  REFERENCE_TIME time = 0;
  // The test for marker < 1 comes first, since marker 0 would turn into a huge unsigned index.
  // Chapter times are in 100 ns units, so 25000000 becomes 2.5 seconds.
  if (marker < 1 || FAILED(GetChapter(static_cast<DWORD>(marker - 1), &time, nullptr))) return E_FAIL;
  *seconds = static_cast<double>(time) / 10000000;
  return S_OK;
}

HRESULT CBaseSplitterFilter::GetMarkerName(LONG marker, BSTR* name) {
  if (!name) return E_POINTER;
  if (marker < 1) return E_INVALIDARG;
  return GetChapter(static_cast<DWORD>(marker - 1), nullptr, name);
}

HRESULT CBaseSplitterFilter::put_PlaybackSpeed(double) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::get_PlaybackSpeed(double*) { return E_NOTIMPL; }

HRESULT CBaseSplitterFilter::PropertyText(LPCWSTR key, BSTR* text) {
  if (!text) return E_POINTER;
  return GetPropertyText(key, text);
}

HRESULT CBaseSplitterFilter::get_AuthorName(BSTR* text) { return PropertyText(L"AUTH", text); }
HRESULT CBaseSplitterFilter::get_Title(BSTR* text) { return PropertyText(L"TITL", text); }
HRESULT CBaseSplitterFilter::get_Rating(BSTR* text) { return PropertyText(L"RTNG", text); }
HRESULT CBaseSplitterFilter::get_Description(BSTR* text) { return PropertyText(L"DESC", text); }
HRESULT CBaseSplitterFilter::get_Copyright(BSTR* text) { return PropertyText(L"CPYR", text); }
HRESULT CBaseSplitterFilter::get_BaseURL(BSTR*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::get_LogoURL(BSTR*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::get_LogoIconURL(BSTR*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::get_WatermarkURL(BSTR*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::get_MoreInfoURL(BSTR*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::get_MoreInfoBannerImage(BSTR*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::get_MoreInfoBannerURL(BSTR*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::get_MoreInfoText(BSTR*) { return E_NOTIMPL; }

HRESULT CBaseSplitterFilter::CountKeyFrames(UINT*) { return E_NOTIMPL; }
HRESULT CBaseSplitterFilter::ListKeyFrames(const GUID*, REFERENCE_TIME*, UINT*) { return E_NOTIMPL; }

// Reports loading as complete at all times, 100 of 100.
HRESULT CBaseSplitterFilter::QueryProgress(LONGLONG* total, LONGLONG* current) {
  if (!total || !current) return E_POINTER;
  *total = 100;
  *current = 100;
  return S_OK;
}

HRESULT CBaseSplitterFilter::AbortOperation() { return S_OK; }

int CBaseSplitterFilter::GetQueueCount() {
  CAutoLock lock(&filterLock_);
  std::lock_guard mapLock(pinMapLock_);
  return static_cast<int>(outputs_.size());
}

// The figures are filled in for an unconnected output as well, and S_FALSE tells the caller about
// it. The index follows outputs_, so it matches GetPin for the outputs.
HRESULT CBaseSplitterFilter::GetQueueStatus(int index, int* packets, int* bytes) {
  CAutoLock lock(&filterLock_);
  std::lock_guard mapLock(pinMapLock_);
  if (index < 0 || index >= static_cast<int>(outputs_.size())) return E_INVALIDARG;
  CBaseSplitterOutputPin* pin = outputs_[index].get();
  const CPacketFifo::Status status = pin->QueueStatus();
  if (packets) *packets = static_cast<int>(status.count);
  if (bytes) *bytes = static_cast<int>(status.bytes);
  return pin->IsConnected() ? S_OK : S_FALSE;
}
