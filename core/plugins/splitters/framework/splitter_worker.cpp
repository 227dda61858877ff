/*
 * Runs a body on its own thread and passes it one command at a time through a Channel that client
 * and thread share. CallWorker posts a command, runs the wake function and blocks; the body picks
 * the command up with GetRequest or CheckRequest and must call Reply to release the client. A
 * client holds access_ while it waits and takes the channel's lock inside it, whereas the worker
 * side takes the channel's lock alone. When a wait times out, the thread is detached and Create
 * can start another.
 */
#include "core/plugins/splitters/framework/splitter_worker.h"

#include <pthread.h>

#include <chrono>
#include <string>

#include "core/plugins/decoders/debuglog/debuglog.h"

struct CSplitterWorker::Channel {
  std::mutex lock;
  std::condition_variable changed;
  bool pending = false;  // a command waits for its reply
  DWORD command = 0;
  bool replied = false;
  DWORD reply = 0;
  bool finished = false;                 // the body has returned
  std::atomic<bool> pendingFlag{false};  // read by CheckRequest without the lock
};

namespace {

// The channel of the worker whose thread is the calling one.
thread_local std::shared_ptr<CSplitterWorker::Channel> currentChannel;

}  // namespace

CSplitterWorker::~CSplitterWorker() {
  std::lock_guard lock(access_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The last reference went on the thread itself: it ends on its own.
    thread_.detach();
    return;
  }
  // No command is sent here, so unless the body is already on its way out the wait runs its full
  // length.
  JoinLocked(kWorkerReplyTimeoutMs);
}

bool CSplitterWorker::Create(std::function<void()> body, std::function<void()> wake) {
  std::lock_guard lock(access_);
  if (thread_.joinable()) return false;
  auto channel = std::make_shared<Channel>();
  try {
    // Linux takes thread names of at most 15 characters and rejects longer ones, so the name is
    // cut.
    thread_ = std::thread([channel, body = std::move(body), name = std::string(name_).substr(0, 15)] {
      // Named, so that tools (and the idle-cost test) can tell the splitter's threads apart.
      pthread_setname_np(pthread_self(), name.c_str());
      currentChannel = channel;
      body();
      currentChannel.reset();
      std::lock_guard channelLock(channel->lock);
      channel->finished = true;
      channel->changed.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  channel_ = std::move(channel);
  wake_ = std::move(wake);
  return true;
}

bool CSplitterWorker::ThreadExists() {
  std::lock_guard lock(access_);
  return thread_.joinable();
}

bool CSplitterWorker::CallWorker(DWORD command, DWORD* reply, DWORD timeoutMs) {
  std::lock_guard lock(access_);
  if (!thread_.joinable()) return false;
  Channel& channel = *channel_;
  {
    std::lock_guard channelLock(channel.lock);
    channel.command = command;
    // Cleared before the wait, or the previous command's reply would satisfy it at once.
    channel.replied = false;
    channel.pending = true;
    channel.pendingFlag = true;
    channel.changed.notify_all();
  }
  // The channel lock is free by now, so a body woken here can read the command straight away.
  if (wake_) wake_();
  std::unique_lock channelLock(channel.lock);
  // The wait also ends when the body returns, so a thread that ends without replying does not hold
  // the client until the time-out.
  if (!channel.changed.wait_for(channelLock, std::chrono::milliseconds(timeoutMs),
                                [&] { return channel.replied || channel.finished; })) {
    channelLock.unlock();
    AbandonLocked("reply");
    return false;
  }
  if (!channel.replied) return false;
  if (reply) *reply = channel.reply;
  return true;
}

void CSplitterWorker::Exit(DWORD command, DWORD timeoutMs) {
  if (!CallWorker(command, nullptr, timeoutMs)) return;
  std::lock_guard lock(access_);
  if (thread_.joinable()) JoinLocked(timeoutMs);
}

void CSplitterWorker::JoinLocked(DWORD timeoutMs) {
  Channel& channel = *channel_;
  std::unique_lock channelLock(channel.lock);
  if (!channel.changed.wait_for(channelLock, std::chrono::milliseconds(timeoutMs), [&] { return channel.finished; })) {
    channelLock.unlock();
    AbandonLocked("end");
    return;
  }
  channelLock.unlock();
  thread_.join();
}

void CSplitterWorker::AbandonLocked(const char* what) {
  orvaDbgLog(ERROR, 0, "%s thread did not %s in time: left to end by itself", name_, what);
  // After detaching, joinable() is false and Create works again; the reference the thread captured
  // keeps the channel alive.
  thread_.detach();
  channel_.reset();
}

DWORD CSplitterWorker::GetRequest() {
  Channel& channel = *currentChannel;
  std::unique_lock lock(channel.lock);
  channel.changed.wait(lock, [&] { return channel.pending; });
  return channel.command;
}

// Does not consume the command: it answers true until Reply, and false on a thread that has no
// channel.
bool CSplitterWorker::CheckRequest(DWORD* command) {
  const std::shared_ptr<Channel>& channel = currentChannel;
  if (!channel || !channel->pendingFlag) return false;
  if (command) {
    std::lock_guard lock(channel->lock);
    *command = channel->command;
  }
  return true;
}

void CSplitterWorker::Reply(DWORD result) {
  Channel& channel = *currentChannel;
  std::lock_guard lock(channel.lock);
  channel.reply = result;
  channel.pending = false;
  channel.pendingFlag = false;
  channel.replied = true;
  channel.changed.notify_all();
}
