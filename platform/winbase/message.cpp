// Threads: any thread posts and sends messages. Each window belongs to the
// thread that created it, which pumps its queue and runs its procedure; a
// kOwnThread window gets a detached pump thread of its own. A thread that
// waits for a reply to SendMessageW waits on its own queue, so it can run
// messages sent to it meanwhile.
//
// Locks: one mutex per thread queue guards its posted messages, incoming
// sends, timers, quit request, its windows and their states, and the replies
// to its own sends. A thread holds at most one queue lock at a time and never
// while calling a window procedure, the handle table or window.cpp (whose
// table lock is taken before a queue lock).
#include "winbase/message.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "winbase/clock.h"
#include "winbase/error.h"
#include "winbase/handle.h"
#include "winbase/hresult.h"
#include "winbase/window.h"

namespace winbase {
namespace {

using Clock = std::chrono::steady_clock;

struct ThreadQueue;

// A SendMessageW waiting for its reply; `result` and `done` are guarded by
// the sender's queue lock.
struct Sent {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool destroy;  // a DestroyWindow from another thread rather than a message
  std::shared_ptr<ThreadQueue> sender;
  LRESULT result = 0;
  bool done = false;
  bool windowGone = false;  // the window went before the message ran
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  Clock::duration interval;
  Clock::time_point due;
  TIMERPROC proc;
};

struct ThreadQueue {
  std::thread::id thread = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> incoming;
  std::vector<Timer> timers;
  std::vector<HWND> windows;
  std::optional<int> quitCode;
  bool ended = false;  // the thread has exited
  int wakeFd = -1;     // an eventfd an event loop watches (QueueWakeFd), or -1

  ~ThreadQueue() {
    if (wakeFd >= 0) close(wakeFd);
  }
  // Wakes the thread, waiting in GetMessageW or in an event loop. Lock held.
  void Wake() {
    wake.notify_all();
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);  // full counter: already readable
  }
};

enum class WindowState { kAlive, kDestroying, kDestroyed };

class Window : public KernelObject {
 public:
  Window(WNDPROC proc, void* context, std::shared_ptr<ThreadQueue> queue, bool ownThread)
      : proc(proc), userData(reinterpret_cast<LONG_PTR>(context)), queue(std::move(queue)), ownThread(ownThread) {}

  std::atomic<WNDPROC> proc;  // GWLP_WNDPROC replaces it (a control subclassed by its dialog's code)
  std::atomic<LONG_PTR> userData;
  const std::shared_ptr<ThreadQueue> queue;
  const bool ownThread;
  WindowState state = WindowState::kAlive;  // guarded by queue->lock

