// The graph's event queue: events raised by filters wait here until the host
// takes them (GetEvent), on its own thread. While events wait, a manual-reset
// event is signalled, and every queued event posts the host's message to its
// notify window.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "dshow/event_params.h"
#include "winbase/types.h"

namespace dshow {

class GraphEventQueue {
 public:
  GraphEventQueue();
  // Frees the parameters of events nobody took.
  ~GraphEventQueue();
  GraphEventQueue(const GraphEventQueue&) = delete;
  GraphEventQueue& operator=(const GraphEventQueue&) = delete;

  // Takes ownership of the event's parameters. Discarded (and freed) while
  // notification is switched off (AM_MEDIAEVENT_NONOTIFY).
  void Push(const GraphEvent& event);
  // The oldest event, waiting up to `milliseconds` (INFINITE: no limit);
  // false when none came.
  bool Pop(DWORD milliseconds, GraphEvent* event);

  // Signalled while events wait; owned by the queue.
  HANDLE WaitHandle() const { return waitHandle_; }

  // Posts `message` (wParam 0, lParam `instanceData`) to `window` for every
  // event queued from now on, and once at once when events already wait.
  // A null window stops it.
  void SetNotifyWindow(HWND window, UINT message, LONG_PTR instanceData);
  void SetNotifyFlags(LONG flags);
  LONG NotifyFlags();

 private:
  struct NotifyTarget {
    HWND window = nullptr;
    UINT message = 0;
    LONG_PTR instanceData = 0;
  };

  static void Post(const NotifyTarget& target);

  std::mutex lock_;
  std::condition_variable queued_;
  std::deque<GraphEvent> events_;
  HANDLE waitHandle_;
  NotifyTarget notify_;
  LONG notifyFlags_ = 0;
};

}  // namespace dshow
