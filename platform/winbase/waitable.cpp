// Events, semaphores, mutexes and the wait functions.
//
// Threads: any thread may create, signal or wait. Locks: the one wait lock
// (WaitState::lock) guards every object's state, its list of waiters, each
// registered waiter's `done` and `result`, the name table and the table of
// owned mutexes. The handle table's lock is taken only before the wait lock,
// never while holding it.
//
// Waking: a waiter sleeps on the condition variable of its WakeSignal with
// the wait lock released. A thread that signals an object does so under a
// WaitLockHold: under the lock it hands the object to the waiters it
// satisfies (sets their `done` and `result`) and collects their signals;
// it notifies them only after releasing the lock, so a woken thread finds
// the lock free instead of waking only to block on it. That is safe because
// - the waiter reads `done` under the lock before it sleeps and after every
//   wake-up, and `done` is set under the lock before the notify: a notify
//   can come late, but it is never needed before the waiter sleeps, and a
//   waiter that wakes for another reason (time-out, spurious) sees `done`;
// - the waker touches the waiter itself only under the lock, while it is
//   registered, and keeps only a shared reference to the signal: a waiter
//   may see `done` and return (its Waiter, on its stack, is gone) before
//   the notify, which then reaches a signal nobody sleeps on any more;
// - each blocking wait has a signal of its own, so a late notify never
//   lands on a later wait's condition variable.
#include "winbase/waitable.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "winbase/error.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"