  bool OwnedByCaller() const { return queue->thread == std::this_thread::get_id(); }
  bool Alive() {
    std::lock_guard<std::mutex> guard(queue->lock);
    return state != WindowState::kDestroyed;
  }
};

std::shared_ptr<Window> WindowFrom(HWND hwnd) {
  auto window = FromHandleAs<Window>(reinterpret_cast<HANDLE>(hwnd));
  if (!window || !window->Alive()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return window;
}

void Complete(const std::shared_ptr<Sent>& sent, LRESULT result, bool windowGone = false) {
  std::lock_guard<std::mutex> guard(sent->sender->lock);
  sent->result = result;
  sent->done = true;
  sent->windowGone = windowGone;
  sent->sender->Wake();
}

// Removes everything queued for `hwnd`; returns the sends waiting for it.
std::vector<std::shared_ptr<Sent>> DropQueuedFor(ThreadQueue& q, HWND hwnd) {
  std::erase_if(q.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(q.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
  std::erase(q.windows, hwnd);
  std::vector<std::shared_ptr<Sent>> orphans;
  std::erase_if(q.incoming, [&](const std::shared_ptr<Sent>& s) {
    if (s->hwnd != hwnd) return false;
    orphans.push_back(s);
    return true;
  });
  return orphans;
}

BOOL DestroyOnOwnerThread(HWND hwnd, const std::shared_ptr<Window>& window);

// Destroys the window's children (and theirs), each on its own thread.
void DestroyChildren(HWND parent) {
  for (HWND child : ChildWindows(parent)) {
    if (auto window = WindowFrom(child)) DestroyOnOwnerThread(child, window);
  }
}

// Destroys a window on its owning thread: WM_DESTROY goes to it first, then
// its children go, as on Windows.
BOOL DestroyOnOwner(HWND hwnd, const std::shared_ptr<Window>& window) {
  ThreadQueue& q = *window->queue;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (window->state != WindowState::kAlive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    window->state = WindowState::kDestroying;
  }
  window->proc.load()(hwnd, WM_DESTROY, 0, 0);
  DestroyChildren(hwnd);
  std::vector<std::shared_ptr<Sent>> orphans;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    window->state = WindowState::kDestroyed;
    orphans = DropQueuedFor(q, hwnd);
    if (window->ownThread) {
      q.quitCode = 0;  // its pump thread ends with it
      q.Wake();
    }
  }
  for (auto& sent : orphans) Complete(sent, 0, true);
  CloseHandle(reinterpret_cast<HANDLE>(hwnd));
  return TRUE;
}

// Runs a message sent from another thread and hands the result back.
void Deliver(const std::shared_ptr<Sent>& sent) {
  auto window = WindowFrom(sent->hwnd);
  if (!window) {
    Complete(sent, 0, true);
  } else if (sent->destroy) {
    Complete(sent, DestroyOnOwner(sent->hwnd, window));
  } else {
    Complete(sent, window->proc.load()(sent->hwnd, sent->message, sent->wParam, sent->lParam));
  }
}

// Runs the sends waiting in `q` (the caller's queue); `held` locks q.lock
// before and after.
void DeliverIncoming(ThreadQueue& q, std::unique_lock<std::mutex>& held) {
  while (!q.incoming.empty()) {
    std::shared_ptr<Sent> sent = std::move(q.incoming.front());
    q.incoming.pop_front();
    held.unlock();
    Deliver(sent);
    held.lock();
  }
}

// Ends a thread's queue when the thread exits: its windows become invalid and
// sends waiting for them return 0. No window procedure runs any more.
void EndQueue(const std::shared_ptr<ThreadQueue>& q) {
  std::vector<std::shared_ptr<Sent>> orphans;
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> guard(q->lock);
    q->ended = true;
    orphans.assign(q->incoming.begin(), q->incoming.end());
    q->incoming.clear();
    q->posted.clear();
    q->timers.clear();
    windows.swap(q->windows);
  }
  for (auto& sent : orphans) Complete(sent, 0, true);
  for (HWND hwnd : windows) {
    if (auto window = FromHandleAs<Window>(reinterpret_cast<HANDLE>(hwnd))) {
      std::lock_guard<std::mutex> guard(q->lock);
      window->state = WindowState::kDestroyed;
    }
    CloseHandle(reinterpret_cast<HANDLE>(hwnd));
  }
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) EndQueue(queue);
  }
};

thread_local QueueHolder t_queue;

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.queue) t_queue.queue = std::make_shared<ThreadQueue>();
  return t_queue.queue;
}

HWND CreateOnThisThread(WNDPROC proc, void* context, bool ownThread) {
  auto queue = CurrentQueue();
  HWND hwnd = reinterpret_cast<HWND>(MakeHandle(std::make_shared<Window>(proc, context, queue, ownThread)));
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->windows.push_back(hwnd);
  return hwnd;
}

