/*
 * Delivers one track of the splitter downstream on a thread of its own. EnqueuePacket waits for
 * room and fills the queue; DeliveryThread empties it, and SendPacket turns each packet into a
 * media sample, by swapping buffers where the pin's own allocator is in use and by copying
 * otherwise. The two sides share deliveryResult_: anything but S_OK there makes the queue refuse
 * packets and the thread drop them. A flush must run as DeliverBeginFlush, then DeliverEndFlush,
 * with endOfFlush_ holding the thread back in between. Seeking calls are passed on to the filter.
 */
#include "core/plugins/splitters/framework/splitter_output_pin.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/framework/base_splitter_filter.h"
#include "core/plugins/splitters/framework/splitter_file_ex.h"
#include "strmbase/graph_walk.h"
#include "winbase/hresult.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace {

// The downstream filter that takes the one-space text filler.
constexpr CLSID kTextFillerRenderer = com::GuidLiteral("{48025243-2D39-11CE-875D-00608CB78066}");
// The stream type that needs at least two buffers.
constexpr GUID kTwoBufferSubtype = com::GuidLiteral("{CDDCA2D5-6D75-4F98-840E-737BEDD5C63B}");
constexpr GUID kTwoBufferFormat = com::GuidLiteral("{6BDDFA7E-9F22-46A9-AB5E-884EFF294D9F}");
constexpr DWORD kExitCommand = 0;
constexpr REFERENCE_TIME kOneSecond = 10000000;
constexpr DWORD kDownstreamStateTimeoutMs = 1000;

// The pin connected to the filter's first output pin; null when there is none.
CComPtr<IPin> NextDownstreamPin(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK;) {
    CComPtr<IPin> held;
    // Next returned the pin with a reference; attaching it gives that back on every way out of the
    // loop body.
    held.Attach(pin);
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    CComPtr<IPin> connected;
    pin->ConnectedTo(&connected);
    // Only the first output pin counts. If it is unconnected this is null, which ends the caller's
    // walk.
    return connected;
  }
  return nullptr;
}

}  // namespace

CBaseSplitterOutputPin::CBaseSplitterOutputPin(std::vector<CMediaType> mediaTypes, LPCWSTR name,
                                               CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* result,
                                               int buffers)
    : CBaseOutputPin(L"CBaseSplitterOutputPin", filter, lock, result, name),
      splitter_(filter),
      mediaTypes_(std::move(mediaTypes)),
      buffers_(std::max(buffers, 1)) {}

CBaseSplitterOutputPin::~CBaseSplitterOutputPin() = default;

HRESULT CBaseSplitterOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), object);
  // IPropertyBag2 is reached as the base of IDSMPropertyBag, hence the cast in two steps.
  if (iid == IID_IPropertyBag2)
    return GetInterface(static_cast<IPropertyBag2*>(static_cast<IDSMPropertyBag*>(this)), object);
  if (iid == IID_IDSMPropertyBag) return GetInterface(static_cast<IDSMPropertyBag*>(this), object);
  if (iid == IID_IBitRateInfo) return GetInterface(static_cast<IBitRateInfo*>(this), object);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

// Media types and buffers.

HRESULT CBaseSplitterOutputPin::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  // The list can change while the graph runs: AdvertiseOnly rewrites it from the delivery thread,
  // so each access takes this lock.
  std::lock_guard lock(mediaTypeLock_);
  for (const CMediaType& offered : mediaTypes_) {
    if (offered == *type) return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT CBaseSplitterOutputPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  std::lock_guard lock(mediaTypeLock_);
  // Running off the end is a success code, by which an enumeration ends normally; a negative
  // position is an error.
  if (position >= static_cast<int>(mediaTypes_.size())) return VFW_S_NO_MORE_ITEMS;
  *type = mediaTypes_[position];
  return S_OK;
}

// After a format change within the stream, only the new type is offered and accepted. The raised
// version tells existing type enumerators that their list is out of date.
void CBaseSplitterOutputPin::AdvertiseOnly(const CMediaType& type) {
  std::lock_guard lock(mediaTypeLock_);
  mediaTypes_.assign(1, type);
  IncrementTypeVersion();
}

