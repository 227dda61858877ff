/*
 * Handles the receiving end of a connection: it holds the allocator, gates incoming samples and
 * deals with quality messages. Receive asks CheckStreaming first, then records the sample's
 * properties in m_SampleProps and checks a changed media type; a derived pin should go on with the
 * sample only on S_OK. A flush or a refused type sets a flag that turns later samples away until
 * EndFlush clears both. The pin owns one reference to its allocator, which NotifyAllocator
 * replaces and BreakConnect gives up.
 */
#include "strmbase/inputpin.h"

#include "strmbase/allocator.h"
#include "strmbase/basefilter.h"
#include "strmbase/evcode.h"

namespace {

// AM_SAMPLE2_PROPERTIES of a sample that does not offer IMediaSample2. The
// type (when the sample carries one) is a copy the caller frees.
void ReadSampleProperties(IMediaSample* sample, AM_SAMPLE2_PROPERTIES* props) {
  *props = {};
  props->cbData = sizeof(*props);
  props->dwStreamId = AM_STREAM_MEDIA;
  if (sample->IsDiscontinuity() == S_OK) props->dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
  if (sample->IsPreroll() == S_OK) props->dwSampleFlags |= AM_SAMPLE_PREROLL;
  if (sample->IsSyncPoint() == S_OK) props->dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
  if (SUCCEEDED(sample->GetTime(&props->tStart, &props->tStop))) {
    props->dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  }
  // GetMediaType answers S_FALSE, a success code, when the sample carries no new type, so only
  // S_OK may set the flag.
  if (sample->GetMediaType(&props->pMediaType) == S_OK) props->dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
  sample->GetPointer(&props->pbBuffer);
  props->lActual = sample->GetActualDataLength();
  props->cbBuffer = sample->GetSize();
}

}  // namespace

CBaseInputPin::CBaseInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                             LPCWSTR name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
  return CBasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // A newly made allocator is kept, so a second call hands out the same one. The AddRef below is
  // the caller's own reference.
  if (!m_pAllocator) {
    const HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
    if (FAILED(hr)) return hr;
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Taking the new reference before dropping the old one keeps the allocator alive when the caller
  // passes the one already held.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  m_bReadOnly = static_cast<BYTE>(readOnly);
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;

  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
    hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    ReadSampleProperties(sample, &m_SampleProps);
    if (m_SampleProps.pMediaType) {
      // Keep the sample's type with the pin while the sample is processed.
      m_ForeignSampleType = *m_SampleProps.pMediaType;
      // The pin now has its own copy, so the one GetMediaType allocated is freed and the pointer
      // moved to the pin's member.
      DeleteMediaType(m_SampleProps.pMediaType);
      m_SampleProps.pMediaType = &m_ForeignSampleType;
    }
  }
  if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) return S_OK;

  // The upstream pin asked QueryAccept first, so this should pass.
  hr = CheckMediaType(static_cast<const CMediaType*>(m_SampleProps.pMediaType));
  if (hr == S_OK) return S_OK;
  // The flag makes CheckStreaming refuse the samples that follow. The stream is then ended and the
  // graph told through EC_ERRORABORT, since the return value reaches only the upstream pin.
  m_bRunTimeError = true;
  EndOfStream();
  m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
  return VFW_E_INVALIDMEDIATYPE;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  HRESULT hr = S_OK;
  *processed = 0;
  while (count-- > 0) {
    // The running count is also the index of the next sample. If the second of three is refused,
    // *processed ends at 1 and hr holds the second one's answer.
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// Asks the peer of each connected output pin in turn; the first that may block, or fails to say,
// settles the answer as S_OK. S_FALSE needs at least one connected output and S_FALSE from each of
// their peers, as unconnected outputs do not count.
HRESULT CBaseInputPin::ReceiveCanBlock() {
  const int count = m_pFilter->GetPinCount();
  int outputs = 0;
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    if (!pin) break;
    PIN_DIRECTION direction = PINDIR_INPUT;
    HRESULT hr = pin->QueryDirection(&direction);
    if (FAILED(hr)) return hr;
    if (direction != PINDIR_OUTPUT) continue;
    IPin* connected = nullptr;
    if (FAILED(pin->ConnectedTo(&connected))) continue;
    ++outputs;
    IMemInputPin* input = nullptr;
    hr = connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    connected->Release();
    if (FAILED(hr)) return S_OK;  // a transport we do not know may block
    hr = input->ReceiveCanBlock();
    input->Release();
    if (hr != S_FALSE) return S_OK;
  }
  return outputs == 0 ? S_OK : S_FALSE;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    // Decommit always: the upstream pin may not have, and its samples would stay.
    const HRESULT hr = m_pAllocator->Decommit();
    // On failure the pin keeps the allocator and its reference, so a later call can try again.
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming() {
  // The order decides when several conditions hold: a pin that is flushing after a runtime error
  // answers S_FALSE, not a failure.
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::PassNotify(Quality& q) {
  // A sink that was set takes the message alone: its answer is final, even a failure, and the
  // connected pin is not asked.
  if (m_pQSink) return m_pQSink->Notify(m_pFilter, q);
  if (!m_Connected) return VFW_E_NOT_FOUND;
  IQualityControl* upstream = nullptr;
  if (FAILED(m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&upstream)))) {
    return VFW_E_NOT_FOUND;
  }
  const HRESULT hr = upstream->Notify(m_pFilter, q);
  upstream->Release();
  return hr;
}

HRESULT CBaseInputPin::Notify(IBaseFilter* sender, Quality) { return sender ? S_OK : E_POINTER; }

HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  m_bFlushing = FALSE;
  // Decommitting also wakes an upstream thread blocked in GetBuffer, which could otherwise hold up
  // the stop.
  return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = TRUE;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  // A flush also ends the error state, so samples are taken again after a refused type.
  m_bRunTimeError = false;
  return S_OK;
}
