// CEnumMediaTypes: IEnumMediaTypes over the types a CBasePin offers
// (GetMediaType by position). When the pin's type list changes (its media
// type version), the enumerator answers VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include <atomic>

#include "strmbase/stream_interfaces.h"

class CBasePin;

class CEnumMediaTypes : public IEnumMediaTypes {
 public:
  // Holds a reference on the pin; starts with one reference of its own.
  // With `source`, a copy of that enumerator's position.
  CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* source);
  virtual ~CEnumMediaTypes();
  CEnumMediaTypes(const CEnumMediaTypes&) = delete;
  CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** enumerator) override;

 private:
  bool AreWeOutOfSync() const;

  int m_Position = 0;
  CBasePin* const m_pPin;
  LONG m_Version = 0;
  std::atomic<LONG> m_cRef{1};
};