// Goes by the connected type. Such tracks may go a long time without a packet, so they are not
// delivered in batches, and a nearly empty queue is not taken as a sign that they run dry.
bool CBaseSplitterOutputPin::IsSparseTrack() {
  const GUID& major = m_mt.majortype;
  const GUID& subtype = m_mt.subtype;
  return major == MEDIATYPE_Text || major == MEDIATYPE_ScriptCommand || major == MEDIATYPE_Subtitle ||
         subtype == MEDIASUBTYPE_DVD_SUBPICTURE || subtype == MEDIASUBTYPE_CVD_SUBPICTURE ||
         subtype == MEDIASUBTYPE_SVCD_SUBPICTURE;
}

HRESULT CBaseSplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = buffers_;
  if (m_mt.subtype == kTwoBufferSubtype && m_mt.formattype == kTwoBufferFormat) {
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
  }
  // A type without a fixed sample size reports 0, which becomes a one byte buffer here. FillSample
  // has the buffers enlarged when a real payload does not fit.
  request->cbBuffer = std::max<LONG>(static_cast<LONG>(m_mt.GetSampleSize()), 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // Only the size is checked; an allocator that grants another number of buffers is accepted.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// Offers the pin's own packet allocator first and falls back to the base class's negotiation if
// downstream does not take it. A set packetAllocator_ is what later lets FillSample swap buffers
// instead of copying.
HRESULT CBaseSplitterOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  *allocator = nullptr;
  packetAllocator_ = nullptr;
  ALLOCATOR_PROPERTIES request{};
  pin->GetAllocatorRequirements(&request);
  // The requirements call may fail and leave the request all zero, but an alignment of 0 is not
  // valid.
  if (request.cbAlign == 0) request.cbAlign = 1;
  HRESULT hr = S_OK;
  auto* own = new CPacketSampleAllocator(&hr);
  // Held from the start, so that a refused allocator is released before the fallback runs.
  CComPtr<IMemAllocator> held(static_cast<IMemAllocator*>(own));
  if (SUCCEEDED(hr) && SUCCEEDED(DecideBufferSize(held, &request)) && SUCCEEDED(pin->NotifyAllocator(held, FALSE))) {
    packetAllocator_ = own;
    *allocator = held.Detach();
    return S_OK;
  }
  return CBaseOutputPin::DecideAllocator(pin, allocator);
}

HRESULT CBaseSplitterOutputPin::BreakConnect() {
  packetAllocator_ = nullptr;
  return CBaseOutputPin::BreakConnect();
}

HRESULT CBaseSplitterOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                                  DWORD flags) {
  if (!m_pAllocator) return E_NOINTERFACE;
  return CBaseOutputPin::GetDeliveryBuffer(sample, start, end, flags);
}

HRESULT CBaseSplitterOutputPin::Deliver(IMediaSample* sample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(sample);
}

// Takes over the reference in *sample, which is null again on every failure. With 4 buffers it
// holds the given sample and fetches the other 3, so GetBuffer blocks until downstream has
// returned them.
HRESULT CBaseSplitterOutputPin::GrowBuffers(std::size_t payload, IMediaSample** sample) {
  ALLOCATOR_PROPERTIES properties{};
  HRESULT hr = m_pAllocator->GetProperties(&properties);
  if (FAILED(hr)) return hr;
  {
    // Every buffer is taken back (downstream returns what it holds) before the
    // allocator is recommitted; downstream keeps what it queued.
    std::vector<CComPtr<IMediaSample>> held;
    held.emplace_back().Attach(*sample);
    *sample = nullptr;
    for (LONG i = 1; i < properties.cBuffers; ++i) {
      IMediaSample* other = nullptr;
      hr = m_pAllocator->GetBuffer(&other, nullptr, nullptr, 0);
      if (FAILED(hr)) return hr;
      held.emplace_back().Attach(other);
      // A flush makes the payload worthless, so the wait is given up; S_FALSE passes up through
      // SendPacket as the delivery's result.
      if (flushing_) return S_FALSE;
    }
  }
  // Half as much again is asked for, so that slightly larger packets do not force another round: a
  // payload of 100000 bytes gives buffers of 150000.
  properties.cbBuffer = static_cast<LONG>(payload * 3 / 2);
  ALLOCATOR_PROPERTIES actual{};
  if (FAILED(hr = m_pAllocator->Decommit()) || FAILED(hr = m_pAllocator->SetProperties(&properties, &actual)) ||
      FAILED(hr = m_pAllocator->Commit())) {
    return hr;
  }
  return GetDeliveryBuffer(sample, nullptr, nullptr, 0);
}

// State.

