// CSplitterWorker: the splitters' command-driven thread (the demux thread
// and each output pin's delivery thread). A client sends a command and waits
// for the reply with a bound; a thread that does not answer in time is logged
// and abandoned: it runs on until its body returns, keeping what it uses
// alive (its body holds a reference to its filter, and its command channel is
// its own), and a later Create starts a fresh thread on a fresh channel.
// Priorities are kept as values only.
//
// Threads: clients (the graph's control thread) call CallWorker one at a time
// (the access lock); the worker calls GetRequest, CheckRequest and Reply on
// its own channel. Each channel has its own lock; the wake function given to
// Create runs on the client's thread after the command is posted, holding no
// lock of this class.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "winbase/types.h"

// How long a client waits for a thread's reply before it abandons the thread.
inline constexpr DWORD kWorkerReplyTimeoutMs = 10000;

class CSplitterWorker {
 public:
  explicit CSplitterWorker(const char* name) : name_(name) {}
  ~CSplitterWorker();
  CSplitterWorker(const CSplitterWorker&) = delete;
  CSplitterWorker& operator=(const CSplitterWorker&) = delete;

  // Starts a thread that runs `body`; `wake` (may be empty) makes the body's
  // own waits notice a command. False when a thread runs already or cannot start.
  bool Create(std::function<void()> body, std::function<void()> wake = {});
  bool ThreadExists();
  // Sends a command and waits up to `timeoutMs` for the reply. False without a
  // thread or without a reply in time (the thread is then abandoned).
  bool CallWorker(DWORD command, DWORD* reply = nullptr, DWORD timeoutMs = kWorkerReplyTimeoutMs);
  // Sends the exit command and waits for the thread to end; abandons it after the time-out.
  void Exit(DWORD command, DWORD timeoutMs = kWorkerReplyTimeoutMs);

  // Worker side, on the worker's own thread.
  DWORD GetRequest();
  bool CheckRequest(DWORD* command = nullptr);
  void Reply(DWORD result);

  void SetPriority(int priority) { priority_ = priority; }
  int Priority() const { return priority_; }

  // A thread's command mailbox (its own: an abandoned thread keeps it).
  struct Channel;

 private:
  // Leaves the thread to end by itself.
  void AbandonLocked(const char* what);
  // Waits until the thread has ended (joined) or the time-out passed (abandoned).
  void JoinLocked(DWORD timeoutMs);

  const char* const name_;
  std::mutex access_;
  std::shared_ptr<Channel> channel_;  // the running thread's
  std::thread thread_;
  std::function<void()> wake_;
  std::atomic<int> priority_{0};
};
