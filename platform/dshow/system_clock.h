// The graph's reference clock: a monotonic clock in 100 ns units (it never
// goes back), with one-shot advises (AdviseTime signals an event) and
// periodic ones (AdvisePeriodic releases a semaphore once per period).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "com/cunknown.h"
#include "strmbase/stream_interfaces.h"

namespace dshow {

class CSystemClock final : public CUnknown, public IReferenceClock {
 public:
  explicit CSystemClock(IUnknown* outer);
  ~CSystemClock() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT GetTime(REFERENCE_TIME* time) override;
  // Signals `event` once the clock reaches baseTime + streamTime.
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie) override;
  // Releases `semaphore` at startTime and every periodTime after it.
  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                         DWORD_PTR* cookie) override;
  // S_FALSE for a cookie that is not (or no longer) advised.
  HRESULT Unadvise(DWORD_PTR cookie) override;

  // The clock's time, also for the graph itself.
  static REFERENCE_TIME Now();

 private:
  struct Advise {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for a one-shot advise
    HANDLE handle;
  };

  HRESULT AddAdvise(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle, DWORD_PTR* cookie);
  void AdviseLoop();
  // Takes the advises that are due, advancing periodic ones.
  std::vector<Advise> TakeDue(REFERENCE_TIME now);

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Advise> advises_;
  DWORD_PTR lastCookie_ = 0;
  bool stopping_ = false;
  std::thread adviseThread_;  // started by the first advise
};

}  // namespace dshow
