// Writes one block at a time to a stdio file on a thread of its own, so the
// caller goes on (filling its next block) while the file system takes the
// bytes. The caller keeps the block as it is until the next Wait.
//
// Threads: the owner's thread (the transport stream sink's multiplex pass)
// calls Start and Wait; the writer thread, started at the first Start and
// ended by the destructor, writes. Locks: mutex_ guards the job and its
// result; the writer thread holds it only to take a job and to give back
// the result, never while it writes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

#include "winbase/types.h"

class BackgroundFileWriter {
 public:
  BackgroundFileWriter() = default;
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  // Waits for the block before (see Wait), then starts writing `size` bytes
  // of `data` to `file` and returns; false, starting nothing, when that
  // block failed.
  bool Start(std::FILE* file, const BYTE* data, size_t size);
  // Waits until the block started last is written; false, with errno as its
  // write left it, when not all of it was. A failure is answered once.
  bool Wait();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::FILE* file_ = nullptr;  // of the job; null when there is none
  const BYTE* data_ = nullptr;
  size_t size_ = 0;
  bool failed_ = false;  // the last job's write fell short
  int error_ = 0;        // its errno
  bool stop_ = false;
};