namespace winbase {

// What one blocking wait sleeps on, shared with the wakers that have yet to notify it.
struct WakeSignal {
  std::condition_variable wake;
};

// One thread's wait, registered on every object it waits for.
struct Waiter {
  DWORD threadId = 0;
  bool waitAll = false;
  std::span<Waitable* const> objects;  // kept alive by the waiting call
  bool done = false;                   // set, with result, by whoever satisfied the wait
  DWORD result = WAIT_TIMEOUT;
  std::shared_ptr<WakeSignal> signal;
};

namespace {

struct WaitState {
  std::mutex lock;
  std::unordered_map<std::wstring, std::weak_ptr<Waitable>> names;
  std::unordered_map<DWORD, std::vector<std::weak_ptr<KernelObject>>> ownedMutexes;
};

WaitState& State() {
  static WaitState* state = new WaitState;  // never destroyed: threads may outlive static destruction
  return *state;
}

// Takes what the waiter waits for when it can have it now, and records the result.
bool TrySatisfy(Waiter& waiter) {
  if (waiter.waitAll) {
    for (Waitable* object : waiter.objects) {
      if (!object->IsSignalledFor(waiter.threadId)) return false;
    }
    bool abandoned = false;
    for (Waitable* object : waiter.objects) abandoned |= object->Acquire(waiter.threadId);
    waiter.result = abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    return true;
  }
  for (DWORD i = 0; i < waiter.objects.size(); ++i) {
    if (waiter.objects[i]->IsSignalledFor(waiter.threadId)) {
      waiter.result = (waiter.objects[i]->Acquire(waiter.threadId) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      return true;
    }
  }
  return false;
}

class Event final : public Waitable {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  bool IsSignalledFor(DWORD) const override { return signalled_; }
  bool Acquire(DWORD) override {
    if (!manualReset_) signalled_ = false;
    return false;
  }

  void Set(WaitLockHold& hold) {
    signalled_ = true;
    WakeWaiters(hold);
  }
  void Reset() { signalled_ = false; }
  // Releases the threads waiting right now (one for auto-reset), then resets.
  void Pulse(WaitLockHold& hold) {
    Set(hold);
    signalled_ = false;
  }

 private:
  const bool manualReset_;
  bool signalled_;
};

class Semaphore final : public Waitable {
 public:
  Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}

  bool IsSignalledFor(DWORD) const override { return count_ > 0; }
  bool Acquire(DWORD) override {
    --count_;
    return false;
  }

  // False when the count would pass the maximum; nothing changes then.
  bool Release(LONG releaseCount, LPLONG previousCount, WaitLockHold& hold) {
    if (releaseCount > maximum_ - count_) return false;
    if (previousCount) *previousCount = count_;
    count_ += releaseCount;
    WakeWaiters(hold);
    return true;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

// Each owner's mutexes, so they can be abandoned when it ends.
void RememberOwned(DWORD threadId, const std::shared_ptr<KernelObject>& mutex) {
  State().ownedMutexes[threadId].push_back(mutex);
}

void ForgetOwned(DWORD threadId, const KernelObject* mutex) {
  auto entry = State().ownedMutexes.find(threadId);
  if (entry == State().ownedMutexes.end()) return;
  std::erase_if(entry->second, [mutex](const std::weak_ptr<KernelObject>& owned) {
    auto alive = owned.lock();
    return !alive || alive.get() == mutex;
  });
  if (entry->second.empty()) State().ownedMutexes.erase(entry);
}

// Owned by one thread at a time, recursively.
class Mutex final : public Waitable {
 public:
  bool IsSignalledFor(DWORD threadId) const override { return depth_ == 0 || owner_ == threadId; }
  bool Acquire(DWORD threadId) override {
    if (depth_++ == 0) {
      owner_ = threadId;
      RememberOwned(threadId, shared_from_this());
    }
    return std::exchange(abandoned_, false);
  }

  // False when the caller does not own the mutex.
  bool Release(DWORD threadId, WaitLockHold& hold) {
    if (depth_ == 0 || owner_ != threadId) return false;
    if (--depth_ == 0) {
      ForgetOwned(threadId, this);
      WakeWaiters(hold);
    }
    return true;
  }

  void Abandon(WaitLockHold& hold) {
    depth_ = 0;
    abandoned_ = true;
    WakeWaiters(hold);
  }

 private:
  DWORD owner_ = 0;
  DWORD depth_ = 0;
  bool abandoned_ = false;
};

// Abandons the mutexes a thread still owns when it ends. Threads made by
// CreateThread do that themselves before their handle is signalled; this
// covers every other thread that waits or creates a mutex.
struct MutexExitHook {
  const DWORD threadId = GetCurrentThreadId();
  ~MutexExitHook() { AbandonMutexesOf(threadId); }
};

void WatchThreadExit() {
  thread_local MutexExitHook hook;
  static_cast<void>(hook);
}

template <typename T>
std::shared_ptr<T> Lookup(HANDLE handle) {
  auto object = FromHandleAs<T>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Creates an object (make() runs under the wait lock) or, for a name in use,
// opens the existing one.
template <typename T, typename Make>
HANDLE CreateNamed(LPCWSTR name, Make make) {
  std::shared_ptr<T> object;
  DWORD error = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    if (!name || !*name) {
      object = make();
    } else {
      std::weak_ptr<Waitable>& slot = State().names[name];
      auto existing = slot.lock();
      if (!existing) {
        object = make();
        slot = object;
      } else {
        object = std::dynamic_pointer_cast<T>(existing);
        error = object ? ERROR_ALREADY_EXISTS : ERROR_INVALID_HANDLE;
      }
    }
  }
  SetLastError(error);
  return object ? MakeHandle(std::move(object)) : nullptr;
}

// The objects come from the caller's stack; a wait that is satisfied at once
// or does not wait allocates and registers nothing.
DWORD Wait(std::span<Waitable* const> objects, bool waitAll, DWORD milliseconds) {
  WatchThreadExit();
  Waiter waiter;
  waiter.threadId = GetCurrentThreadId();
  waiter.waitAll = waitAll;
  waiter.objects = objects;

  std::unique_lock<std::mutex> lock(State().lock);
  if (TrySatisfy(waiter) || milliseconds == 0) return waiter.result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  waiter.signal = std::make_shared<WakeSignal>();
  for (Waitable* object : waiter.objects) object->AddWaiter(&waiter);
  const auto satisfied = [&waiter] { return waiter.done; };
  if (milliseconds == INFINITE) {
    waiter.signal->wake.wait(lock, satisfied);
  } else {
    waiter.signal->wake.wait_until(lock, deadline, satisfied);
  }
  for (Waitable* object : waiter.objects) object->RemoveWaiter(&waiter);
  return waiter.result;
}

}  // namespace

void Waitable::RemoveWaiter(Waiter* waiter) { std::erase(waiters_, waiter); }

void Waitable::WakeWaiters(WaitLockHold& hold) {
  for (Waiter* waiter : waiters_) {
    if (!waiter->done && TrySatisfy(*waiter)) {
      waiter->done = true;
      hold.Wake(waiter->signal);
    }
  }
}

WaitLockHold::WaitLockHold() : lock_(State().lock) {}

WaitLockHold::~WaitLockHold() {
  lock_.unlock();
  for (std::size_t i = 0; i < count_; ++i) first_[i]->wake.notify_one();
  for (const auto& signal : more_) signal->wake.notify_one();
}

void WaitLockHold::Wake(const std::shared_ptr<WakeSignal>& signal) {
  if (count_ < first_.size()) {
    first_[count_++] = signal;
  } else {
    more_.push_back(signal);
  }
}

std::mutex& WaitLock() { return State().lock; }

void AbandonMutexesOf(DWORD threadId) {
  WaitLockHold hold;
  auto entry = State().ownedMutexes.find(threadId);
  if (entry == State().ownedMutexes.end()) return;
  const auto owned = std::move(entry->second);
  State().ownedMutexes.erase(entry);
  for (const auto& weak : owned) {
    if (auto mutex = std::static_pointer_cast<Mutex>(weak.lock())) mutex->Abandon(hold);
  }
}

}  // namespace winbase

using winbase::Lookup;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return winbase::CreateNamed<winbase::Event>(
      name, [&] { return std::make_shared<winbase::Event>(manualReset != FALSE, initialState != FALSE); });
}

BOOL SetEvent(HANDLE event) {
  auto object = Lookup<winbase::Event>(event);
  if (!object) return FALSE;
  winbase::WaitLockHold hold;
  object->Set(hold);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = Lookup<winbase::Event>(event);
  if (!object) return FALSE;
  std::lock_guard<std::mutex> guard(winbase::WaitLock());
  object->Reset();
  return TRUE;
}

BOOL PulseEvent(HANDLE event) {
  auto object = Lookup<winbase::Event>(event);
  if (!object) return FALSE;
  winbase::WaitLockHold hold;
  object->Pulse(hold);
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return winbase::CreateNamed<winbase::Semaphore>(
      name, [&] { return std::make_shared<winbase::Semaphore>(initialCount, maximumCount); });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  auto object = Lookup<winbase::Semaphore>(semaphore);
  if (!object) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  winbase::WaitLockHold hold;
  if (!object->Release(releaseCount, previousCount, hold)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

// An existing named mutex is opened without taking ownership, whatever initialOwner says.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (initialOwner) winbase::WatchThreadExit();
  return winbase::CreateNamed<winbase::Mutex>(name, [&] {
    auto mutex = std::make_shared<winbase::Mutex>();
    if (initialOwner) mutex->Acquire(GetCurrentThreadId());
    return mutex;
  });
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = Lookup<winbase::Mutex>(mutex);
  if (!object) return FALSE;
  winbase::WaitLockHold hold;
  if (!object->Release(GetCurrentThreadId(), hold)) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const auto object = Lookup<winbase::Waitable>(handle);
  if (!object) return WAIT_FAILED;
  winbase::Waitable* const objects[] = {object.get()};
  return winbase::Wait(objects, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::array<std::shared_ptr<winbase::Waitable>, MAXIMUM_WAIT_OBJECTS> held;
  std::array<winbase::Waitable*, MAXIMUM_WAIT_OBJECTS> objects{};
  for (DWORD i = 0; i < count; ++i) {
    held[i] = Lookup<winbase::Waitable>(handles[i]);
    if (!held[i]) return WAIT_FAILED;
    objects[i] = held[i].get();
    // Waiting for all of one object twice could never be satisfied in one step.
    if (waitAll && std::find(objects.begin(), objects.begin() + i, objects[i]) != objects.begin() + i) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  return winbase::Wait(std::span(objects.data(), count), waitAll != FALSE, milliseconds);
}
