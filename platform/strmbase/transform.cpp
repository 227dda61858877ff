/*
 * Implements a filter that turns each input sample into a new output sample, with two pins that
 * hand nearly all decisions to the filter. The input pin's Receive checks the sample, then the
 * filter gets an output buffer, copies times and flags to it, calls Transform and delivers the
 * result downstream. The input must be connected before the output, because output types are
 * judged against the input's type. Pins and filter share m_csFilter for state, connections and
 * flushes, while m_csReceive covers sample processing; code that needs both takes m_csFilter
 * first.
 */
#include "strmbase/transform.h"

#include <cstddef>
#include <cwchar>

#include "com/taskmem.h"
#include "strmbase/evcode.h"
#include "strmbase/pospassthru.h"

namespace {

// The count includes the terminating null, so "In" takes 3 characters. The caller owns the copy
// and frees it with CoTaskMemFree.
HRESULT CopyId(const wchar_t* text, LPWSTR* id) {
  if (!id) return E_POINTER;
  const std::size_t length = std::wcslen(text);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  std::wmemcpy(*id, text, length + 1);
  return S_OK;
}

}  // namespace

CTransformInputPin::CTransformInputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result,
                                       LPCWSTR name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, result, name), m_pTransformFilter(filter) {}

HRESULT CTransformInputPin::QueryId(LPWSTR* id) { return CopyId(L"In", id); }

// The filter can refuse the peer before the base class does its own checks; the other connection
// overrides here keep the same order.
HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pin);
}

// The filter's result is ignored, so a derived filter can't prevent a disconnection.
HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin) {
  const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) {
  const HRESULT hr = m_pTransformFilter->CheckInputType(type);
  // Compares with S_OK, not FAILED, so that S_FALSE also rejects the type.
  if (hr != S_OK) return hr;
  CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
  // With the output already connected, a new input type must also be convertible to the type
  // agreed downstream.
  if (output && output->IsConnected()) return m_pTransformFilter->CheckTransform(type, &output->CurrentMediaType());
  return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* type) {
  const HRESULT hr = CBasePin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, type);
}

// m_csReceive stays held through the transform and the delivery downstream, which is what lets
// Stop wait for a sample in progress. The base call comes first because the filter later reads the
// sample's properties from SampleProps(); a result other than S_OK, such as S_FALSE, goes back
// upstream without a transform.
HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr == S_OK) hr = m_pTransformFilter->Receive(sample);
  return hr;
}

HRESULT CTransformInputPin::EndOfStream() {
  // Waits for a sample still being processed, so the end of stream can't overtake it.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
  return hr;
}

HRESULT CTransformInputPin::BeginFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // This pin begins to refuse samples before the flush goes downstream; in the other order new
  // data could slip in behind the flush.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse of BeginFlush: downstream finishes flushing before this pin accepts samples again.
  const HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

HRESULT CTransformInputPin::CheckStreaming() {
  if (!m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseInputPin::CheckStreaming();
}

CTransformOutputPin::CTransformOutputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result,
                                         LPCWSTR name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, result, name), m_pTransformFilter(filter) {}

CTransformOutputPin::~CTransformOutputPin() {
  if (m_pPosition) m_pPosition->Release();
}

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
    if (!m_pPosition) {
      // Built once and kept until the pin is destroyed, so both interfaces come from the same
      // object. QueryInterface below gives the caller a reference separate from the one in
      // m_pPosition.
      const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_pTransformFilter->m_pInput, &m_pPosition);
      if (FAILED(hr)) return hr;
    }
    return m_pPosition->QueryInterface(iid, object);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CTransformOutputPin::QueryId(LPWSTR* id) { return CopyId(L"Out", id); }

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  // CheckMediaType needs the input's type to judge an output type, so no output connection is
  // tried without it.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin) {
  const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
  CTransformInputPin* input = m_pTransformFilter->m_pInput;
  if (!input->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
  const HRESULT hr = CBasePin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return m_pTransformFilter->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
  // A success code, so that a caller listing types sees an empty list and not an error.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransformFilter->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter*, Quality q) {
  const HRESULT hr = m_pTransformFilter->AlterQuality(q);
  // S_FALSE alone sends the message on; with S_OK or a failure from AlterQuality it ends here.
  if (hr != S_FALSE) return hr;
  return m_pTransformFilter->m_pInput->PassNotify(q);
}

// m_csFilter is constructed after the base class, so the base constructor may keep its address but
// must not lock it.
CTransformFilter::CTransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

// The filter owns its pins outright and deletes them without Release; both pointers are still null
// if no pin was ever requested.
CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

int CTransformFilter::GetPinCount() { return 2; }

CBasePin* CTransformFilter::GetPin(int n) { return GetPinNamed(n, L"XForm In", L"XForm Out"); }

// Both pins are made by the first call, whichever index it asks for, and later calls ignore the
// names. A filter that wants other names must therefore override GetPin, so that its names arrive
// first.
CBasePin* CTransformFilter::GetPinNamed(int n, LPCWSTR inputName, LPCWSTR outputName) {
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new CTransformInputPin(L"Transform input pin", this, &hr, inputName);
    m_pOutput = new CTransformOutputPin(L"Transform output pin", this, &hr, outputName);
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!id) return E_POINTER;
  CBasePin* found = nullptr;
  if (std::wcscmp(id, L"In") == 0) {
    // Goes through the virtual GetPin, which makes the pins if needed and respects a derived
    // filter's names; the ids stay "In" and "Out" regardless.
    found = GetPin(0);
  } else if (std::wcscmp(id, L"Out") == 0) {
    found = GetPin(1);
  } else {
    return VFW_E_NOT_FOUND;
  }
  if (!found) return E_OUTOFMEMORY;
  *pin = found;
  found->AddRef();
  return S_OK;
}

