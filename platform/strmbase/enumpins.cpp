/*
 * Hands out a filter's pins by index, each with a reference for the caller. The position, pin
 * count and version form a snapshot that Refresh renews, while m_PinCache remembers the pins
 * already given out. Next uses both to carry on after a change in the pin list; Reset also forgets
 * the cache, so every pin comes round again.
 */
#include "strmbase/enumpins.h"

#include <algorithm>

#include "com/cunknown.h"
#include "strmbase/basefilter.h"
#include "strmbase/basepin.h"

CEnumPins::CEnumPins(CBaseFilter* filter, CEnumPins* source) : m_pFilter(filter) {
  m_pFilter->AddRef();
  if (source) {
    m_Position = source->m_Position;
    m_PinCount = source->m_PinCount;
    m_Version = source->m_Version;
    // The copy also inherits the pins already handed out, so it won't repeat them after a refresh.
    m_PinCache = source->m_PinCache;
  } else {
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
  }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

HRESULT CEnumPins::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IEnumPins || iid == IID_IUnknown) return GetInterface(static_cast<IEnumPins*>(this), object);
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CEnumPins::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CEnumPins::Release() {
  const LONG count = --m_cRef;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  if (fetched) {
    *fetched = 0;
  } else if (count > 1) {
    return E_INVALIDARG;
  }
  // Pins came or went: start over, but skip the pins handed out already.
  if (AreWeOutOfSync()) Refresh();
  ULONG done = 0;
  while (done < count && m_Position < m_PinCount) {
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    if (!pin) {
      // The pin list changed under us; release what this call handed out.
      for (ULONG i = 0; i < done; ++i) pins[i]->Release();
      return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // Matters after Refresh has returned the position to 0: with pins A and B and A already given
    // out, A is passed over and B comes next. The cache holds plain pointers without references,
    // used only for this comparison.
    if (std::find(m_PinCache.begin(), m_PinCache.end(), pin) != m_PinCache.end()) continue;
    pin->AddRef();
    pins[done++] = pin;
    m_PinCache.push_back(pin);
  }
  if (fetched) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count) {
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  const ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
  // All or nothing: with 3 pins and position 1, Skip(3) answers S_FALSE and stays put, while
  // Skip(2) moves to the end.
  if (count > left) return S_FALSE;
  m_Position += static_cast<int>(count);
  return S_OK;
}

HRESULT CEnumPins::Reset() {
  Refresh();
  m_PinCache.clear();
  return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  *enumerator = new CEnumPins(m_pFilter, this);
  return S_OK;
}

bool CEnumPins::AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

void CEnumPins::Refresh() {
  m_Version = m_pFilter->GetPinVersion();
  m_PinCount = m_pFilter->GetPinCount();
  m_Position = 0;
}
