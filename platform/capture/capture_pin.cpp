/*
 * Offers the device's formats, negotiates buffers and delivers samples from a worker thread.
 * Connecting settles the media type and DecideBufferSize the buffer size; OnThreadCreate starts
 * the device with both, DoBufferProcessingLoop pulls samples through ReadSample, and
 * OnThreadDestroy stops the device. The chosen format, the offsets and the start and stop times
 * are shared between callers and the worker under settingsLock_, which is taken after the state
 * lock where both are needed.
 */
#include "capture/capture_pin.h"

#include <cstring>

#include "strmbase/evcode.h"
#include "strmbase/reftime.h"
#include "winbase/waitable.h"

namespace capture {
namespace {

// These counts apply when SuggestAllocatorProperties gave no positive one.
constexpr LONG kVideoBuffers = 4;
constexpr LONG kAudioBuffers = 8;

}  // namespace

CCapturePin::CCapturePin(CCaptureFilter* filter, HRESULT* result)
    : CSourceStream(L"Capture pin", result, filter, L"Capture"), capture_(filter) {}

HRESULT CCapturePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
  if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
  // IAMPushSource derives from IAMLatency, so one pointer serves both.
  if (iid == IID_IAMPushSource || iid == IID_IAMLatency) return GetInterface(static_cast<IAMPushSource*>(this), object);
  if (iid == IID_IAMStreamControl) return GetInterface(static_cast<IAMStreamControl*>(this), object);
  if (iid == IID_IAMBufferNegotiation) return GetInterface(static_cast<IAMBufferNegotiation*>(this), object);
  return CSourceStream::NonDelegatingQueryInterface(iid, object);
}

// IKsPropertySet

HRESULT CCapturePin::Set(REFGUID propertySet, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
  // Nothing can be set; the code tells a caller whether the set or only the property is
  // unsupported.
  return propertySet == AMPROPSETID_Pin ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
}

HRESULT CCapturePin::Get(REFGUID propertySet, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataBytes,
                         DWORD* returnedBytes) {
  if (propertySet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (!data && !returnedBytes) return E_POINTER;
  // Written before the size check below, so a caller with a null or too small buffer still learns
  // the size it needs.
  if (returnedBytes) *returnedBytes = sizeof(GUID);
  if (!data) return S_OK;
  if (dataBytes < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  return S_OK;
}

HRESULT CCapturePin::QuerySupported(REFGUID propertySet, DWORD id, DWORD* support) {
  if (propertySet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// IAMStreamConfig

CMediaType CCapturePin::CurrentFormat() {
  // The state lock keeps the connection from changing between the test and the copy of m_mt. The
  // connected type wins over the chosen one, and the first capability is the fallback, so the
  // device must offer at least one.
  CAutoLock lock(m_pFilter->pStateLock());
  if (IsConnected()) return m_mt;
  if (const std::optional<CMediaType> chosen = ChosenFormat()) return *chosen;
  return capture_->DeviceStream().Capabilities().front().type;
}

// Returns a copy, so callers can use it after the settings lock is released.
std::optional<CMediaType> CCapturePin::ChosenFormat() {
  std::lock_guard guard(settingsLock_);
  return setFormat_;
}

// Stores the format first and then reconnects if a different type is in use. A failed reconnection
// puts the former choice back, so a refused format leaves no trace in the setting.
HRESULT CCapturePin::SetFormat(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (!IsOffered(capture_->DeviceStream().Capabilities(), *type)) return VFW_E_INVALIDMEDIATYPE;
  CAutoLock lock(m_pFilter->pStateLock());
  if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
  // Holds the new format until the swap and the former one after it, ready for the rollback.
  std::optional<CMediaType> previous = CMediaType(*type);
  {
    std::lock_guard guard(settingsLock_);
    setFormat_.swap(previous);
  }
  // Without a connection the stored choice is enough, and an unchanged type needs no new one.
  if (!IsConnected() || CMediaType(*type) == m_mt) return S_OK;
  // The settings lock is free here because a reconnection asks this pin for its types again, and
  // CheckMediaType and GetMediaType take that lock to read the new choice.
  const HRESULT hr = m_pFilter->ReconnectPin(this, type);
  if (SUCCEEDED(hr)) return hr;
  std::lock_guard guard(settingsLock_);
  setFormat_ = previous;
  return hr;
}

HRESULT CCapturePin::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  // The caller receives its own allocated copy and must free it.
  const CMediaType current = CurrentFormat();
  *type = CreateMediaType(&current);
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(capture_->DeviceStream().Capabilities().size());
  *size = capture_->DeviceStream().IsVideo() ? sizeof(VIDEO_STREAM_CONFIG_CAPS) : sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (!type || !caps) return E_POINTER;
  *type = nullptr;
  const auto& capabilities = capture_->DeviceStream().Capabilities();
  // An index past the end is S_FALSE rather than an error, which lets callers enumerate until they
  // see it.
  if (index < 0 || index >= static_cast<int>(capabilities.size())) return S_FALSE;
  const Capability& capability = capabilities[index];
  *type = CreateMediaType(&capability.type);
  if (!*type) return E_OUTOFMEMORY;
  // caps is untyped, so the caller's buffer must have the size GetNumberOfCapabilities reported
  // for this kind of stream.
  if (capture_->DeviceStream().IsVideo()) {
    std::memcpy(caps, &capability.video, sizeof(capability.video));
  } else {
    std::memcpy(caps, &capability.audio, sizeof(capability.audio));
  }
  return S_OK;
}

// IAMPushSource

HRESULT CCapturePin::GetLatency(REFERENCE_TIME* latency) {
  if (!latency) return E_POINTER;
  // The latency is the duration of one sample. For audio, 3528 bytes at 176400 bytes per second
  // give 200000 units of 100 ns, or 20 ms; for video it is the frame interval. Other format types
  // report 0.
  const CMediaType format = CurrentFormat();
  const LONG bytes = capture_->DeviceStream().SampleBytes(format, suggested_.cbBuffer);
  *latency = 0;
  if (format.formattype == FORMAT_WaveFormatEx) {
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(format.pbFormat);
    if (wave->nAvgBytesPerSec) *latency = static_cast<REFERENCE_TIME>(bytes) * UNITS / wave->nAvgBytesPerSec;
  } else if (format.formattype == FORMAT_VideoInfo) {
    *latency = reinterpret_cast<const VIDEOINFOHEADER*>(format.pbFormat)->AvgTimePerFrame;
  }
  return S_OK;
}

HRESULT CCapturePin::GetPushSourceFlags(ULONG* flags) {
  if (!flags) return E_POINTER;
  *flags = 0;  // time stamps are stream times of the graph clock
  return S_OK;
}

HRESULT CCapturePin::SetPushSourceFlags(ULONG flags) { return flags == 0 ? S_OK : E_INVALIDARG; }

HRESULT CCapturePin::SetStreamOffset(REFERENCE_TIME offset) {
  std::lock_guard guard(settingsLock_);
  offset_ = offset;
  return S_OK;
}

HRESULT CCapturePin::GetStreamOffset(REFERENCE_TIME* offset) {
  if (!offset) return E_POINTER;
  std::lock_guard guard(settingsLock_);
  *offset = offset_;
  return S_OK;
}

HRESULT CCapturePin::GetMaxStreamOffset(REFERENCE_TIME* maxOffset) {
  if (!maxOffset) return E_POINTER;
  std::lock_guard guard(settingsLock_);
  *maxOffset = maxOffset_;
  return S_OK;
}

HRESULT CCapturePin::SetMaxStreamOffset(REFERENCE_TIME maxOffset) {
  std::lock_guard guard(settingsLock_);
  maxOffset_ = maxOffset;
  return S_OK;
}

// IAMStreamControl

HRESULT CCapturePin::StartAt(const REFERENCE_TIME* start, DWORD cookie) {
  std::lock_guard guard(settingsLock_);
  // -MAX_TIME stands for no start time: it lies before the sample times, and GetInfo leaves the
  // start flag off for it.
  startAt_ = !start || *start == MAX_TIME ? -MAX_TIME : *start;
  startCookie_ = cookie;
  return S_OK;
}

HRESULT CCapturePin::StopAt(const REFERENCE_TIME* stop, BOOL, DWORD cookie) {
  std::lock_guard guard(settingsLock_);
  // A null stop becomes the earliest time, so the next sample already counts as past the stop.
  // MAX_TIME means no stop is set.
  stopAt_ = stop ? *stop : -MAX_TIME;
  stopCookie_ = cookie;
  return S_OK;
}

HRESULT CCapturePin::GetInfo(AM_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard guard(settingsLock_);
  *info = AM_STREAM_INFO{startAt_, stopAt_, startCookie_, stopCookie_, 0};
  if (startAt_ != -MAX_TIME) info->dwFlags |= AM_STREAM_INFO_START_DEFINED;
  if (stopAt_ != MAX_TIME) info->dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
  return S_OK;
}

CCapturePin::StreamWindow CCapturePin::PlaceInStreamWindow(REFERENCE_TIME start) {
  std::lock_guard guard(settingsLock_);
  // The stop is tested first and wins over a later start: with stop 50 and start 100, a sample at
  // 60 is past the stop. A sample exactly at the stop time is still inside.
  if (start > stopAt_) return StreamWindow::kPastStop;
  return start >= startAt_ ? StreamWindow::kInside : StreamWindow::kBeforeStart;
}

// IAMBufferNegotiation

HRESULT CCapturePin::SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  // Suggestions only matter to DecideBufferSize, which runs while connecting, so later ones are
  // refused.
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  suggested_ = *properties;
  return S_OK;
}

HRESULT CCapturePin::GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  *properties = actual_;
  return S_OK;
}

// Connection and streaming

HRESULT CCapturePin::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  if (!IsOffered(capture_->DeviceStream().Capabilities(), *type)) return VFW_E_TYPE_NOT_ACCEPTED;
  const std::optional<CMediaType> chosen = ChosenFormat();
  // A chosen format narrows the connection to its subtype only; another offered size or rate of
  // that subtype is still accepted.
  if (chosen && chosen->subtype != type->subtype) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CCapturePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (std::optional<CMediaType> chosen = ChosenFormat()) {
    // A chosen format is the whole list, so position 1 already ends the enumeration.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = *chosen;
    return S_OK;
  }
  const auto& capabilities = capture_->DeviceStream().Capabilities();
  if (position >= static_cast<int>(capabilities.size())) return VFW_S_NO_MORE_ITEMS;
  *type = capabilities[position].type;
  return S_OK;
}

