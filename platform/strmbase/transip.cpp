/*
 * Runs a filter that works on samples in the buffer they arrived in. While the graph is built, the
 * two pins relay type questions and allocator offers to the pin on the far side. The allocator
 * pointers held by the input and output pins are the shared state: Receive compares them, and
 * equal pointers mean the incoming sample itself goes through Transform and on to Deliver, while
 * different ones mean it goes through Copy first. NotifyAllocator on the input pin settles which
 * case holds, so it has to run before samples flow.
 */
#include "strmbase/transip.h"

#include <cstddef>
#include <cstring>

#include "strmbase/allocator.h"
#include "strmbase/evcode.h"

CTransInPlaceInputPin::CTransInPlaceInputPin(const wchar_t* objectName, CTransInPlaceFilter* filter,
                                             HRESULT* result, LPCWSTR name)
    : CTransformInputPin(objectName, filter, result, name), m_pTIPFilter(filter) {}

// With the output unconnected there is no peer to ask, so the caller gets an error instead of an
// empty list.
HRESULT CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  if (!m_pTIPFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  return m_pTIPFilter->m_pOutput->GetConnected()->EnumMediaTypes(enumerator);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* type) {
  // The derived filter decides first. Its result is passed back unchanged, so S_FALSE also counts
  // as a refusal and the downstream pin is not asked.
  const HRESULT hr = m_pTIPFilter->CheckInputType(type);
  if (hr != S_OK) return hr;
  // The same type leaves on the output, so the connected downstream pin must accept it too.
  if (m_pTIPFilter->m_pOutput->IsConnected()) return m_pTIPFilter->m_pOutput->GetConnected()->QueryAccept(type);
  return S_OK;
}

HRESULT CTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
  if (!output->IsConnected()) {
    // A temporary allocator: connecting the output reconnects this pin.
    return CTransformInputPin::GetAllocator(allocator);
  }
  const HRESULT hr = output->ConnectedIMemInputPin()->GetAllocator(allocator);
  // The output pin takes its own reference here. The reference returned in *allocator still
  // belongs to the caller.
  if (SUCCEEDED(hr)) output->SetAllocator(*allocator);
  return hr;
}

HRESULT CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  m_bReadOnly = readOnly;
  CTransInPlaceOutputPin* output = m_pTIPFilter->OutputPin();
  if (!output->IsConnected()) return CTransformInputPin::NotifyAllocator(allocator, readOnly);

  HRESULT hr = S_OK;
  // Copying is needed just when both conditions hold. A read-only allocator with a filter that
  // merely looks at samples takes the other branch and is shared.
  if (readOnly && m_pTIPFilter->m_bModifiesData) {
    // Samples we may not change: copy them into an allocator of the output's.
    IMemAllocator* outputAllocator = output->PeekAllocator();
    if (!outputAllocator) {
      // The downstream pin's allocator is preferred; a plain memory allocator is made if it offers
      // none.
      hr = output->ConnectedIMemInputPin()->GetAllocator(&outputAllocator);
      if (FAILED(hr)) hr = CreateMemoryAllocator(&outputAllocator);
      if (SUCCEEDED(hr)) {
        output->SetAllocator(outputAllocator);
        // SetAllocator has taken the pin's reference, so the one obtained above is given back. The
        // pointer stays usable below because the pin holds it.
        outputAllocator->Release();
      }
    }
    // Copying needs two distinct allocators. If upstream announces as read-only the very allocator
    // the output already delivers from, the connection is refused.
    if (allocator == outputAllocator) {
      hr = E_FAIL;
    } else if (SUCCEEDED(hr)) {
      ALLOCATOR_PROPERTIES props{};
      ALLOCATOR_PROPERTIES actual{};
      hr = allocator->GetProperties(&props);
      if (SUCCEEDED(hr)) hr = outputAllocator->SetProperties(&props, &actual);
      // The output buffers must be able to hold whatever arrives. Asking for 4 buffers of 1000
      // bytes and getting 4 of 1024 passes; getting 3 buffers, or 4 of 512 bytes, fails.
      if (SUCCEEDED(hr) && (props.cBuffers > actual.cBuffers || props.cbBuffer > actual.cbBuffer ||
                            props.cbAlign > actual.cbAlign)) {
        hr = E_FAIL;
      }
      // FALSE because the samples sent downstream are the filter's own copies, whatever upstream
      // said about its buffers.
      if (SUCCEEDED(hr)) hr = output->ConnectedIMemInputPin()->NotifyAllocator(outputAllocator, FALSE);
    }
  } else {
    hr = output->ConnectedIMemInputPin()->NotifyAllocator(allocator, readOnly);
    // Both pins end up with the same pointer, which is what makes UsingDifferentAllocators false
    // and keeps Receive from copying.
    if (SUCCEEDED(hr)) output->SetAllocator(allocator);
  }
  if (SUCCEEDED(hr)) {
    allocator->AddRef();  // before the release: it may be the same allocator
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = allocator;
  }
  return hr;
}