HRESULT CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Without both connections Pause never called StartStreaming, so there is no StopStreaming to
  // pair with it.
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // Decommit the input first: a Receive waiting for an upstream buffer would
  // otherwise hold m_csReceive forever.
  m_pInput->Inactive();
  // Waits for a Receive or EndOfStream in progress, so StopStreaming can't run alongside
  // Transform.
  CAutoLock receiveLock(&m_csReceive);
  m_pOutput->Inactive();
  const HRESULT hr = StopStreaming();
  // If StopStreaming fails the state is left unchanged, and a later Stop goes through these steps
  // again.
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

HRESULT CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) {
    // nothing to do
  } else if (!m_pInput || !m_pInput->IsConnected()) {
    // Nothing can ever come: tell downstream so it does not wait for data.
    if (m_pOutput && !m_bEOSDelivered) {
      // m_bEOSDelivered limits this to one end of stream until Stop clears it, however often Pause
      // is called.
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
  } else if (!m_pOutput->IsConnected()) {
    m_State = State_Paused;
  } else {
    // Coming from running, streaming is already set up, so StartStreaming is not called a second
    // time.
    if (m_State == State_Stopped) {
      CAutoLock receiveLock(&m_csReceive);
      hr = StartStreaming();
    }
    // Runs after StartStreaming, so the derived filter is ready before the pins become active, and
    // after the receive lock is released at the end of the block above. If StartStreaming fails,
    // the filter stays stopped.
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  // Each Pause starts the quality record afresh, so a later drop can raise EC_QUALITY_CHANGE
  // again.
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

// Not pure, so a filter that overrides Receive need not supply it; if it is called unreplaced,
// every sample fails.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

HRESULT CTransformFilter::StartStreaming() { return S_OK; }

HRESULT CTransformFilter::StopStreaming() { return S_OK; }

HRESULT CTransformFilter::AlterQuality(Quality) { return S_FALSE; }

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CTransformFilter::EndOfStream() { return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK; }

HRESULT CTransformFilter::BeginFlush() { return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK; }

HRESULT CTransformFilter::EndFlush() { return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK; }

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  return m_pOutput ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** outSample) {
  AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
  // Tells the allocator about a drop by the previous Receive. After a drop, an input that is not a
  // sync point gives 1 | 2 = 3.
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* out = nullptr;
  const HRESULT hr = m_pOutput->m_pAllocator->GetBuffer(
      &out, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr,
      (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr, flags);
  *outSample = out;
  if (FAILED(hr)) return hr;

  IMediaSample2* out2 = nullptr;
  if (SUCCEEDED(out->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&out2)))) {
    // The buffer's own fields up to its length, the input's flags and times.
    AM_SAMPLE2_PROPERTIES outProps{};
    // Reads only the fields before tStart, among them the buffer's own lActual, which the
    // SetProperties call below writes back unchanged.
    out2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&outProps));
    outProps.dwTypeSpecificFlags = props->dwTypeSpecificFlags;
    // The type-changed bit comes from the output buffer and the other bits from the input: output
    // 0x08 with input 0x11 gives 0x19, and output 0 with input 0x19 gives 0x11.
    outProps.dwSampleFlags =
        (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) | (props->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
    outProps.tStart = props->tStart;
    outProps.tStop = props->tStop;
    // Ends after tStop, so the stream id, media type and buffer pointer of the output sample are
    // left alone.
    outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
    out2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<const BYTE*>(&outProps));
    out2->Release();
    if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_bSampleSkipped = FALSE;
    return S_OK;
  }
  // Samples without IMediaSample2 get the same information through the separate setters.
  if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) out->SetTime(&props->tStart, &props->tStop);
  if (props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) out->SetSyncPoint(TRUE);
  if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
    out->SetDiscontinuity(TRUE);
    m_bSampleSkipped = FALSE;
  }
  LONGLONG mediaStart = 0;
  LONGLONG mediaEnd = 0;
  if (sample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) out->SetMediaTime(&mediaStart, &mediaEnd);
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  // Samples of other streams (control data) pass unchanged.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->m_pInputPin->Receive(sample);
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(sample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(sample, out);
  if (hr == S_OK) {
    // Delivery does not pass on this method's reference, which is released below; a receiver that
    // keeps the sample must add its own.
    hr = m_pOutput->m_pInputPin->Receive(out);
    m_bSampleSkipped = FALSE;
  } else if (hr == S_FALSE) {
    // Dropped by agreement; S_FALSE upstream would mean "stop sending".
    out->Release();
    // Makes the next InitializeOutputSample pass AM_GBF_PREVFRAMESKIPPED to GetBuffer.
    m_bSampleSkipped = TRUE;
    // Raises the event for the first drop only; the flag holds until the next Pause.
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    return S_OK;
  }
  // Reached after a delivery and after a failed Transform. The downstream result goes back
  // unchanged, so an S_FALSE from there does stop the sender.
  out->Release();
  return hr;
}
