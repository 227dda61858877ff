/*
 * Hands one block at a time to a writer thread. A non-null file_ means a job is under way: Start
 * sets it, Run clears it after the write, and both signal changed_.
 */
#include "core/plugins/tspush/sink/background_file_writer.h"

#include <cerrno>
#include <utility>

BackgroundFileWriter::~BackgroundFileWriter() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundFileWriter::Start(std::FILE* file, const BYTE* data, size_t size) {
  if (!Wait()) return false;
  if (!thread_.joinable()) thread_ = std::thread(&BackgroundFileWriter::Run, this);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    file_ = file;
    data_ = data;
    size_ = size;
  }
  changed_.notify_all();
  return true;
}

bool BackgroundFileWriter::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return file_ == nullptr; });
  // Reading the failure also clears it, so the next Start can go ahead.
  if (!std::exchange(failed_, false)) return true;
  errno = error_;
  return false;
}

void BackgroundFileWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return file_ != nullptr || stop_; });
    // The job is tested before the stop, so a block already started is still written when the
    // destructor runs.
    if (!file_) return;
    std::FILE* const file = file_;
    const BYTE* const data = data_;
    const size_t size = size_;
    lock.unlock();
    errno = 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    const int error = errno;
    lock.lock();
    failed_ = !written;
    error_ = error;
    file_ = nullptr;
    changed_.notify_all();
  }
}
