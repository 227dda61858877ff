/*
 * Opens the dump's files and pushes bytes to them through POSIX calls, turning errno into Win32
 * codes. OpenDumpFile tries direct I/O and reports the alignment it needs, AllocateAligned
 * supplies matching buffers, and WriteFully loops until all bytes are out. Whether direct I/O is
 * on is read from the descriptor's own flags, so switching to buffered writes needs no extra
 * state.
 */
#include "core/plugins/processing/bytesink/dump_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "winbase/error.h"
#include "winbase/hresult.h"

namespace {

constexpr std::size_t kUnknownDirectAlignment = 4096;  // a multiple of every logical block size in use
constexpr mode_t kFileMode = 0644;

// An exhausted quota counts as a full disk, which makes the recorder stop instead of trying the
// next sample.
DWORD Win32Error(int error) { return error == EDQUOT ? ERROR_DISK_FULL : winbase::Win32ErrorFromErrno(error); }

std::size_t DirectAlignmentOf(int fd) {
  struct statx info {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) != 0 || !(info.stx_mask & STATX_DIOALIGN) ||
      info.stx_dio_offset_align == 0) {
    return kUnknownDirectAlignment;
  }
  // One value serves both needs: 512 for offsets and 4 for memory gives 512.
  return std::max<std::size_t>(info.stx_dio_offset_align, info.stx_dio_mem_align);
}

// A write with SIGPIPE held back on this thread: a pipe whose reader went
// away fails the write with EPIPE, and the signal it raised is taken away.
ssize_t WriteWithoutSigpipe(int fd, const BYTE* data, std::size_t size) {
  sigset_t pipe;
  sigset_t previous;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  const ssize_t written = write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    // Takes the pending signal before the old mask returns, or it could be delivered then; the
    // zero timeout keeps this from waiting.
    const timespec none{};
    sigtimedwait(&pipe, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

}  // namespace

OpenFd::~OpenFd() { close(fd_); }

DWORD OpenDumpFile(const std::string& path, const DumpFileFlags& flags, std::shared_ptr<OpenFd>* fd,
                   std::size_t* directAlignment) {
  const int base = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (flags.writeThrough ? O_DSYNC : 0);
  int descriptor = flags.direct ? open(path.c_str(), base | O_DIRECT, kFileMode) : -1;
  if (descriptor < 0) descriptor = open(path.c_str(), base, kFileMode);  // also where O_DIRECT is refused
  if (descriptor < 0) return Win32Error(errno);
  *fd = std::make_shared<OpenFd>(descriptor);
  *directAlignment = IsDirectIo(descriptor) ? DirectAlignmentOf(descriptor) : 0;
  return ERROR_SUCCESS;
}

DWORD WriteFully(int fd, const BYTE* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = WriteWithoutSigpipe(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    // Clearing the flag makes the retry buffered; a second EINVAL then fails this test and is
    // returned as an error.
    if (written < 0 && errno == EINVAL && IsDirectIo(fd)) {
      StopDirectIo(fd);  // the file system takes no direct write here
      continue;
    }
    if (written < 0) return Win32Error(errno);
    if (written == 0) return ERROR_DISK_FULL;
    // A short write of 1000 out of 4096 bytes leaves 3096; on a direct descriptor that unaligned
    // rest may get EINVAL and go out buffered.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return ERROR_SUCCESS;
}

void StopDirectIo(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_DIRECT);
}

bool IsDirectIo(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_DIRECT) != 0;
}

void FreeAligned::operator()(BYTE* memory) const { std::free(memory); }

AlignedBytes AllocateAligned(std::size_t size, std::size_t alignment) {
  // aligned_alloc wants a multiple of the alignment: with 4096, a size of 5000 becomes 8192, and 0
  // still gets 4096.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return AlignedBytes(static_cast<BYTE*>(std::aligned_alloc(alignment, rounded ? rounded : alignment)));
}