HRESULT CBaseSplitterOutputPin::Active() {
  CAutoLock lock(m_pLock);
  if (IsConnected() && !worker_.ThreadExists()) {
    deliveryResult_ = S_OK;
    flushing_ = false;
    flushedDuringDelivery_ = false;
    // Must be set before the thread starts, because the thread waits on it after each delivery and
    // would otherwise hang after the first packet.
    endOfFlush_.Set();
    // The thread holds the filter (through this pin) until it ends, also when abandoned.
    AddRef();
    const auto body = [this] {
      DeliveryThread();
      Release();
    };
    // The thread may be asleep on the queue or on the end of a flush, so a command has to wake
    // both.
    const auto wake = [this] {
      queue_.Wake();
      endOfFlush_.Wake();
    };
    // No thread means nobody runs the body's Release, so the reference is given back here.
    if (!worker_.Create(body, wake)) Release();
  }
  return CBaseOutputPin::Active();
}

HRESULT CBaseSplitterOutputPin::Inactive() {
  CAutoLock lock(m_pLock);
  // The thread is told to end before the base class decommits the allocator it takes samples from.
  worker_.Exit(kExitCommand);
  return CBaseOutputPin::Inactive();
}

// The result is stored before the signal, so that an EnqueuePacket woken by it sees the new value
// and stops waiting.
void CBaseSplitterOutputPin::SetDeliveryResult(HRESULT result) {
  deliveryResult_ = result;
  splitter_->NotifyQueueChange();
}

void CBaseSplitterOutputPin::DeliveryThread() {
  const auto commandPending = [this] { return worker_.CheckRequest(); };
  for (;;) {
    queue_.WaitForBatch(commandPending);
    // Any command ends the thread; its value is not looked at. The reply frees the caller that
    // sent it.
    if (commandPending()) {
      worker_.Reply(0);
      return;
    }
    std::unique_ptr<Packet> entry;
    while (!commandPending() && queue_.Remove(&entry)) {
      // Asked for each packet taken, also for those dropped below, since both make room in the
      // queue.
      AnswerRoomRequest();
      if (deliveryResult_ != S_OK) {
        entry.reset();  // dropped undelivered after a failure or during a flush
        continue;
      }
      flushedDuringDelivery_ = false;
      // A null entry is the end of stream mark that EnqueueEndOfStream queued.
      const HRESULT hr = entry ? SendPacket(std::move(entry)) : DeliverEndOfStream();
      // No delivery starts while a flush is in progress.
      endOfFlush_.Wait(commandPending);
      // A result from a delivery cut short by a flush is out of date. If Receive returned S_FALSE
      // because of the flush, storing it after DeliverEndFlush has set S_OK would block the stream
      // that follows.
      if (hr != S_OK && !flushedDuringDelivery_) {
        SetDeliveryResult(hr);
        break;
      }
    }
  }
}

void CBaseSplitterOutputPin::SetBatchedDelivery(bool batched) {
  if (batched && !IsSparseTrack()) {
    queue_.SetWakeBatch(kDeliveryBatch, kDeliveryBatchBytes);
  } else {
    // One packet is enough to wake the thread, so a lone subtitle is not held back until a batch
    // fills up.
    queue_.SetWakeBatch(1, 1);
  }
}

void CBaseSplitterOutputPin::AnswerRoomRequest() {
  const std::uint64_t request = splitter_->RoomRequest();
  if (request == 0) return;
  const CPacketFifo::Status status = queue_.GetStatus();
  if (request != markedRequest_) {
    markedRequest_ = request;
    // The mark is set once for each request, from the packets queued when it is first seen: with
    // 300 queued it is 200, and room is given once 200 or fewer remain.
    roomMark_ = status.count * 2 / 3;
  }
  // A queue this short could leave its decoder without data, so it gives room at once without
  // waiting for the mark.
  const bool dry = !IsSparseTrack() && (status.count < kDryPackets || status.bytes < kDryBytes);
  if (dry || status.count <= roomMark_) splitter_->GiveRoom(request);
}

// Delivery.

