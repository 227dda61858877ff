// Filters without pins for the engine's state waits (one whose Stop does not
// return until the test lets it, one that never reports a settled state), a
// writer answering ICodecAPI, and graph streams that refuse their settings.
#pragma once

#include <vector>

#include "com/codecapi.h"
#include "common/event_handle.h"
#include "strmbase/basefilter.h"
#include "strmbase/capture_interfaces.h"

namespace enginetest {

inline constexpr CLSID CLSID_HangingStopFilter = com::GuidLiteral("{7E41A2C3-5B18-4D0E-8F6A-2C9D3B4E5F02}");
inline constexpr CLSID CLSID_NeverSettlingFilter = com::GuidLiteral("{7E41A2C3-5B18-4D0E-8F6A-2C9D3B4E5F03}");

// The bound only ends a failing test that never lets go.
inline constexpr DWORD kLongestHang = 120000;

class HangingStopFilter : public CBaseFilter {
 public:
  HangingStopFilter() : CBaseFilter(L"Hanging stop", nullptr, &lock_, CLSID_HangingStopFilter) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  HRESULT Stop() override {
    entered.Set();
    release.Wait(kLongestHang);
    return CBaseFilter::Stop();
  }

  CEventHandle entered{true};  // set when a Stop began
  CEventHandle release{true};  // set by the test to let Stop return

 private:
  CCritSec lock_;
};

// Answers every state query with its state and VFW_S_STATE_INTERMEDIATE, at once.
class NeverSettlingFilter : public CBaseFilter {
 public:
  NeverSettlingFilter() : CBaseFilter(L"Never settling", nullptr, &lock_, CLSID_NeverSettlingFilter) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  HRESULT GetState(DWORD, FILTER_STATE* state) override {
    *state = m_State;
    return VFW_S_STATE_INTERMEDIATE;
  }

 private:
  CCritSec lock_;
};

// A writer without pins whose ICodecAPI records every value set and answers `result`.
class PropertyWriter : public CBaseFilter, public ICodecAPI {
 public:
  explicit PropertyWriter(HRESULT result)
      : CBaseFilter(L"Property writer", nullptr, &lock_, GUID_NULL), result_(result) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_ICodecAPI) return GetInterface(static_cast<ICodecAPI*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

  HRESULT SetValue(const GUID* api, VARIANT* value) override {
    set.push_back({*api, value->vt, value->intVal});
    return result_;
  }
  HRESULT IsSupported(const GUID*) override { return E_NOTIMPL; }
  HRESULT IsModifiable(const GUID*) override { return E_NOTIMPL; }
  HRESULT GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaults() override { return E_NOTIMPL; }
  HRESULT SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

  struct SetCall {
    GUID property;
    VARTYPE type;
    INT value;
  };
  std::vector<SetCall> set;

 private:
  CCritSec lock_;
  HRESULT result_;
};

// Graph streams whose two settings answer the given results.
class RefusingGraphStreams : public IAMGraphStreams {
 public:
  RefusingGraphStreams(HRESULT sync, HRESULT latency) : sync_(sync), latency_(latency) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SyncUsingStreamOffset(BOOL) override { return sync_; }
  HRESULT SetMaxGraphLatency(REFERENCE_TIME) override { return latency_; }

 private:
  HRESULT sync_;
  HRESULT latency_;
};

}  // namespace enginetest