HRESULT CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
  // E_NOTIMPL tells the upstream pin that there are no requirements to respect.
  if (!m_pTIPFilter->m_pOutput->IsConnected()) return E_NOTIMPL;
  return m_pTIPFilter->OutputPin()->ConnectedIMemInputPin()->GetAllocatorRequirements(properties);
}

HRESULT CTransInPlaceInputPin::CompleteConnect(IPin* receivePin) {
  const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
}

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const wchar_t* objectName, CTransInPlaceFilter* filter,
                                               HRESULT* result, LPCWSTR name)
    : CTransformOutputPin(objectName, filter, result, name), m_pTIPFilter(filter) {}

HRESULT CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  if (!m_pTIPFilter->m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  return m_pTIPFilter->m_pInput->GetConnected()->EnumMediaTypes(enumerator);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* type) {
  // While copying between allocators the input buffers cannot grow any more.
  if (m_pTIPFilter->UsingDifferentAllocators() && !m_pFilter->IsStopped()) {
    return *type == m_mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The type does not change through the filter, so the input check applies.
  const HRESULT hr = m_pTIPFilter->CheckInputType(type);
  if (hr != S_OK) return hr;
  if (m_pTIPFilter->m_pInput->IsConnected()) return m_pTIPFilter->m_pInput->GetConnected()->QueryAccept(type);
  return S_OK;
}

HRESULT CTransInPlaceOutputPin::CompleteConnect(IPin* receivePin) {
  // The base class step comes first, because the filter's step may reconnect the input and relies
  // on this side being complete.
  const HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
}

void CTransInPlaceOutputPin::SetAllocator(IMemAllocator* allocator) {
  // The new allocator is referenced before the old one is released, so setting the same allocator
  // again cannot destroy it. The argument must not be null.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
}

CTransInPlaceFilter::CTransInPlaceFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT*,
                                         bool modifiesData)
    : CTransformFilter(name, outer, clsid), m_bModifiesData(modifiesData) {}

CBasePin* CTransInPlaceFilter::GetPin(int n) {
  // Both pins are made together, so testing the input pin covers the output as well.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new CTransInPlaceInputPin(L"TransInPlace input pin", this, &hr, L"Input");
    m_pOutput = new CTransInPlaceOutputPin(L"TransInPlace output pin", this, &hr, L"Output");
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransInPlaceFilter::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES wanted{};
  if (m_pInput->IsConnected()) {
    // The output buffers mirror the upstream ones, since a copy has the same length as its source.
    const HRESULT hr = InputPin()->PeekAllocator()->GetProperties(&wanted);
    if (FAILED(hr)) return hr;
  } else {
    // One byte: revised when the input connects.
    wanted.cBuffers = 1;
    wanted.cbBuffer = 1;
  }
  // Zero or negative properties are raised to 1 before they are requested; an alignment of 0, for
  // example, becomes 1.
  request->cBuffers = wanted.cBuffers > 0 ? wanted.cBuffers : 1;
  request->cbBuffer = wanted.cbBuffer > 0 ? wanted.cbBuffer : 1;
  request->cbAlign = wanted.cbAlign > 0 ? wanted.cbAlign : 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  if (wanted.cBuffers > actual.cBuffers || wanted.cbBuffer > actual.cbBuffer || wanted.cbAlign > actual.cbAlign) {
    return E_FAIL;
  }
  return S_OK;
}