HWND CreateWithOwnThread(WNDPROC proc, void* context) {
  std::promise<HWND> created;
  std::future<HWND> result = created.get_future();
  try {
    std::thread([proc, context, &created] {
      HWND hwnd = CreateOnThisThread(proc, context, true);
      created.set_value(hwnd);  // `created` is gone after this
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      if (IsWindow(hwnd)) DestroyWindow(hwnd);  // a quit request without DestroyWindow
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return result.get();
}

// Sends `sent` to the window's owner and waits for the reply, running the
// messages sent to this thread meanwhile.
LRESULT SendAcross(const std::shared_ptr<Window>& window, const std::shared_ptr<Sent>& sent) {
  {
    std::lock_guard<std::mutex> guard(window->queue->lock);
    if (window->state == WindowState::kDestroyed || window->queue->ended) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    window->queue->incoming.push_back(sent);
    window->queue->Wake();
  }
  ThreadQueue& self = *sent->sender;
  std::unique_lock<std::mutex> held(self.lock);
  for (;;) {
    DeliverIncoming(self, held);
    if (sent->done) break;
    self.wake.wait(held);
  }
  if (sent->windowGone) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return sent->result;
}

// Destroys a window directly when the caller owns it, else on the owner's
// thread, the caller waiting (and running the sends it gets meanwhile).
BOOL DestroyOnOwnerThread(HWND hwnd, const std::shared_ptr<Window>& window) {
  if (window->OwnedByCaller()) return DestroyOnOwner(hwnd, window);
  auto sent = std::make_shared<Sent>(Sent{hwnd, WM_NULL, 0, 0, true, CurrentQueue()});
  return static_cast<BOOL>(SendAcross(window, sent));
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  return (!filter || m.hwnd == filter) && ((first == 0 && last == 0) || (m.message >= first && m.message <= last));
}

bool TakePosted(ThreadQueue& q, MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  auto it = std::find_if(q.posted.begin(), q.posted.end(),
                         [&](const MSG& m) { return Matches(m, filter, first, last) || m.message == WM_QUIT; });
  if (it == q.posted.end()) return false;
  *out = *it;
  if (remove) q.posted.erase(it);
  return true;
}

bool TakeQuit(ThreadQueue& q, MSG* out, bool remove) {
  if (!q.quitCode) return false;
  *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(*q.quitCode), 0, GetTickCount(), {}};
  if (remove) q.quitCode.reset();
  return true;
}

// The timer due first among those for `filter`, or null.
Timer* NextTimer(ThreadQueue& q, HWND filter, UINT first, UINT last) {
  Timer* next = nullptr;
  for (Timer& t : q.timers) {
    MSG probe{t.hwnd, WM_TIMER, t.id, 0, 0, {}};
    if (Matches(probe, filter, first, last) && (!next || t.due < next->due)) next = &t;
  }
  return next;
}

bool TakeTimer(ThreadQueue& q, MSG* out, HWND filter, UINT first, UINT last, bool remove) {
  Timer* timer = NextTimer(q, filter, first, last);
  Clock::time_point now = Clock::now();
  if (!timer || timer->due > now) return false;
  *out = MSG{timer->hwnd, WM_TIMER, timer->id, reinterpret_cast<LPARAM>(timer->proc), GetTickCount(), {}};
  if (remove) timer->due = now + timer->interval;
  return true;
}

// One pass over the caller's queue: sent messages run first, then a posted
// message, a quit request or a due timer is taken.
bool TakeNext(ThreadQueue& q, std::unique_lock<std::mutex>& held, MSG* out, HWND filter, UINT first, UINT last,
              bool remove) {
  DeliverIncoming(q, held);
  return TakePosted(q, out, filter, first, last, remove) || TakeQuit(q, out, remove) ||
         TakeTimer(q, out, filter, first, last, remove);
}

}  // namespace

HWND CreateMessageWindow(WNDPROC proc, void* context, MessagePump pump) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pump == MessagePump::kOwnThread ? CreateWithOwnThread(proc, context)
                                         : CreateOnThisThread(proc, context, false);
}

}  // namespace winbase

using winbase::WindowFrom;

BOOL DestroyWindow(HWND hwnd) {
  auto window = WindowFrom(hwnd);
  if (!window) return FALSE;
  if (!window->OwnedByCaller() && !window->ownThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return winbase::DestroyOnOwnerThread(hwnd, window);
}

BOOL IsWindow(HWND hwnd) { return WindowFrom(hwnd) ? TRUE : FALSE; }

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = WindowFrom(hwnd);
  if (!window) return FALSE;
  winbase::ThreadQueue& q = *window->queue;
  std::lock_guard<std::mutex> guard(q.lock);
  if (window->state == winbase::WindowState::kDestroyed || q.ended) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  q.posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {}});
  q.Wake();
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = WindowFrom(hwnd);
  if (!window) return 0;
  if (window->OwnedByCaller()) return window->proc.load()(hwnd, message, wParam, lParam);
  auto sent =
      std::make_shared<winbase::Sent>(winbase::Sent{hwnd, message, wParam, lParam, false, winbase::CurrentQueue()});
  return winbase::SendAcross(window, sent);
}

