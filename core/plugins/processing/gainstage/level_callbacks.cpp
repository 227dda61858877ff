/*
 * Passes levels from the audio thread to the registered functions through a single slot and an
 * event. Publish overwrites the slot and sets newLevels; the thread in ThreadMain wakes, copies
 * the slot with TakeLevels and calls the table's functions through Deliver. Levels that arrive
 * while callbacks run replace one another, so only the latest are delivered. Setting stop ends the
 * loop.
 */
#include "core/plugins/processing/gainstage/level_callbacks.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "common/debuglog.h"
#include "common/event_handle.h"
#include "winbase/waitable.h"

namespace {

constexpr DWORD kStopWaitMs = 1000;

unsigned long long AddressOf(AudioLevelCallback callback) { return reinterpret_cast<std::uintptr_t>(callback); }

}  // namespace

struct LevelCallbacks::Shared {
  std::mutex callbackLock;
  std::map<AudioLevelCallback, void*> callbacks;  // ordered by the function's address
  std::mutex levelsLock;
  AudioLevels levels{};
  CEventHandle stop{true};
  CEventHandle newLevels{false};
  std::atomic<bool> stopping{false};

  // The copy is logged after the lock is released, so that Publish on the audio thread waits for
  // no more than a struct copy.
  AudioLevels TakeLevels() {
    AudioLevels copy;
    {
      std::lock_guard guard(levelsLock);
      copy = levels;
    }
    for (int c = 0; c < kVolumeChannels; ++c) {
      orvaDbgLogA(TRACE, 9, "AudioVolume::CallbackThread: levels.max[%i] = %i", c, copy.max[c]);
    }
    return copy;
  }

  void Deliver(const AudioLevels& copy) {
    std::lock_guard guard(callbackLock);
    orvaDbgLogA(TRACE, 9, "AudioVolume::CallbackThread: sending data to callback handler functions (%i)",
                static_cast<int>(callbacks.size()));
    for (const auto& [callback, context] : callbacks) {
      // Tested before each callback so that a stop skips the rest of the table.
      if (stopping) return;
      // Caught here, a throwing callback costs neither the remaining callbacks their levels nor
      // the thread its loop.
      try {
        callback(context, copy);
      } catch (...) {
        orvaDbgLogA(TRACE, 0, "AudioVolume::CallbackThread: ERROR: a level callback failed");
      }
    }
  }
};

LevelCallbacks::LevelCallbacks() : shared_(std::make_shared<Shared>()) {
  // The heap copy carries shared ownership through the thread's void pointer. ThreadMain frees it
  // once started; if the start fails, it is freed here and the filter runs without level
  // callbacks.
  auto* threadShare = new std::shared_ptr<Shared>(shared_);
  if (!thread_.Start(&LevelCallbacks::ThreadMain, threadShare)) {
    delete threadShare;
    orvaDbgLogA(TRACE, 0, "AudioVolume::AudioVolume: ERROR: the callback thread could not be started");
  }
}

LevelCallbacks::~LevelCallbacks() {
  // Both signals are needed: the flag cuts short a delivery under way, the event wakes a waiting
  // thread.
  shared_->stopping = true;
  shared_->stop.Set();
  orvaDbgLogA(TRACE, 5, "AudioVolume::~AudioVolume: waiting for callback thread");
  thread_.Stop(kStopWaitMs);
}

void LevelCallbacks::ThreadMain(void* context, const WorkerRun& run) {
  // The thread holds its own share of the state, for as long as it runs.
  const std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(context));
  const std::shared_ptr<Shared> shared = *owned;
  orvaDbgLogA(TRACE, 5, "AudioVolume::CallbackThread: enter");
  const HANDLE events[] = {shared->stop.Handle(), shared->newLevels.Handle()};
  // With both events set, the wait reports the lower index, so stop wins over pending levels. A
  // failed wait ends the loop too.
  while (run.IsRunning() && WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    shared->Deliver(shared->TakeLevels());
  }
  orvaDbgLogA(TRACE, 5, "AudioVolume::CallbackThread: leave");
}

HRESULT LevelCallbacks::Add(void* context, AudioLevelCallback callback) {
  if (!callback) return E_INVALIDARG;
  std::lock_guard guard(shared_->callbackLock);
  orvaDbgLogA(TRACE, 3, "AudioVolume::SetCallback: adding new handler function for callback: 0x%I64X",
              AddressOf(callback));
  shared_->callbacks.emplace(callback, context);
  return S_OK;
}

HRESULT LevelCallbacks::Remove(AudioLevelCallback callback) {
  if (!callback) return E_INVALIDARG;
  std::lock_guard guard(shared_->callbackLock);
  orvaDbgLogA(TRACE, 3, "AudioVolume::RemoveCallback: removing handler function for callback: 0x%I64X",
              AddressOf(callback));
  shared_->callbacks.erase(callback);
  return S_OK;
}

void LevelCallbacks::Clear() {
  std::lock_guard guard(shared_->callbackLock);
  shared_->callbacks.clear();
}

void LevelCallbacks::Publish(const AudioLevels& levels) {
  {
    std::lock_guard guard(shared_->levelsLock);
    shared_->levels = levels;
  }
  orvaDbgLogA(TRACE, 9, "AudioVolume::Transform: set event m_hNewAudioLevelsEvent");
  shared_->newLevels.Set();
}
