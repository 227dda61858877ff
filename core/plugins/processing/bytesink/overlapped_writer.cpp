/*
 * Blocks travel from Submit into a queue and out through ThreadMain, which loops over Next,
 * WriteFully and Finish on the writer's thread. One condition variable serves both sides: a new
 * block or a stop wakes the thread, a finished or dropped block wakes WaitUntilPendingAtMost. A
 * failed write doesn't end the loop, so later blocks are still written until the streaming thread
 * takes the error and drops the queue itself.
 */
#include "core/plugins/processing/bytesink/overlapped_writer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/debuglog.h"
#include "winbase/hresult.h"

namespace {

constexpr DWORD kStopWaitMs = 100;

struct Block {
  AlignedBytes data;
  std::size_t size;
};

}  // namespace

struct OverlappedWriter::Shared {
  explicit Shared(std::shared_ptr<OpenFd> file) : fd(std::move(file)) {}

  const std::shared_ptr<OpenFd> fd;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Block> queue;
  int inProgress = 0;
  DWORD error = ERROR_SUCCESS;
  bool stopping = false;

  // Call with the lock held. Two blocks queued and one being written make 3.
  int Pending() const { return static_cast<int>(queue.size()) + inProgress; }

  // Writer thread: the next block, or false when the writer goes.
  bool Next(Block* block) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return stopping || !queue.empty(); });
    if (stopping) return false;
    *block = std::move(queue.front());
    queue.pop_front();
    // Set under the same lock as the pop: a waiter for 0 pending would otherwise see an empty
    // queue while the block is still unwritten.
    inProgress = 1;
    return true;
  }

  void Finish(DWORD result) {
    std::lock_guard guard(lock);
    inProgress = 0;
    if (result != ERROR_SUCCESS && error == ERROR_SUCCESS) error = result;
    orvaDbgLog(TRACE, 9, L"OverlappedCompleted %d %d", static_cast<int>(result), Pending());
    changed.notify_all();
  }
};

OverlappedWriter::OverlappedWriter(std::shared_ptr<OpenFd> fd) : shared_(std::make_shared<Shared>(std::move(fd))) {
  auto* threadShare = new std::shared_ptr<Shared>(shared_);
  started_ = thread_.Start(&OverlappedWriter::ThreadMain, threadShare);
  // ThreadMain frees the heap share; without a thread nobody else would.
  if (!started_) delete threadShare;
}

OverlappedWriter::~OverlappedWriter() {
  {
    std::lock_guard guard(shared_->lock);
    shared_->stopping = true;
    shared_->queue.clear();
    shared_->changed.notify_all();
  }
  // Outside the lock, which the thread needs to leave Next or to run Finish.
  thread_.Stop(kStopWaitMs);
}

void OverlappedWriter::ThreadMain(void* context, const WorkerRun& run) {
  // The thread holds its own share of the state and the descriptor.
  const std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(context));
  const std::shared_ptr<Shared> shared = *owned;
  Block block;
  while (run.IsRunning() && shared->Next(&block)) {
    const DWORD result = WriteFully(shared->fd->Get(), block.data.get(), block.size);
    // Freed before Finish wakes the waiters, so a lower pending count means the memory is back
    // too.
    block.data.reset();
    shared->Finish(result);
  }
}

bool OverlappedWriter::WaitUntilPendingAtMost(int pending, DWORD milliseconds) {
  std::unique_lock guard(shared_->lock);
  return shared_->changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                   [&] { return shared_->Pending() <= pending; });
}

int OverlappedWriter::Pending() {
  std::lock_guard guard(shared_->lock);
  return shared_->Pending();
}

void OverlappedWriter::Submit(AlignedBytes data, std::size_t size) {
  std::lock_guard guard(shared_->lock);
  shared_->queue.push_back({std::move(data), size});
  orvaDbgLog(TRACE, 9, L"Overlapped: writing to buffer");
  shared_->changed.notify_all();
}

DWORD OverlappedWriter::TakeError() {
  std::lock_guard guard(shared_->lock);
  const DWORD error = shared_->error;
  shared_->error = ERROR_SUCCESS;
  return error;
}

void OverlappedWriter::DropQueued() {
  std::lock_guard guard(shared_->lock);
  shared_->queue.clear();
  shared_->changed.notify_all();
}
