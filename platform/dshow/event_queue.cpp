// Threads: filters push from their streaming and worker threads, the host
// pops and changes the notification from its own threads. One lock guards
// the queue and the notification target; the wait handle is set and reset
// under it, so it always tells whether events wait. Messages are posted after
// the lock is released.
#include "dshow/event_queue.h"

#include <chrono>

#include "strmbase/graph_interfaces.h"
#include "winbase/handle.h"
#include "winbase/message.h"
#include "winbase/waitable.h"

namespace dshow {

GraphEventQueue::GraphEventQueue() : waitHandle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

GraphEventQueue::~GraphEventQueue() {
  for (const GraphEvent& event : events_) FreeEventParams(event);
  CloseHandle(waitHandle_);
}

void GraphEventQueue::Push(const GraphEvent& event) {
  NotifyTarget target;
  {
    std::lock_guard lock(lock_);
    if (notifyFlags_ & AM_MEDIAEVENT_NONOTIFY) {
      FreeEventParams(event);
      return;
    }
    events_.push_back(event);
    SetEvent(waitHandle_);
    target = notify_;
  }
  queued_.notify_one();
  Post(target);
}

bool GraphEventQueue::Pop(DWORD milliseconds, GraphEvent* event) {
  std::unique_lock lock(lock_);
  const auto ready = [this] { return !events_.empty(); };
  if (milliseconds == INFINITE) {
    queued_.wait(lock, ready);
  } else if (!queued_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    return false;
  }
  *event = events_.front();
  events_.pop_front();
  if (events_.empty()) ResetEvent(waitHandle_);
  return true;
}

void GraphEventQueue::SetNotifyWindow(HWND window, UINT message, LONG_PTR instanceData) {
  NotifyTarget target;
  {
    std::lock_guard lock(lock_);
    notify_ = NotifyTarget{window, message, instanceData};
    // Events that came before the window was bound would otherwise wait
    // unseen until the next one.
    if (!events_.empty()) target = notify_;
  }
  Post(target);
}

void GraphEventQueue::SetNotifyFlags(LONG flags) {
  std::lock_guard lock(lock_);
  notifyFlags_ = flags;
}

LONG GraphEventQueue::NotifyFlags() {
  std::lock_guard lock(lock_);
  return notifyFlags_;
}

void GraphEventQueue::Post(const NotifyTarget& target) {
  if (target.window) PostMessageW(target.window, target.message, 0, target.instanceData);
}

}  // namespace dshow