void CBaseSplitterOutputPin::MeasureBitRate(const Packet& packet) {
  windowBytes_ += static_cast<std::int64_t>(packet.data.size());
  if (packet.start == kNoPacketTime) return;
  if (bitRateReference_ == kNoPacketTime) {
    bitRateReference_ = packet.start;
    // The first timed packet only starts the clock; its bytes belong to no measured span.
    windowBytes_ = 0;
    return;
  }
  const REFERENCE_TIME elapsed = packet.start - bitRateReference_;
  if (elapsed <= kOneSecond) return;
  recentBitRate_ = static_cast<DWORD>(windowBytes_ * 8 / (static_cast<double>(elapsed) / kOneSecond));
  totalBytes_ += windowBytes_;
  totalTime_ += elapsed;
  averageBitRate_ = static_cast<DWORD>(totalBytes_ * 8 / (static_cast<double>(totalTime_) / kOneSecond));
  bitRateReference_ = packet.start;
  windowBytes_ = 0;
}

HRESULT CBaseSplitterOutputPin::SendPacket(std::unique_ptr<Packet> packet) {
  // Read now, because FillSample may swap the packet's data for another buffer.
  const std::size_t payload = packet->data.size();
  if (payload == 0) return S_OK;
  if (payload > kMaxPacketBytes) {
    orvaDbgLog(ERROR, 0, "Deliver: Track %d packet of %I64u bytes dropped", packet->track,
               static_cast<std::uint64_t>(payload));
    // Reported as success, so that one oversized packet does not stop the track.
    return S_OK;
  }
  MeasureBitRate(*packet);
  const bool timed = packet->start != kNoPacketTime;
  REFERENCE_TIME start = packet->start;
  REFERENCE_TIME stop = packet->stop;
  const double rate = splitter_->PlaybackRate();
  if (timed && rate != 1.0) {
    // At rate 2.0 a start of 20000000 becomes 10000000, so the sample is due after one second
    // instead of two. The bit rate above is measured on the unscaled times.
    start = static_cast<REFERENCE_TIME>(start / rate);
    stop = static_cast<REFERENCE_TIME>(stop / rate);
  }

  CComPtr<IMediaSample> sample;
  HRESULT hr = FillSample(packet.get(), sample);
  if (hr != S_OK) return hr;
  if (packet->mediaType) {
    sample->SetMediaType(packet->mediaType.get());
    // A new format breaks with what went before, so the sample is marked even if the packet was
    // not.
    packet->discontinuity = TRUE;
    AdvertiseOnly(*packet->mediaType);
  }
  if (timed) {
    sample->SetTime(&start, &stop);
  } else {
    // Samples are reused, so times left by an earlier packet have to be cleared, not just left
    // unset.
    sample->SetTime(nullptr, nullptr);
  }
  sample->SetMediaTime(nullptr, nullptr);
  sample->SetDiscontinuity(packet->discontinuity);
  sample->SetSyncPoint(packet->syncPoint);
  // A negative start lies before the segment begins: such a sample is for decoding, not for
  // showing.
  sample->SetPreroll(timed && start < 0);
  const DWORD level = (timed || packet->discontinuity) ? 7 : 9;
  orvaDbgLogTrace(level, "Deliver: Track  %d  %I64d  %d  %d", packet->track, start, static_cast<int>(payload),
                  packet->discontinuity);
  // Holds either the copied payload or the buffer the sample had before the swap; both can be used
  // again. Given back before Deliver, which may block for long.
  splitter_->PacketBuffers().Give(std::move(packet->data));
  return Deliver(sample);
}

HRESULT CBaseSplitterOutputPin::FillSample(Packet* packet, CComPtr<IMediaSample>& sample) {
  const std::size_t payload = packet->data.size();
  // The swap needs spare capacity behind the payload; a packet without it is copied, even when the
  // pin's own allocator is in use.
  if (packetAllocator_ && packet->data.capacity() >= payload + kPayloadReadPadding) {
    CPacketSample* taken = nullptr;
    const HRESULT hr = packetAllocator_->GetPacketSample(&taken);
    if (hr != S_OK) return hr;
    sample.Attach(taken);
    packet->data = taken->Exchange(std::move(packet->data));
    return taken->SetActualDataLength(static_cast<LONG>(payload));
  }
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (hr != S_OK) return hr;
  if (static_cast<std::size_t>(sample->GetSize()) < payload) {
    // GrowBuffers takes over the reference, so the smart pointer must let go first; it then
    // attaches the larger sample, or null after a failure.
    IMediaSample* grown = sample.Detach();
    hr = GrowBuffers(payload, &grown);
    sample.Attach(grown);
    if (hr != S_OK) return hr;
    if (static_cast<std::size_t>(sample->GetSize()) < payload) return E_OUTOFMEMORY;
  }
  BYTE* buffer = nullptr;
  if (FAILED(hr = sample->GetPointer(&buffer))) return hr;
  std::memcpy(buffer, packet->data.data(), payload);
  return sample->SetActualDataLength(static_cast<LONG>(payload));
}

