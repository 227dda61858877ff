// The dump filter's asynchronous writes: the streaming thread hands over a
// copy of each block and goes on; a writer thread of its own writes them in
// order. The streaming thread learns of failed writes at its next call (it
// takes the first error), as a completion routine would tell it.
//
// Threads: the streaming thread (or the control thread closing the file)
// submits, waits and takes errors; the writer thread writes. One mutex
// guards the queue, the count of the write in progress and the first error;
// it is never held while writing. The state and the descriptor are shared
// with the writer thread: a thread stuck in a write on a stalled disk is
// abandoned when the writer goes, ends after that write and only then
// closes the descriptor, so no write ever reaches a descriptor reused since.
#pragma once

#include <memory>

#include "common/worker_thread.h"
#include "core/plugins/processing/bytesink/dump_io.h"

class OverlappedWriter {
 public:
  explicit OverlappedWriter(std::shared_ptr<OpenFd> fd);
  // Drops the writes not started and stops the thread (bounded; a thread
  // stuck in a write is abandoned).
  ~OverlappedWriter();
  OverlappedWriter(const OverlappedWriter&) = delete;
  OverlappedWriter& operator=(const OverlappedWriter&) = delete;

  // False when no thread could be started.
  bool Started() const { return started_; }
  // Waits up to `milliseconds` until at most `pending` writes are queued or
  // in progress; false when more remain.
  bool WaitUntilPendingAtMost(int pending, DWORD milliseconds);
  int Pending();
  void Submit(AlignedBytes data, std::size_t size);
  // 0, or the Win32 error of the first write that failed since the last call.
  DWORD TakeError();
  // Forgets the writes not started yet (the one in progress runs to its end).
  void DropQueued();

 private:
  struct Shared;
  static void ThreadMain(void* context, const WorkerRun& run);

  std::shared_ptr<Shared> shared_;
  CWorkerThread thread_;
  bool started_ = false;
};