// A single type runs through both pins, so there is no pair of types to reject here.
HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType*, const CMediaType*) { return S_OK; }

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION direction, IPin*) {
  if (!m_pGraph) return VFW_E_NOT_IN_GRAPH;
  // Always reconnect the other side: buffering may have changed, and the
  // other side must use this side's type.
  if (direction == PINDIR_OUTPUT) {
    // The input is reconnected even if the types agree, so that the allocator is negotiated again
    // with the downstream pin now known.
    if (m_pInput->IsConnected()) return ReconnectPin(m_pInput, &m_pOutput->CurrentMediaType());
    return S_OK;
  }
  // Here equal types need no reconnection. This also ends the round: the output reconnects the
  // input with its own type, the input then finds the types equal and stops.
  if (m_pOutput->IsConnected() && m_pInput->CurrentMediaType() != m_pOutput->CurrentMediaType()) {
    return ReconnectPin(m_pOutput, &m_pInput->CurrentMediaType());
  }
  return S_OK;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample) {
  // Samples of another stream are control data, not media, and bypass both Copy and Transform.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  const bool copying = UsingDifferentAllocators();
  if (copying) {
    // From here on the name refers to the copy; the caller's sample stays untouched and keeps its
    // reference.
    sample = Copy(sample);
    if (!sample) return E_UNEXPECTED;
  }
  HRESULT hr = Transform(sample);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(sample);
  } else if (hr == S_FALSE) {
    // Dropped by agreement; S_FALSE upstream would mean "stop sending".
    m_bSampleSkipped = TRUE;
    // The flag limits the event to one notification for as long as it stays set, however many
    // samples are dropped.
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    hr = S_OK;
  }
  // Gives back the reference Copy returned. Without copying, the sample belongs to the caller and
  // must not be released here.
  if (copying) sample->Release();
  return hr;
}

IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* source) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = source->GetTime(&start, &stop) == S_OK;
  IMediaSample* dest = nullptr;
  if (FAILED(OutputPin()->PeekAllocator()->GetBuffer(&dest, timed ? &start : nullptr, timed ? &stop : nullptr,
                                                      m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0))) {
    return nullptr;
  }
  const LONG length = source->GetActualDataLength();
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  // The length is checked against the destination before anything is written, which also makes the
  // cast to size_t in the memcpy valid.
  if (length < 0 || length > dest->GetSize() || FAILED(source->GetPointer(&from)) || FAILED(dest->GetPointer(&to))) {
    dest->Release();
    return nullptr;
  }

  IMediaSample2* dest2 = nullptr;
  if (SUCCEEDED(dest->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&dest2)))) {
    // Flags, times, length and type of the input sample, in one step.
    const HRESULT hr = dest2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer),
                                            reinterpret_cast<const BYTE*>(m_pInput->SampleProps()));
    dest2->Release();
    if (FAILED(hr)) {
      dest->Release();
      return nullptr;
    }
  } else {
    if (timed) dest->SetTime(&start, &stop);
    if (source->IsSyncPoint() == S_OK) dest->SetSyncPoint(TRUE);
    if (source->IsDiscontinuity() == S_OK || m_bSampleSkipped) dest->SetDiscontinuity(TRUE);
    if (source->IsPreroll() == S_OK) dest->SetPreroll(TRUE);
    AM_MEDIA_TYPE* type = nullptr;
    if (source->GetMediaType(&type) == S_OK) {
      dest->SetMediaType(type);
      // GetMediaType hands out an allocated type that the caller has to free.
      DeleteMediaType(type);
    }
  }
  // The skip has now been reported with this buffer, so the next sample starts afresh.
  m_bSampleSkipped = FALSE;
  LONGLONG mediaStart = 0;
  LONGLONG mediaEnd = 0;
  // Media times are not among the properties set above, so both paths need this step.
  if (source->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) dest->SetMediaTime(&mediaStart, &mediaEnd);
  dest->SetActualDataLength(length);
  std::memcpy(to, from, static_cast<std::size_t>(length));
  return dest;
}