HRESULT CBaseSplitterOutputPin::EnqueuePacket(std::unique_ptr<Packet> packet) {
  if (!worker_.ThreadExists()) return S_FALSE;
  CWakeSignal& signal = splitter_->QueueSignal();
  // Both limits are tested before the packet is added, so a single packet may carry the queue past
  // kMaxQueueBytes.
  const auto roomy = [this] { return splitter_->MayQueueMore() && queue_.Bytes() <= kMaxQueueBytes; };
  bool requested = false;
  const auto cancel = [&] {
    if (requested) splitter_->CancelRoomRequest();
  };
  for (;;) {
    // Read before the conditions are tested: a change that comes between the test and the wait has
    // then already moved the generation on and is not slept through.
    const std::uint64_t seen = signal.Generation();
    if (deliveryResult_ != S_OK || roomy()) break;
    // Asked before the queues are read again: a packet taken after that answers it.
    splitter_->RequestRoom();
    requested = true;
    if (deliveryResult_ != S_OK || roomy()) break;
    // No delivery thread may sleep on a partial batch while this thread waits.
    splitter_->ReleaseDeliveryBatches();
    // Room given, a failure, a flush or a command changes the signal.
    if (splitter_->CheckRequest(nullptr)) {
      cancel();
      return S_FALSE;
    }
    signal.WaitChange(seen);
  }
  cancel();
  // The loop also ends on a failure or a flush. The packet is then not queued, and the caller gets
  // that result: S_FALSE during a flush.
  const HRESULT result = deliveryResult_;
  if (result != S_OK) return result;
  queue_.Add(std::move(packet));
  return S_OK;
}

HRESULT CBaseSplitterOutputPin::EnqueueEndOfStream() {
  const std::string name = Name() ? winbase::ToNarrow(Name()) : std::string();
  if (name.empty()) {
    orvaDbgLog(TRACE, 1, "OutputPin: - Signalling EndOfStream");
  } else {
    orvaDbgLog(TRACE, 1, "OutputPin: %s - Signalling EndOfStream", name.c_str());
  }
  // The mark goes through the same queue as the packets, so it is delivered after those queued
  // before it. It does not wait for room.
  queue_.Add(nullptr);
  return S_OK;
}

