// One open dump file: bytes go to it as they come, or in whole blocks of a
// set size (required for direct I/O, where blocks are a multiple of the
// device's logical block size and sit in aligned memory), written at once
// or handed to the overlapped writer's thread. Not thread-safe: its owner
// guards it (the dump filter's receive lock).
#pragma once

#include <memory>
#include <string>

#include "core/plugins/processing/bytesink/dump_io.h"
#include "core/plugins/processing/bytesink/overlapped_writer.h"

struct DumpFileOptions {
  bool writeThrough = false;
  bool noBuffering = false;
  bool overlapped = false;
  std::size_t blockSize = 0;  // 0: no blocks (with no buffering: the logical block size)
};

inline constexpr int kMaxPendingWrites = 3;
inline constexpr DWORD kWriteStallMs = 5000;

class DumpFile {
 public:
  // Creates or truncates the file: 0 with *file set, or the Win32 error.
  static DWORD Open(const std::string& path, const DumpFileOptions& options, std::unique_ptr<DumpFile>* file);
  // Without Close, the file is dropped as it is (nothing more is written).
  ~DumpFile();
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  // Takes all the bytes: 0, or the Win32 error of this write or of an
  // earlier overlapped one; ERROR_TIMEOUT when the overlapped writes stalled
  // for 5 s with 3 pending.
  DWORD Write(const BYTE* data, std::size_t size);
  // Writes the bytes held for a block and waits up to 5 s for the
  // overlapped writes: 0, or the first error (ERROR_TIMEOUT for a stall).
  DWORD Close();

  std::size_t BlockSize() const { return blockSize_; }
  // The device's logical block size when direct I/O is on, else 0.
  std::size_t DirectAlignment() const { return directAlignment_; }
  bool IsDirect() const { return IsDirectIo(fd_->Get()); }
  int PendingWrites() { return writer_ ? writer_->Pending() : 0; }

 private:
  DumpFile(std::shared_ptr<OpenFd> fd, std::size_t directAlignment);
  // A whole block or any bytes: written now or queued for the writer thread.
  DWORD Emit(const BYTE* data, std::size_t size);
  DWORD Queue(const BYTE* data, std::size_t size);
  DWORD WriteTail();

  std::shared_ptr<OpenFd> fd_;
  std::size_t directAlignment_;
  std::size_t blockSize_ = 0;
  AlignedBytes block_;
  std::size_t held_ = 0;  // bytes in block_
  std::unique_ptr<OverlappedWriter> writer_;
};
