// CEnumPins: IEnumPins over a CBaseFilter's pins. When the filter's pins
// change (its pin version), Next starts over without handing out a pin twice;
// Skip and Clone answer VFW_E_ENUM_OUT_OF_SYNC.
#pragma once

#include <atomic>
#include <vector>

#include "strmbase/stream_interfaces.h"

class CBaseFilter;
class CBasePin;

class CEnumPins : public IEnumPins {
 public:
  // Holds a reference on the filter; starts with one reference of its own.
  // With `source`, a copy of that enumerator's position.
  CEnumPins(CBaseFilter* filter, CEnumPins* source);
  virtual ~CEnumPins();
  CEnumPins(const CEnumPins&) = delete;
  CEnumPins& operator=(const CEnumPins&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** enumerator) override;

 private:
  bool AreWeOutOfSync() const;
  void Refresh();

  int m_Position = 0;
  int m_PinCount = 0;
  CBaseFilter* const m_pFilter;
  LONG m_Version = 0;
  std::atomic<LONG> m_cRef{1};
  std::vector<CBasePin*> m_PinCache;  // pins handed out since the last Reset
};
