/*
 * Sends bytes to a dump file through up to two optional stages. Write gathers bytes in block_ when
 * a block size is in force, and Emit passes each full block, or the caller's bytes directly,
 * either to the file or to the overlapped writer as a copy. Errors of queued writes surface in a
 * later Write or in Close. Close has to come last, because only it writes a partly filled block.
 */
#include "core/plugins/processing/bytesink/dump_file.h"

#include <algorithm>
#include <cstring>

#include "common/debuglog.h"
#include "winbase/hresult.h"

namespace {

constexpr std::size_t kBlockMemoryAlignment = 32;

// With direct I/O a block is a whole number of logical blocks (the configured size rounded up).
std::size_t BlockSizeFor(const DumpFileOptions& options, std::size_t directAlignment) {
  if (directAlignment == 0) return options.blockSize;
  const std::size_t wanted = std::max(options.blockSize, directAlignment);
  // With an alignment of 4096, a configured 5000 becomes 8192, and 0 becomes 4096.
  return (wanted + directAlignment - 1) / directAlignment * directAlignment;
}

}  // namespace

DumpFile::DumpFile(std::shared_ptr<OpenFd> fd, std::size_t directAlignment)
    : fd_(std::move(fd)), directAlignment_(directAlignment) {}

DumpFile::~DumpFile() = default;

DWORD DumpFile::Open(const std::string& path, const DumpFileOptions& options, std::unique_ptr<DumpFile>* file) {
  std::shared_ptr<OpenFd> fd;
  std::size_t directAlignment = 0;
  const DWORD error = OpenDumpFile(path, {options.writeThrough, options.noBuffering}, &fd, &directAlignment);
  if (error != ERROR_SUCCESS) return error;
  std::unique_ptr<DumpFile> opened(new DumpFile(std::move(fd), directAlignment));
  opened->blockSize_ = BlockSizeFor(options, directAlignment);
  if (opened->blockSize_ > 0) {
    orvaDbgLog(TRACE, 3, L"Allocating blocksize %d", static_cast<int>(opened->blockSize_));
    opened->block_ = AllocateAligned(opened->blockSize_, std::max(kBlockMemoryAlignment, directAlignment));
    if (!opened->block_) return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (options.overlapped) {
    opened->writer_ = std::make_unique<OverlappedWriter>(opened->fd_);
    if (!opened->writer_->Started()) return ERROR_NOT_ENOUGH_MEMORY;
  }
  *file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD DumpFile::Write(const BYTE* data, std::size_t size) {
  if (writer_) {
    // Checked before any new byte is taken, so a failed queued write stops the stream here.
    const DWORD error = writer_->TakeError();
    if (error != ERROR_SUCCESS) return error;
  }
  if (!block_) return Emit(data, size);
  // With blocks of 4096 and 4000 bytes held, a write of 5000 tops up the block with 96, emits it,
  // emits another 4096 and keeps 808.
  while (size > 0) {
    const std::size_t taken = std::min(size, blockSize_ - held_);
    std::memcpy(block_.get() + held_, data, taken);
    held_ += taken;
    data += taken;
    size -= taken;
    if (held_ < blockSize_) break;
    // Reset before the write, so a block that fails is not written again as the tail.
    held_ = 0;
    const DWORD error = Emit(block_.get(), blockSize_);
    if (error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

DWORD DumpFile::Emit(const BYTE* data, std::size_t size) {
  if (writer_) return Queue(data, size);
  return WriteFully(fd_->Get(), data, size);
}

DWORD DumpFile::Queue(const BYTE* data, std::size_t size) {
  if (writer_->Pending() >= kMaxPendingWrites) {
    orvaDbgLog(TRACE, 1, L"Write Warning -> Set size is greater than MAX_BUFFERS");
  }
  // Waiting for at most two pending leaves room for this one within the limit of three.
  if (!writer_->WaitUntilPendingAtMost(kMaxPendingWrites - 1, kWriteStallMs)) {
    orvaDbgLog(TRACE, 0, L"Write Warning -> Timeout");
    return ERROR_TIMEOUT;
  }
  // The writer thread needs its own copy, since the block is refilled as soon as this returns. Its
  // alignment also meets that of direct I/O.
  AlignedBytes copy = AllocateAligned(size, std::max(kBlockMemoryAlignment, directAlignment_));
  if (!copy) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(copy.get(), data, size);
  writer_->Submit(std::move(copy), size);
  return ERROR_SUCCESS;
}

DWORD DumpFile::WriteTail() {
  if (held_ == 0) return ERROR_SUCCESS;
  // The last bytes fill no whole block: a direct write could not take them.
  StopDirectIo(fd_->Get());
  const DWORD error = WriteFully(fd_->Get(), block_.get(), held_);
  held_ = 0;
  return error;
}

DWORD DumpFile::Close() {
  if (writer_) {
    orvaDbgLog(TRACE, 5, L"Dump::Close overlapped");
    if (writer_->Pending() > 0) orvaDbgLog(TRACE, 5, L"Overlapped Close %d", writer_->Pending());
    // Queued blocks must be out before WriteTail, which switches off direct I/O on the descriptor
    // they share. After a stall the held tail is not written either.
    if (!writer_->WaitUntilPendingAtMost(0, kWriteStallMs)) {
      orvaDbgLog(TRACE, 0, L"Overlapped: Timeout");
      writer_->DropQueued();
      return ERROR_TIMEOUT;
    }
    const DWORD error = writer_->TakeError();
    if (error != ERROR_SUCCESS) return error;
  }
  return WriteTail();
}