HRESULT CBaseSplitterOutputPin::DeliverBeginFlush() {
  // Reset first, so that a delivery which ends from here on waits for the end of the flush before
  // its result is judged.
  endOfFlush_.Reset();
  flushedDuringDelivery_ = false;
  flushing_ = true;
  // Comes before the clear: a waiting EnqueuePacket gives up, and new packets are refused instead
  // of landing in the emptied queue.
  SetDeliveryResult(S_FALSE);
  queue_.Clear();
  if (!IsConnected()) return S_OK;
  CComPtr<IBaseFilter> downstream;
  PIN_INFO info{};
  if (SUCCEEDED(GetConnected()->QueryPinInfo(&info))) downstream.Attach(info.pFilter);
  FILTER_STATE state = State_Running;
  if (downstream && SUCCEEDED(downstream->GetState(kDownstreamStateTimeoutMs, &state)) && state == State_Stopped) {
    // Set again when downstream did not take the flush, which tells DeliverEndFlush to send no
    // EndFlush either.
    endOfFlush_.Set();
    return VFW_E_WRONG_STATE;
  }
  const HRESULT hr = GetConnected()->BeginFlush();
  if (hr != S_OK) endOfFlush_.Set();
  return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverEndFlush() {
  HRESULT hr = S_OK;
  if (!endOfFlush_.IsSet() && IsConnected()) hr = GetConnected()->EndFlush();
  deliveryResult_ = S_OK;
  flushing_ = false;
  // Must be in place before endOfFlush_ is set, since the delivery thread reads it as soon as its
  // wait ends.
  flushedDuringDelivery_ = true;
  endOfFlush_.Set();
  splitter_->NotifyQueueChange();
  return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Times may jump with a new segment, so measuring starts afresh; the totals behind the average
  // are kept.
  bitRateReference_ = kNoPacketTime;
  if (flushing_ || !worker_.ThreadExists()) return S_FALSE;
  const HRESULT hr = CBaseOutputPin::DeliverNewSegment(start, stop, rate);
  if (FAILED(hr)) return hr;
  SendTextFiller();
  return S_OK;
}

void CBaseSplitterOutputPin::SendTextFiller() {
  // Follow the graph downstream: the connected pin's filter, its first output
  // pin's connection, and so on; each filter is held while it is looked at.
  CComPtr<IPin> pin = GetConnected();
  while (pin) {
    CComPtr<IBaseFilter> filter;
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return;
    filter.Attach(info.pFilter);
    if (GetFilterClassId(filter) == kTextFillerRenderer) {
      auto packet = std::make_unique<Packet>();
      packet->track = kNoTrack;
      // Lies just before the segment's start, so at normal rate SendPacket marks it as preroll.
      // The data is a space and a terminating zero.
      packet->start = -1;
      packet->stop = 0;
      packet->data = {0x20, 0x00};
      EnqueuePacket(std::move(packet));
      return;
    }
    pin = NextDownstreamPin(filter);
  }
}

HRESULT CBaseSplitterOutputPin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

// IMediaSeeking: the filter's.

namespace {

// The filter has a SetPositions of its own with one more parameter; the cast selects the
// interface's methods.
IMediaSeeking* FilterSeeking(CBaseSplitterFilter* filter) { return static_cast<IMediaSeeking*>(filter); }

}  // namespace

// Position, duration and rate belong to the whole filter, so this and the calls below give the
// same answer through whichever output pin they come.
HRESULT CBaseSplitterOutputPin::GetCapabilities(DWORD* capabilities) {
  return FilterSeeking(splitter_)->GetCapabilities(capabilities);
}
HRESULT CBaseSplitterOutputPin::CheckCapabilities(DWORD* capabilities) {
  return FilterSeeking(splitter_)->CheckCapabilities(capabilities);
}
HRESULT CBaseSplitterOutputPin::IsFormatSupported(const GUID* format) {
  return FilterSeeking(splitter_)->IsFormatSupported(format);
}
HRESULT CBaseSplitterOutputPin::QueryPreferredFormat(GUID* format) {
  return FilterSeeking(splitter_)->QueryPreferredFormat(format);
}
HRESULT CBaseSplitterOutputPin::GetTimeFormat(GUID* format) { return FilterSeeking(splitter_)->GetTimeFormat(format); }
HRESULT CBaseSplitterOutputPin::IsUsingTimeFormat(const GUID* format) {
  return FilterSeeking(splitter_)->IsUsingTimeFormat(format);
}
HRESULT CBaseSplitterOutputPin::SetTimeFormat(const GUID* format) {
  return FilterSeeking(splitter_)->SetTimeFormat(format);
}
HRESULT CBaseSplitterOutputPin::GetDuration(LONGLONG* duration) {
  return FilterSeeking(splitter_)->GetDuration(duration);
}
HRESULT CBaseSplitterOutputPin::GetStopPosition(LONGLONG* stop) {
  return FilterSeeking(splitter_)->GetStopPosition(stop);
}
HRESULT CBaseSplitterOutputPin::GetCurrentPosition(LONGLONG* current) {
  return FilterSeeking(splitter_)->GetCurrentPosition(current);
}
HRESULT CBaseSplitterOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                  const GUID* sourceFormat) {
  return FilterSeeking(splitter_)->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
}
HRESULT CBaseSplitterOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  // Unlike the other calls this one names the pin it came through, so that the filter can tell
  // requests from different pins apart.
  return splitter_->SetPositions(static_cast<IMediaSeeking*>(this), current, currentFlags, stop, stopFlags);
}
HRESULT CBaseSplitterOutputPin::GetPositions(LONGLONG* current, LONGLONG* stop) {
  return FilterSeeking(splitter_)->GetPositions(current, stop);
}
HRESULT CBaseSplitterOutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return FilterSeeking(splitter_)->GetAvailable(earliest, latest);
}
HRESULT CBaseSplitterOutputPin::SetRate(double rate) { return FilterSeeking(splitter_)->SetRate(rate); }
HRESULT CBaseSplitterOutputPin::GetRate(double* rate) { return FilterSeeking(splitter_)->GetRate(rate); }
HRESULT CBaseSplitterOutputPin::GetPreroll(LONGLONG* preroll) { return FilterSeeking(splitter_)->GetPreroll(preroll); }
