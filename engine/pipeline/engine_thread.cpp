/*
 * Runs a body on its own thread and ends it through a shared Run record that holds the stop event,
 * the thread and a finished flag. Start gives the record to both the object and the thread's
 * lambda; Stop takes it out of run_, sets the event and waits for the flag. As run_ is then empty,
 * a second Stop returns true at once, and Start can launch a new run while an abandoned one is
 * still finishing.
 */
#include "engine/pipeline/engine_thread.h"

#include <chrono>
#include <condition_variable>

#include "com/cocreate.h"
#include "common/debuglog.h"

namespace engine {

struct CEngineThread::Run {
  CEventHandle stop{true};
  std::thread thread;
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;  // guarded by lock
};

CEngineThread::~CEngineThread() {
  // Destroying a std::thread that is still joinable terminates the process, so it is detached
  // first.
  if (run_ && run_->thread.joinable()) run_->thread.detach();
}

bool CEngineThread::Start(Body body) {
  std::lock_guard guard(lock_);
  if (run_) return true;
  auto run = std::make_shared<Run>();
  try {
    run->thread = std::thread([run, body = std::move(body)] {
      // The body creates filters and graphs (a restart builds a graph).
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      body(run->stop);
      CoUninitialize();
      std::lock_guard ended(run->lock);
      run->finished = true;
      run->ended.notify_all();
    });
  } catch (const std::system_error&) {
    // run_ stays empty here, so a later Start can try again.
    return false;
  }
  run_ = std::move(run);
  return true;
}

bool CEngineThread::IsStarted() {
  std::lock_guard guard(lock_);
  return run_ != nullptr;
}

std::shared_ptr<CEngineThread::Run> CEngineThread::TakeRun() {
  std::lock_guard guard(lock_);
  return std::move(run_);
}

bool CEngineThread::Stop(DWORD milliseconds, const wchar_t* warning) {
  std::shared_ptr<Run> run = TakeRun();
  if (!run) return true;
  run->stop.Set();
  if (run->thread.get_id() == std::this_thread::get_id()) {
    run->thread.detach();  // the thread ends when its body sees the event
    return true;
  }
  std::unique_lock ended(run->lock);
  // std::thread has no timed join, so the flag and the condition variable provide the bounded
  // wait. The flag is tested before waiting, so a body that ended before Stop was called is not
  // missed.
  if (run->ended.wait_for(ended, std::chrono::milliseconds(milliseconds), [&] { return run->finished; })) {
    ended.unlock();
    run->thread.join();
    return true;
  }
  ended.unlock();
  orvaDbgLog(TRACE, 0, L"%s", warning);
  run->thread.detach();  // abandoned: it keeps `run` alive until its body returns
  return false;
}

}  // namespace engine