HRESULT CCapturePin::SetMediaType(const CMediaType* type) { return CSourceStream::SetMediaType(type); }

// Combines the caller's suggestions with the defaults and asks the allocator for the result. What
// it grants stays in actual_, which OnThreadCreate passes to the device and GetAllocatorProperties
// reports.
HRESULT CCapturePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const bool video = capture_->DeviceStream().IsVideo();
  request->cBuffers = suggested_.cBuffers > 0 ? suggested_.cBuffers : (video ? kVideoBuffers : kAudioBuffers);
  request->cbBuffer = capture_->DeviceStream().SampleBytes(m_mt, suggested_.cbBuffer);
  if (suggested_.cbAlign > 0) request->cbAlign = suggested_.cbAlign;
  // Zero is a valid prefix, so only a negative value means no suggestion, unlike the count and
  // alignment above.
  if (suggested_.cbPrefix >= 0) request->cbPrefix = suggested_.cbPrefix;
  if (request->cbAlign < 1) request->cbAlign = 1;
  const HRESULT hr = allocator->SetProperties(request, &actual_);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than requested; a buffer too small for one
  // sample has to fail the connection.
  return actual_.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// Runs on the worker thread, so the device is started and stopped with that thread.
HRESULT CCapturePin::OnThreadCreate() { return capture_->DeviceStream().Start(m_mt, actual_.cbBuffer); }

HRESULT CCapturePin::OnThreadDestroy() {
  capture_->DeviceStream().Stop();
  return S_OK;
}

// Returns S_OK for a sample to deliver, S_FALSE when there is nothing to deliver, or the device's
// error. pastStop separates a sample beyond the stop time from the other S_FALSE cases.
HRESULT CCapturePin::ReadSample(IMediaSample* sample, bool* pastStop) {
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  LONG length = 0;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // The request handle is signalled when a command for this thread arrives, which lets the read
  // give up its wait.
  const HRESULT hr = capture_->DeviceStream().Read(buffer, sample->GetSize(), &length, &start, &stop,
                                                    capture_->Clock(), GetRequestHandle());
  if (hr != S_OK) return hr;
  // The window applies to the time before the offset: with a stop at 120 and an offset of 50, a
  // sample at 100 passes and is stamped 150.
  const StreamWindow place = PlaceInStreamWindow(start);
  *pastStop = place == StreamWindow::kPastStop;
  if (place != StreamWindow::kInside) return S_FALSE;
  REFERENCE_TIME offset = 0;
  // Takes only the settings lock. The filter lock is held by the thread that waits for this worker
  // during a stop, so asking for it here could deadlock.
  GetStreamOffset(&offset);
  start += offset;
  stop += offset;
  sample->SetActualDataLength(length);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

// As the base loop, except that a read without a sample (S_FALSE) is not the
// end of the stream: a live source just has nothing yet. The first sample
// past the stream-control stop time ends the stream: downstream gets its end
// of stream (encoders hand out what they hold, writers finish), and the pin
// then delivers nothing until the filter stops.
HRESULT CCapturePin::DoBufferProcessingLoop() {
  Command command;
  bool ended = false;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      // Once ended is set no further buffer is requested. On either path no sample is held, so
      // there is nothing to release.
      if (ended || FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
        WaitForSingleObject(GetRequestHandle(), INFINITE);  // ended or decommitted: a stop is on its way
        continue;
      }
      bool pastStop = false;
      const HRESULT hr = ReadSample(sample, &pastStop);
      // Without a sample, delivered stays S_OK so that the check further down does not leave the
      // loop.
      const HRESULT delivered = hr == S_OK ? Deliver(sample) : S_OK;
      // Released before any of the exits below, so the buffer returns to the allocator on each
      // path.
      sample->Release();
      if (FAILED(hr)) {
        // Downstream gets its end of stream before the graph hears of the error, and the worker
        // leaves the loop.
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
      if (pastStop) {
        DeliverEndOfStream();
        // Keeps the end of stream from being sent twice; later passes only wait for commands.
        ended = true;
        continue;
      }
      if (delivered != S_OK) return S_OK;  // downstream wants no more
    }
    // The sender of a command blocks until it is answered, so unknown ones get a reply too. A stop
    // gets none here: it stays pending, and the base class's thread procedure takes and answers it
    // after this loop returns.
    if (command == CMD_RUN || command == CMD_PAUSE) {
      Reply(S_OK);
    } else if (command != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  return S_FALSE;
}

}  // namespace capture
