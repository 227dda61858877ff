// The dump filter's POSIX file operations: opening with direct (unbuffered)
// I/O where the file system allows it, the alignment direct writes need,
// buffers with that alignment, and writes that take all bytes or report why
// not. No threads, no locks.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "winbase/types.h"

// A descriptor closed when the last owner lets go (the overlapped writer's
// thread may hold it after the file was closed, see overlapped_writer.h).
class OpenFd {
 public:
  explicit OpenFd(int fd) : fd_(fd) {}
  ~OpenFd();
  OpenFd(const OpenFd&) = delete;
  OpenFd& operator=(const OpenFd&) = delete;
  int Get() const { return fd_; }

 private:
  const int fd_;
};

struct DumpFileFlags {
  bool writeThrough = false;  // each write reaches the disk before it returns (O_DSYNC)
  bool direct = false;        // no page cache (O_DIRECT), where the file system has it
};

// Creates or truncates the file for writing: 0 with *fd set, or the Win32
// error. Direct I/O that the file system refuses falls back to buffered I/O;
// *directAlignment is then 0, else the offset, length and memory alignment
// direct writes need (the device's logical block size, 4096 when the file
// system does not tell).
DWORD OpenDumpFile(const std::string& path, const DumpFileFlags& flags, std::shared_ptr<OpenFd>* fd,
                   std::size_t* directAlignment);

// Writes every byte at the file's position: 0, or the Win32 error (a full
// disk, including a quota, is ERROR_DISK_FULL). A direct write the file
// system refuses is retried buffered and the descriptor stays buffered. A
// reader of a pipe that went away is an error, never a signal.
DWORD WriteFully(int fd, const BYTE* data, std::size_t size);

// Leaves direct I/O, so the last bytes of a file that fill no whole block can be written.
void StopDirectIo(int fd);
bool IsDirectIo(int fd);

// Memory aligned for direct writes.
struct FreeAligned {
  void operator()(BYTE* memory) const;
};
using AlignedBytes = std::unique_ptr<BYTE[], FreeAligned>;
// `size` bytes at an address that is a multiple of `alignment` (a power of two); null when out of memory.
AlignedBytes AllocateAligned(std::size_t size, std::size_t alignment);
