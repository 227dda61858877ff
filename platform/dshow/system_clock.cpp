// Threads: any thread reads the time and adds or removes advises; the advise
// thread (started by the first advise, joined by the destructor) waits for
// the next due time and signals the handles. One lock guards the advise list;
// handles are signalled after it is released.
#include "dshow/system_clock.h"

#include <algorithm>
#include <chrono>

#include "winbase/waitable.h"

namespace dshow {
namespace {

// How long the advise thread sleeps at most without a due advise; it is woken
// earlier whenever the list changes.
constexpr auto kIdleWait = std::chrono::seconds(1);

void Signal(const HANDLE handle, bool periodic) {
  if (periodic) {
    ReleaseSemaphore(handle, 1, nullptr);
  } else {
    SetEvent(handle);
  }
}

}  // namespace

CSystemClock::CSystemClock(IUnknown* outer) : CUnknown(L"System clock", outer) {}

CSystemClock::~CSystemClock() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (adviseThread_.joinable()) adviseThread_.join();
}

HRESULT CSystemClock::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

REFERENCE_TIME CSystemClock::Now() {
  using Units = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Units>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

HRESULT CSystemClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  *time = Now();
  return S_OK;
}

HRESULT CSystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                 DWORD_PTR* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!event || baseTime + streamTime <= 0) return E_INVALIDARG;
  return AddAdvise(baseTime + streamTime, 0, reinterpret_cast<HANDLE>(event), cookie);
}

HRESULT CSystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                                     DWORD_PTR* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!semaphore || startTime <= 0 || periodTime <= 0) return E_INVALIDARG;
  return AddAdvise(startTime, periodTime, reinterpret_cast<HANDLE>(semaphore), cookie);
}

HRESULT CSystemClock::AddAdvise(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle, DWORD_PTR* cookie) {
  {
    std::lock_guard lock(lock_);
    *cookie = ++lastCookie_;
    advises_.push_back(Advise{*cookie, due, period, handle});
    if (!adviseThread_.joinable()) adviseThread_ = std::thread(&CSystemClock::AdviseLoop, this);
  }
  changed_.notify_all();
  return S_OK;
}

HRESULT CSystemClock::Unadvise(DWORD_PTR cookie) {
  std::lock_guard lock(lock_);
  const auto removed = std::erase_if(advises_, [&](const Advise& advise) { return advise.cookie == cookie; });
  return removed ? S_OK : S_FALSE;
}

std::vector<CSystemClock::Advise> CSystemClock::TakeDue(REFERENCE_TIME now) {
  std::vector<Advise> due;
  for (Advise& advise : advises_) {
    if (advise.due > now) continue;
    due.push_back(advise);
    // A periodic advise that fell behind catches up one period per pass.
    if (advise.period) advise.due += advise.period;
  }
  std::erase_if(advises_, [&](const Advise& advise) { return advise.period == 0 && advise.due <= now; });
  return due;
}

void CSystemClock::AdviseLoop() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    const REFERENCE_TIME now = Now();
    std::vector<Advise> due = TakeDue(now);
    if (!due.empty()) {
      lock.unlock();
      for (const Advise& advise : due) Signal(advise.handle, advise.period != 0);
      lock.lock();
      continue;
    }
    auto next = std::min_element(advises_.begin(), advises_.end(),
                                 [](const Advise& a, const Advise& b) { return a.due < b.due; });
    auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kIdleWait);
    if (next != advises_.end()) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::nanoseconds((next->due - now) * 100)));
    }
    changed_.wait_for(lock, wait);
  }
}

}  // namespace dshow