BOOL GetMessageW(LPMSG message, HWND filter, UINT first, UINT last) {
  if (!message || (filter && !WindowFrom(filter))) {
    if (!message) SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto q = winbase::CurrentQueue();
  std::unique_lock<std::mutex> held(q->lock);
  while (!winbase::TakeNext(*q, held, message, filter, first, last, true)) {
    if (winbase::Timer* timer = winbase::NextTimer(*q, filter, first, last)) {
      q->wake.wait_until(held, timer->due);
    } else {
      q->wake.wait(held);
    }
  }
  return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG message, HWND filter, UINT first, UINT last, UINT remove) {
  if (!message) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto q = winbase::CurrentQueue();
  std::unique_lock<std::mutex> held(q->lock);
  return winbase::TakeNext(*q, held, message, filter, first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* message) {
  if (!message) return 0;
  if (message->message == WM_TIMER && message->lParam) {
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  auto window = WindowFrom(message->hwnd);
  if (window && message->message == WM_PAINT) winbase::PaintHandled(message->hwnd);
  return window ? window->proc.load()(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode) {
  auto q = winbase::CurrentQueue();
  std::lock_guard<std::mutex> guard(q->lock);
  q->quitCode = exitCode;
  q->Wake();
}

bool winbase::IsOwnedByCaller(HWND hwnd) {
  auto window = WindowFrom(hwnd);
  return window && window->OwnedByCaller();
}

int winbase::QueueWakeFd() {
  auto q = winbase::CurrentQueue();
  std::lock_guard<std::mutex> guard(q->lock);
  if (q->wakeFd < 0) q->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (q->wakeFd >= 0 && (!q->posted.empty() || !q->incoming.empty() || q->quitCode)) q->Wake();
  return q->wakeFd;
}

int winbase::NextTimerDelay() {
  auto q = winbase::CurrentQueue();
  std::lock_guard<std::mutex> guard(q->lock);
  const winbase::Timer* next = winbase::NextTimer(*q, nullptr, 0, 0);
  if (!next) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next->due - winbase::Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 0x7FFFFFFF));
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto window = WindowFrom(hwnd);
  if (!window) return 0;
  if (index == GWL_STYLE) return winbase::SetWindowStyle(hwnd, value);
  if (index == GWLP_ID) return winbase::SetWindowId(hwnd, value);
  if (index == GWLP_WNDPROC) {
    if (!value) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<LONG_PTR>(window->proc.exchange(reinterpret_cast<WNDPROC>(value)));
  }
  if (index != GWLP_USERDATA) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return window->userData.exchange(value);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  auto window = WindowFrom(hwnd);
  if (!window) return 0;
  if (index == GWL_STYLE) return winbase::GetWindowStyle(hwnd);
  if (index == GWLP_ID) return winbase::GetWindowId(hwnd);
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(window->proc.load());
  if (index != GWLP_USERDATA) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return window->userData.load();
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR timerId, UINT elapse, TIMERPROC proc) {
  constexpr UINT kMinimum = 10;
  constexpr UINT kMaximum = 0x7FFFFFFF;
  auto window = WindowFrom(hwnd);
  if (!window) return 0;
  auto interval = std::chrono::milliseconds(std::clamp(elapse, kMinimum, kMaximum));
  winbase::ThreadQueue& q = *window->queue;
  std::lock_guard<std::mutex> guard(q.lock);
  std::erase_if(q.timers, [&](const winbase::Timer& t) { return t.hwnd == hwnd && t.id == timerId; });
  q.timers.push_back(winbase::Timer{hwnd, timerId, interval, winbase::Clock::now() + interval, proc});
  q.Wake();
  return timerId;
}

BOOL KillTimer(HWND hwnd, UINT_PTR timerId) {
  auto window = WindowFrom(hwnd);
  if (!window) return FALSE;
  winbase::ThreadQueue& q = *window->queue;
  std::lock_guard<std::mutex> guard(q.lock);
  if (std::erase_if(q.timers, [&](const winbase::Timer& t) { return t.hwnd == hwnd && t.id == timerId; }) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
