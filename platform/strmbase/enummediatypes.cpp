/*
 * Walks a pin's media types by index, asking the pin for each one on demand and keeping only a
 * position and the version it started from. Next, Skip and Clone first compare that version with
 * the pin's; Reset takes the current version and returns to index 0. The reference on the pin
 * keeps it alive as long as the enumerator.
 */
#include "strmbase/enummediatypes.h"

#include "com/cunknown.h"
#include "com/taskmem.h"
#include "strmbase/basepin.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* source) : m_pPin(pin) {
  m_pPin->AddRef();
  if (source) {
    m_Position = source->m_Position;
    m_Version = source->m_Version;
  } else {
    m_Version = m_pPin->GetMediaTypeVersion();
  }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

HRESULT CEnumMediaTypes::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IEnumMediaTypes || iid == IID_IUnknown) {
    return GetInterface(static_cast<IEnumMediaTypes*>(this), object);
  }
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CEnumMediaTypes::Release() {
  const LONG count = --m_cRef;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  if (fetched) {
    *fetched = 0;
  } else if (count > 1) {
    // Without `fetched` the caller could not learn how many of several types arrived.
    return E_INVALIDARG;
  }
  ULONG done = 0;
  while (done < count) {
    CMediaType type;
    if (m_pPin->GetMediaType(m_Position++, &type) != S_OK) break;
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy) break;
    // Hand the format block over instead of copying it.
    *copy = type;
    // Cleared so that the destructor of `type` leaves the format block and pUnk alone; they now
    // belong to the caller's copy.
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    type.pUnk = nullptr;
    types[done++] = copy;
  }
  if (fetched) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count) {
  if (count == 0) return S_OK;
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  m_Position += static_cast<int>(count);
  CMediaType last;
  // Probes the last skipped type: from position 1, Skip(2) moves to 3 and asks for index 2. The
  // position stays moved even when the answer is S_FALSE.
  return m_pPin->GetMediaType(m_Position - 1, &last) == S_OK ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Reset() {
  m_Position = 0;
  m_Version = m_pPin->GetMediaTypeVersion();
  return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  *enumerator = new CEnumMediaTypes(m_pPin, this);
  return S_OK;
}

bool CEnumMediaTypes::AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }
