// Filters without pins for the engine's state waits: one whose Stop does not
// return until the test lets it, one that never reports a settled state.
#pragma once

#include "common/event_handle.h"
#include "strmbase/basefilter.h"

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

}  // namespace enginetest
