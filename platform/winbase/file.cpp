/*
 * Implements the Win32 file, search, path and disk space calls on POSIX system calls. Names are
 * narrowed and their backslashes turned into slashes on the way in; a failed system call leaves an
 * errno that becomes the thread's last error, with SetPathError refining it where a path is known.
 * Open files and running searches are KernelObject subclasses reached through handles. A call on a
 * handle looks its object up first and holds a shared_ptr meanwhile, so the object outlives a
 * close from another thread.
 */
#include "winbase/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "winbase/error.h"
#include "winbase/handle.h"
#include "winbase/hresult.h"
#include "winbase/text.h"

namespace winbase {

// Changes separators only; the rest of the name, such as relative parts, passes through as it is.
std::string ToPosixPath(std::string_view path) {
  std::string posix(path);
  std::replace(posix.begin(), posix.end(), '\\', '/');
  return posix;
}

std::string ToPosixPath(std::wstring_view path) { return ToPosixPath(ToNarrow(path)); }

// Returns the length without the terminator when the text fits, else the size needed with it,
// writing nothing. Callers tell the two apart by comparing with `size`: for "/tmp/" a size of 6
// returns 5, and a size of 5 returns 6.
DWORD CopyPathToBuffer(std::string_view path, LPWSTR buffer, DWORD size) {
  std::wstring wide = ToWide(path);
  if (!buffer || wide.size() >= size) return static_cast<DWORD>(wide.size() + 1);
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = L'\0';
  return static_cast<DWORD>(wide.size());
}

namespace {

// A descriptor together with the access its handle was opened with, which the read and write calls
// check before they touch the descriptor. Standard streams are wrapped with ownsFd false, so
// destroying their object leaves descriptors 0 to 2 open.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, bool ownsFd, bool canRead, bool canWrite)
      : fd_(fd), ownsFd_(ownsFd), canRead_(canRead), canWrite_(canWrite) {
    struct stat st;
    // `st` is looked at only after fstat succeeded; on failure the descriptor counts as not
    // regular and gets one read per call.
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  ~FileObject() override {
    if (ownsFd_) ::close(fd_);
  }

  int fd() const { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }
  // Regular files are read until the count or their end; pipes and terminals
  // return what one read gives, as they may never deliver more.
  bool readsFully() const { return regular_; }

 private:
  int fd_;
  bool ownsFd_;
  bool canRead_;
  bool canWrite_;
  bool regular_ = false;
};

// The object behind a file handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<FileObject> FileFrom(HANDLE handle) {
  auto file = FromHandleAs<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works on the text alone: "a/b" gives "a", "/x" gives "/", and a bare name gives the current
// folder.
std::string ParentFolder(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Sets the last error for a failed call on `path` the way Win32 names it:
// ENOENT is a missing file when its folder exists, else a missing path.
void SetPathError(const std::string& path, int err) {
  // `err` comes in as a copy because the stat inside IsFolder may overwrite errno. The cases here
  // are those where a path call needs another code than the plain mapping gives.
  switch (err) {
    case ENOENT: SetLastError(IsFolder(ParentFolder(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND); break;
    case EISDIR: SetLastError(ERROR_ACCESS_DENIED); break;
    case ENOTEMPTY: SetLastError(ERROR_DIR_NOT_EMPTY); break;
    case EXDEV: SetLastError(ERROR_NOT_SAME_DEVICE); break;
    case ENAMETOOLONG: SetLastError(ERROR_FILENAME_EXCED_RANGE); break;
    default: SetLastError(Win32ErrorFromErrno(err)); break;
  }
}

// Null pointer arguments are refused.
bool CheckArgument(const void* argument) {
  if (!argument) SetLastError(ERROR_INVALID_PARAMETER);
  return argument != nullptr;
}

// A request for neither reading nor writing falls through to O_RDONLY, so a file can still be
// opened just to query it.
int OpenFlagsFor(bool read, bool write, bool append, DWORD flags) {
  int oflags = O_CLOEXEC;
  if (read && (write || append)) {
    oflags |= O_RDWR;
  } else if (write || append) {
    oflags |= O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  // With O_APPEND each write goes to the end of the file, wherever the position stands.
  if (append) oflags |= O_APPEND;
  // O_DSYNC makes each write wait until the data has reached the storage.
  if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
  return oflags;
}

// Opens with the creation disposition. `existed` tells whether an
// OPEN_ALWAYS/CREATE_ALWAYS found the file already there. Returns -1 with
// errno set on failure. Creating first with O_EXCL tells an existing file from
// a new one without a race; a file deleted between the two opens is retried.
// A file created with `ownerOnly` gets 0600.
int OpenWithDisposition(const std::string& path, int oflags, DWORD creation, bool ownerOnly, bool* existed) {
  const mode_t mode = ownerOnly ? 0600 : 0666;  // narrowed by the umask
  *existed = false;
  switch (creation) {
    case CREATE_NEW: return open(path.c_str(), oflags | O_CREAT | O_EXCL, mode);
    case OPEN_EXISTING: return open(path.c_str(), oflags);
    case TRUNCATE_EXISTING: return open(path.c_str(), oflags | O_TRUNC);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      // Truncation belongs to the second open only; the first one creates an empty file anyway.
      int existingFlags = oflags | (creation == CREATE_ALWAYS ? O_TRUNC : 0);
      // The limit ends the loop when others keep creating and deleting the file. A dangling
      // symbolic link uses up the attempts too: the exclusive open reports EEXIST and the plain
      // one ENOENT every time.
      for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = open(path.c_str(), oflags | O_CREAT | O_EXCL, mode);
        // Success and errors other than EEXIST are final; only an existing file leads to the
        // second open.
        if (fd >= 0 || errno != EEXIST) return fd;
        fd = open(path.c_str(), existingFlags);
        if (fd >= 0 || errno != ENOENT) {
          *existed = fd >= 0;
          return fd;
        }
      }
      errno = EAGAIN;
      return -1;
    }
    default: errno = EINVAL; return -1;
  }
}

// Checks the request, opens the file and wraps the descriptor in a handle. The last error is set
// on success too, so that callers of the ALWAYS dispositions can learn whether the file was
// already there.
HANDLE OpenFileHandle(const std::string& path, DWORD access, DWORD creation, DWORD flags) {
  bool read = access & (GENERIC_READ | FILE_READ_DATA);
  bool write = access & (GENERIC_WRITE | FILE_WRITE_DATA);
  // Appending applies only without full write access; with it, writes go to the file position.
  bool append = !write && (access & FILE_APPEND_DATA);
  // Reads and writes here finish before they return. An OVERLAPPED passed to them only supplies
  // the offset.
  if (flags & FILE_FLAG_OVERLAPPED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  // The range test relies on the disposition constants being consecutive from CREATE_NEW to
  // TRUNCATE_EXISTING. Truncating also needs write access.
  if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING || (creation == TRUNCATE_EXISTING && !write)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool existed = false;
  int fd = OpenWithDisposition(path, OpenFlagsFor(read, write, append, flags), creation,
                               (flags & FILE_FLAG_OWNER_ONLY) != 0, &existed);
  if (fd < 0) {
    // Handled apart because the plain mapping turns EEXIST into ERROR_ALREADY_EXISTS, which after
    // an open stands for success on an existing file.
    if (errno == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else {
      SetPathError(path, errno);
    }
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // A folder can be opened read-only without an error, so it has to be caught after the open.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Only a hint to the kernel, so its result is not looked at.
  if (flags & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // From here the object owns the descriptor and closes it when its last reference goes.
  HANDLE handle = MakeHandle(std::make_shared<FileObject>(fd, true, read, write || append));
  // Comes last, so that no call in between can disturb the value.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

off_t OverlappedOffset(const OVERLAPPED* overlapped) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
  // OffsetHigh 1 with Offset 0 gives 4294967296.
  return static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

// Moves the file position; fails without moving when the target lies before
// the start or beyond `limit`.
bool MoveFilePosition(const FileObject& file, LONGLONG distance, DWORD method, LONGLONG limit, LONGLONG* position) {
  // Every method is reduced to an absolute target first, so the checks run before the one lseek
  // that moves. In a file of 100 bytes, FILE_END with -150 gives -50 and is refused, while +10
  // gives 110, past the end, and is allowed.
  LONGLONG base = 0;
  if (method == FILE_CURRENT) {
    // Pipes and terminals cannot seek; lseek then returns -1, which the test on `base` below turns
    // into an error.
    base = lseek(file.fd(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = fstat(file.fd(), &st) == 0 ? st.st_size : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (base < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  LONGLONG target = 0;
  // Overflow has to be ruled out before `target` means anything. A negative target cannot exceed
  // the limit, so it passes on to its own error code below.
  if (__builtin_add_overflow(base, distance, &target) || target > limit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  if (lseek(file.fd(), target, SEEK_SET) < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *position = target;
  return true;
}

bool FileSizeOf(HANDLE handle, LONGLONG* size) {
  auto file = FileFrom(handle);
  if (!file) return false;
  struct stat st;
  if (fstat(file->fd(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  *size = st.st_size;
  return true;
}

// rename() that refuses to replace an existing target. File systems without
// RENAME_NOREPLACE get link + unlink, which refuses an existing target as well.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only errors that say the flag or the call is unsupported lead to the fallback; an existing
  // target is reported as it is.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  // Between link and unlink the file is briefly visible under both names.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  return unlink(from.c_str());
}

// Repeats short writes until all bytes are out. On false errno is set, and part of the data may
// already be written.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that makes no progress counts as a full disk; otherwise the loop could spin
      // forever.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies from both current positions until the source ends. On false errno is that of the failed
// read or write.
bool CopyContents(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

// Copies into `target`, refusing to copy a file onto itself (which would
// truncate the source). Returns the errno of a failure, 0 on success.
int CopyRegularFile(const std::string& source, const std::string& target, bool failIfExists) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat from {};
  if (fstat(in, &from) != 0 || !S_ISREG(from.st_mode)) {
    // SetPathError later turns EISDIR into ERROR_ACCESS_DENIED.
    int err = S_ISREG(from.st_mode) ? errno : EISDIR;  // folders and devices are not copied
    ::close(in);
    return err;
  }
  // O_TRUNC is left out on purpose: `target` may be the source under another name, and truncating
  // at the open would empty it before the comparison below.
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : 0), from.st_mode & 0777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return err;
  }
  struct stat to;
  int err = 0;
  // Device and inode together identify a file, so this also catches hard and symbolic links to the
  // source. The target is then left in place, since it is the source.
  if (fstat(out, &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    err = EACCES;
  } else if (ftruncate(out, 0) != 0 || !CopyContents(in, out) || fchmod(out, from.st_mode & 07777) != 0) {
    err = errno;
    unlink(target.c_str());
  }
  ::close(in);
  // Some file systems report a failed write only at close. The close runs in any case, but an
  // earlier error is kept over its own.
  if (::close(out) != 0 && err == 0) {
    err = errno;
    unlink(target.c_str());
  }
  return err;
}

FILETIME ToFileTime(const struct timespec& time) {
  constexpr ULONGLONG kSecondsFrom1601To1970 = 11644473600ull;
  // The Unix epoch itself gives 116444736000000000 ticks. For a time before 1970 the negative
  // seconds wrap as unsigned, and the addition wraps them back. Nanoseconds below 100 are dropped,
  // so 250 ns counts as 2 ticks.
  ULONGLONG ticks = (static_cast<ULONGLONG>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ull +
                    static_cast<ULONGLONG>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Read-only reflects the owner's write bit, not what the calling user may do.
DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// '*' matches any run of characters, '?' exactly one; letters match without
// regard to case. Backtracks only to the last '*', so it runs in O(n*m).
bool MatchesWildcard(std::wstring_view pattern, std::wstring_view name) {
  // "*.*" stands for all names, including those without a dot, which a literal match of the dot
  // would miss.
  if (pattern == L"*.*") pattern = L"*";
  // `p` and `n` walk the pattern and the name. starP remembers the last '*', and starN is where in
  // the name the text after that '*' is currently tried.
  size_t p = 0, n = 0, starP = std::wstring_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == L'?' || std::towlower(pattern[p]) == std::towlower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::wstring_view::npos) {
      // On a mismatch the last '*' takes one more character and matching resumes behind it. For
      // "a*c" and "abcbc", the first 'c' matches but the pattern ends too early; the star then
      // grows until the final 'c' matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Trailing stars match nothing at all; anything else left in the pattern means the name was too
  // short.
  return p == pattern.size();
}

// A search over a list of names taken when it began, so files created later do not show up. The
// index only moves forward, and the mutex lets threads share one handle without receiving the same
// entry twice.
class FindObject : public KernelObject {
 public:
  FindObject(std::string folder, std::vector<std::string> names)
      : folder_(std::move(folder)), names_(std::move(names)) {}

  // Fills `data` with the next listed entry that still exists.
  bool Next(WIN32_FIND_DATAW* data) {
    std::lock_guard<std::mutex> guard(lock_);
    while (next_ < names_.size()) {
      const std::string& name = names_[next_++];
      struct stat st;
      std::string path = folder_ + "/" + name;
      // stat describes what a symbolic link points to; lstat steps in for a dangling link. If both
      // fail the entry is gone, and the search moves on.
      if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) continue;
      Fill(name, st, data);
      return true;
    }
    return false;
  }

 private:
  static void Fill(const std::string& name, const struct stat& st, WIN32_FIND_DATAW* data) {
    *data = WIN32_FIND_DATAW{};
    data->dwFileAttributes = AttributesOf(st);
    data->ftCreationTime = ToFileTime(st.st_ctim);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    std::wstring wide = ToWide(name);  // a name has at most NAME_MAX (255) bytes, so it fits
    // The terminator comes from the reset of `data` above, as at most MAX_PATH - 1 characters are
    // copied.
    std::copy_n(wide.begin(), std::min<size_t>(wide.size(), MAX_PATH - 1), data->cFileName);
  }

  std::mutex lock_;
  std::string folder_;
  std::vector<std::string> names_;  // sorted, so listings do not depend on the file system's order
  size_t next_ = 0;
};

// The names in `folder` that match `pattern`; false with the last error set
// when the folder cannot be read.
bool ListMatches(const std::string& folder, std::wstring_view pattern, std::vector<std::string>* names) {
  // Closes the folder on every way out of the function.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) {
    // SetPathError does not fit here: with an existing parent it would report a missing file,
    // while what is missing is the folder to search.
    if (errno == ENOENT || errno == ENOTDIR) {
      SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
      SetLastErrorFromErrno();
    }
    return false;
  }
  while (struct dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    // Left out, so a folder without entries gives no match even for "*".
    if (name == "." || name == "..") continue;
    if (MatchesWildcard(pattern, ToWide(name))) names->emplace_back(name);
  }
  std::sort(names->begin(), names->end());
  return true;
}

// TMPDIR counts only when it holds an absolute path, otherwise /tmp is used. The result always
// ends in a slash, so a file name can be appended directly.
std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && tmp[0] == '/' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool DiskSpace(LPCWSTR folder, struct statvfs* vfs) {
  // A null or empty folder means the current one.
  std::string path = folder && folder[0] ? ToPosixPath(folder) : ".";
  if (statvfs(path.c_str(), vfs) != 0) {
    SetPathError(path, errno);
    return false;
  }
  return true;
}

// Caps the value instead of cutting off its high bits, which would turn 2^32 + 5 into 5.
DWORD ClampToDword(ULONGLONG value) {
  return static_cast<DWORD>(std::min<ULONGLONG>(value, std::numeric_limits<DWORD>::max()));
}

}  // namespace
}  // namespace winbase

using winbase::CheckArgument;
using winbase::FileFrom;
using winbase::SetPathError;
using winbase::ToPosixPath;

// The unnamed parameters, among them the share mode, are ignored, so an open is not refused
// because of how another handle shares the file.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD flagsAndAttributes,
                   HANDLE) {
  if (!CheckArgument(name)) return INVALID_HANDLE_VALUE;
  return winbase::OpenFileHandle(ToPosixPath(name), access, creation, flagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD flagsAndAttributes,
                   HANDLE) {
  if (!CheckArgument(name)) return INVALID_HANDLE_VALUE;
  return winbase::OpenFileHandle(ToPosixPath(std::string_view(name)), access, creation, flagsAndAttributes);
}

// Reads a regular file until `count` bytes or its end, other descriptors with a single read.
// Reaching the end is a success with fewer bytes: for a 100-byte file and a count of 4096, the
// first read gives 100, the second 0, and the call returns TRUE with 100.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  auto file = FileFrom(handle);
  if (!file) return FALSE;
  if (!file->canRead() || (!buffer && count > 0)) {
    SetLastError(file->canRead() ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  char* data = static_cast<char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    // pread takes its offset from the OVERLAPPED and leaves the file position alone; adding `done`
    // continues behind the bytes already read.
    ssize_t n = overlapped ? pread(file->fd(), data + done, count - done, winbase::OverlappedOffset(overlapped) + done)
                           : read(file->fd(), data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      winbase::SetLastErrorFromErrno();
      // Bytes read before the error are still reported.
      if (bytesRead) *bytesRead = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
    if (n == 0 || !file->readsFully()) break;
  }
  if (bytesRead) *bytesRead = done;
  return TRUE;
}

// Unlike ReadFile, this keeps going for pipes and terminals too, until all bytes are taken or an
// error occurs.
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  auto file = FileFrom(handle);
  if (!file) return FALSE;
  if (!file->canWrite() || (!buffer && count > 0)) {
    SetLastError(file->canWrite() ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const char* data = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    ssize_t n = overlapped
                    ? pwrite(file->fd(), data + done, count - done, winbase::OverlappedOffset(overlapped) + done)
                    : write(file->fd(), data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // No progress is reported as a full disk rather than tried again forever.
      if (n == 0) errno = ENOSPC;
      winbase::SetLastErrorFromErrno();
      if (bytesWritten) *bytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
  auto file = FileFrom(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  LONGLONG move = distance;
  // Without a high part only 32 bits of the position can be returned, so targets above 0xFFFFFFFF
  // are refused.
  LONGLONG limit = std::numeric_limits<DWORD>::max();
  if (distanceHigh) {
    // With a high part, `distance` is just the unsigned low half, and the sign comes from the high
    // one. High -1 with low -1 moves back by 1; high 0 with low -1 moves forward by 4294967295.
    move = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                 static_cast<DWORD>(distance));
    limit = std::numeric_limits<LONGLONG>::max();
  }
  LONGLONG position = 0;
  if (!winbase::MoveFilePosition(*file, move, method, limit, &position)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(position >> 32);
  SetLastError(ERROR_SUCCESS);  // tells a low part of 0xFFFFFFFF from a failure
  return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto file = FileFrom(handle);
  if (!file) return FALSE;
  LONGLONG position = 0;
  if (!winbase::MoveFilePosition(*file, distance.QuadPart, method, std::numeric_limits<LONGLONG>::max(), &position)) {
    return FALSE;
  }
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  LONGLONG size = 0;
  if (!winbase::FileSizeOf(handle, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size) >> 32);
  // A low half of 0xFFFFFFFF looks the same as INVALID_FILE_SIZE; the cleared error tells callers
  // it is a size.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  LONGLONG value = 0;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!winbase::FileSizeOf(handle, &value)) return FALSE;
  size->QuadPart = value;
  return TRUE;
}

// Cuts or extends the file to the current position, so callers move the file pointer first. Bytes
// gained by extending read as zero.
BOOL SetEndOfFile(HANDLE handle) {
  auto file = FileFrom(handle);
  if (!file) return FALSE;
  if (!file->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t position = lseek(file->fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd(), position) != 0) {
    winbase::SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

// Sets aside disk space up to the byte offset `end` without changing the file's size. An `end` at
// or below the size gives back what was reserved past it.
BOOL ReserveFileSpace(HANDLE handle, ULONGLONG end) {
  auto file = FileFrom(handle);
  if (!file) return FALSE;
  if (!file->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat status {};
  if (fstat(file->fd(), &status) != 0 || end > static_cast<ULONGLONG>(INT64_MAX)) {
    winbase::SetLastErrorFromErrno();
    return FALSE;
  }
  const auto size = static_cast<off_t>(status.st_size);
  if (end > static_cast<ULONGLONG>(size)) {
    // FALLOC_FL_KEEP_SIZE leaves the visible size alone. With size 1000 and end 5000, this
    // reserves 4000 bytes starting at 1000.
    if (fallocate(file->fd(), FALLOC_FL_KEEP_SIZE, size, static_cast<off_t>(end) - size) == 0) return TRUE;
    winbase::SetLastErrorFromErrno();
    return FALSE;
  }
  // Space kept past the end goes back with a truncation to the same size
  // (ext4, XFS) or a hole punched there (tmpfs); a file system that kept
  // none has nothing to give back.
  if (ftruncate(file->fd(), size) != 0) {
    winbase::SetLastErrorFromErrno();
    return FALSE;
  }
  // Punching a hole requires the KEEP_SIZE flag as well. The length is chosen so that offset plus
  // length stays within INT64_MAX. The result is ignored, as not every file system can punch
  // holes.
  fallocate(file->fd(), FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE, size, INT64_MAX - size);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = FileFrom(handle);
  if (!file) return FALSE;
  if (fsync(file->fd()) != 0) {
    winbase::SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
  if (!CheckArgument(name)) return FALSE;
  std::string path = ToPosixPath(name);
  if (unlink(path.c_str()) != 0) {
    SetPathError(path, errno);
    return FALSE;
  }
  return TRUE;
}

// Passing no flags means an existing target is refused.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) { return MoveFileExW(existing, target, 0); }

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  if (!CheckArgument(existing) || !CheckArgument(target)) return FALSE;
  std::string from = ToPosixPath(existing);
  std::string to = ToPosixPath(target);
  // Only the replace flag is looked at. A move to another file system fails with
  // ERROR_NOT_SAME_DEVICE, as nothing falls back to copying.
  int result = (flags & MOVEFILE_REPLACE_EXISTING) ? rename(from.c_str(), to.c_str())
                                                   : winbase::RenameNoReplace(from, to);
  if (result != 0) {
    // Saved first, because access() below may overwrite errno.
    int err = errno;
    // ENOENT may mean a missing source or a missing target folder.
    SetPathError(err == ENOENT && access(from.c_str(), F_OK) == 0 ? to : from, err);
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  if (!CheckArgument(existing) || !CheckArgument(target)) return FALSE;
  std::string from = ToPosixPath(existing);
  std::string to = ToPosixPath(target);
  int err = winbase::CopyRegularFile(from, to, failIfExists);
  if (err != 0) {
    if (err == EEXIST) {
      // The plain mapping would give ERROR_ALREADY_EXISTS instead.
      SetLastError(ERROR_FILE_EXISTS);
    } else {
      SetPathError(err == ENOENT && access(from.c_str(), F_OK) == 0 ? to : from, err);
    }
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
  if (!CheckArgument(name)) return INVALID_FILE_ATTRIBUTES;
  std::string path = ToPosixPath(name);
  struct stat st;
  // Follows symbolic links, so a link reports its target's attributes and a dangling one counts as
  // missing.
  if (stat(path.c_str(), &st) != 0) {
    SetPathError(path, errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return winbase::AttributesOf(st);
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  if (!CheckArgument(name)) return FALSE;
  std::string path = ToPosixPath(name);
  if (mkdir(path.c_str(), 0777) != 0) {
    SetPathError(path, errno);
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  if (!CheckArgument(name)) return FALSE;
  std::string path = ToPosixPath(name);
  if (rmdir(path.c_str()) != 0) {
    SetPathError(path, errno);
    return FALSE;
  }
  return TRUE;
}

// Wildcards work in the last path component only; the folder part is taken literally. "logs\*.txt"
// searches "logs" for "*.txt".
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!CheckArgument(pattern) || !CheckArgument(data)) return INVALID_HANDLE_VALUE;
  std::string path = ToPosixPath(pattern);
  std::string folder = winbase::ParentFolder(path);
  // Without a slash, npos + 1 wraps to 0 and the whole path is the pattern.
  std::wstring namePattern = winbase::ToWide(path.substr(path.find_last_of('/') + 1));
  std::vector<std::string> names;
  if (!winbase::ListMatches(folder, namePattern, &names)) return INVALID_HANDLE_VALUE;
  auto find = std::make_shared<winbase::FindObject>(folder, std::move(names));
  // The first entry is fetched before a handle exists, so a search without matches leaves nothing
  // to close.
  if (!find->Next(data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return winbase::MakeHandle(find);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto find = winbase::FromHandleAs<winbase::FindObject>(handle);
  if (!find || !data) {
    SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!find->Next(data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // The type check keeps this from closing a handle that belongs to a file or another object.
  if (!winbase::FromHandleAs<winbase::FindObject>(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return winbase::CopyPathToBuffer(winbase::TempFolder(), buffer, size); }

// With a nonzero `unique` this only builds the name and creates nothing. With zero it looks for a
// free number and creates an empty file, which reserves the name for the caller.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (!CheckArgument(path) || !CheckArgument(out)) return 0;
  std::string folder = ToPosixPath(path);
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::string stem = folder + winbase::ToNarrow(std::wstring_view(prefix ? prefix : L"").substr(0, 3));
  auto nameFor = [&](UINT number) {
    // Numbers stay within 0xFFFF, so four hex digits and the terminator fit.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", number);
    return stem + hex + ".tmp";
  };
  auto copyOut = [&](const std::string& name) {
    // CopyPathToBuffer returns more than MAX_PATH when the name does not fit, so a smaller result
    // means it was copied.
    return winbase::CopyPathToBuffer(name, out, MAX_PATH) < static_cast<DWORD>(MAX_PATH);
  };
  if (unique != 0) {
    unique &= 0xFFFF;
    if (!copyOut(nameFor(unique))) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    return unique;
  }
  // Process id and time make it likely that different processes start at different numbers.
  UINT start = static_cast<UINT>(getpid() ^ time(nullptr));
  for (UINT i = 0; i < 0xFFFF; ++i) {
    // Yields 1 to 0xFFFF and never 0, which callers would take for a failure: a sum of 65534 gives
    // 65535, and 65535 gives 1.
    UINT number = (start + i) % 0xFFFF + 1;
    std::string name = nameFor(number);
    // O_EXCL tests for the name and takes it in one step, so two processes cannot get the same
    // file. A taken name moves on to the next number.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      SetPathError(name, errno);
      return 0;
    }
    ::close(fd);
    if (!copyOut(name)) {
      // The caller never learns this name, so the file just created would be left behind.
      unlink(name.c_str());
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    return number;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!CheckArgument(name)) return 0;
  std::string path = ToPosixPath(name);
  std::error_code ec;
  std::filesystem::path full = path.empty() ? std::filesystem::path() : std::filesystem::absolute(path, ec);
  if (path.empty() || ec) {
    SetLastError(path.empty() ? ERROR_INVALID_PARAMETER : winbase::Win32ErrorFromErrno(ec.value()));
    return 0;
  }
  // Resolves "." and ".." in the text alone. Symbolic links are not followed, and the path need
  // not exist.
  std::string text = full.lexically_normal().string();
  DWORD length = winbase::CopyPathToBuffer(text, buffer, size);
  // A path ending in a slash has no file part and leaves the pointer null. The offset is measured
  // on the widened text, since narrow and wide lengths differ for non-ASCII names.
  if (filePart && length < size && text.back() != '/') {
    *filePart = buffer + winbase::ToWide(text.substr(0, text.find_last_of('/') + 1)).size();
  }
  return length;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::error_code ec;
  std::filesystem::path current = std::filesystem::current_path(ec);
  if (ec) {
    SetLastError(winbase::Win32ErrorFromErrno(ec.value()));
    return 0;
  }
  return winbase::CopyPathToBuffer(current.string(), buffer, size);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  struct statvfs vfs;
  if (!winbase::DiskSpace(folder, &vfs)) return FALSE;
  // f_bavail leaves out blocks reserved for privileged users, which f_bfree below includes. The
  // counts are in units of f_frsize.
  if (freeToCaller) freeToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
  if (total) total->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
  if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
  return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters) {
  constexpr DWORD kSectorSize = 512;
  struct statvfs vfs;
  if (!winbase::DiskSpace(root, &vfs)) return FALSE;
  // A fragment plays the part of a cluster: 4096 bytes give 8 sectors. At least 1 is reported, so
  // products of these values do not become 0.
  if (sectorsPerCluster) *sectorsPerCluster = std::max<DWORD>(1, static_cast<DWORD>(vfs.f_frsize / kSectorSize));
  if (bytesPerSector) *bytesPerSector = kSectorSize;
  if (freeClusters) *freeClusters = winbase::ClampToDword(vfs.f_bavail);
  if (totalClusters) *totalClusters = winbase::ClampToDword(vfs.f_blocks);
  return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
  static std::mutex lock;
  static HANDLE handles[3] = {};  // input, output, error
  if (which != STD_INPUT_HANDLE && which != STD_OUTPUT_HANDLE && which != STD_ERROR_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  int fd = static_cast<int>(STD_INPUT_HANDLE - which);  // -10, -11, -12 -> 0, 1, 2
  std::lock_guard<std::mutex> guard(lock);
  // The handle is cached, so repeated calls return the same one, and the lock keeps two threads
  // from each making their own.
  if (!winbase::FromHandle(handles[fd])) {  // made on first use, and again after a CloseHandle
    handles[fd] = winbase::MakeHandle(std::make_shared<winbase::FileObject>(fd, false, fd == 0, fd != 0));
  }
  return handles[fd];
}

void OutputDebugStringA(LPCSTR text) {
  // Goes to standard error. A failed write is ignored, as the call has no way to report it.
  if (text) winbase::WriteAll(STDERR_FILENO, text, std::char_traits<char>::length(text));
}

void OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  std::string narrow = winbase::ToNarrow(text);
  winbase::WriteAll(STDERR_FILENO, narrow.data(), narrow.size());
}
