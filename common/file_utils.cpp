/*
 * Wraps Win32 file calls and C streams in small functions that report failure through their
 * result. The Win32 opens by name go through OpenFile, the stream readers through OpenStream, and
 * both turn a null name into a failed open. The seek and position helpers share one error slot,
 * filled by seekFile and emptied by getLastFileError. replaceFileContents works apart from these
 * on POSIX descriptors: it fills a sibling file, syncs and closes it, and only then renames it
 * over the target.
 */
#include "common/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "common/string_utils.h"
#include "winbase/error.h"
#include "winbase/file.h"
#include "winbase/format.h"
#include "winbase/handle.h"

namespace {

// One slot for the whole process, not one per thread: a later failure on any thread overwrites it,
// and the first reader clears it for the others.
std::atomic<DWORD> g_lastFileError{0};

HANDLE OpenFile(const wchar_t* name, DWORD access, DWORD share, DWORD creation) {
  if (!name) return INVALID_HANDLE_VALUE;
  return CreateFileW(name, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// 1 when the file opens so (it is closed at once), else 0.
int Probe(const wchar_t* name, DWORD access, DWORD share, DWORD creation) {
  HANDLE file = OpenFile(name, access, share, creation);
  if (file == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(file);
  return 1;
}

void KeepLastFileError() { g_lastFileError.store(GetLastError()); }

// A unique_ptr does not call its deleter for null, so a failed fopen never reaches fclose.
struct StreamClose {
  void operator()(FILE* stream) const { std::fclose(stream); }
};
using OwnedStream = std::unique_ptr<FILE, StreamClose>;

OwnedStream OpenStream(const wchar_t* name) {
  if (!name) return nullptr;
  return OwnedStream(std::fopen(winbase::ToPosixPath(std::wstring_view(name)).c_str(), "rb"));
}

// Stores and returns the same value, error codes included, so a caller who looks only at `size`
// still sees -1 or -2.
LONGLONG Report(LONGLONG value, LONGLONG* size) {
  if (size) *size = value;
  return value;
}

// Text mode reads a CR LF line end as LF.
std::string WithoutCarriageReturns(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\r\nb" becomes "a\r\nb", and a lone or final
    // CR stays.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// Creates a file of a name no one uses beside `target` (`mode` less the
// umask); -1 with errno set when none can be made.
int CreateSiblingFile(const std::filesystem::path& target, std::filesystem::path& created, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::path candidate = target;
    // In process 42 with the counter at 7, "a.txt" gives ".a.txt.42.7.part". Staying in the
    // target's folder matters because rename cannot move a file to another file system.
    candidate.replace_filename("." + target.filename().string() + "." + std::to_string(getpid()) + "." +
                               std::to_string(counter++) + ".part");
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    // O_EXCL makes open fail on a name already in use instead of opening that file. Only this case
    // tries the next number; any other error ends the search at once, with errno still set for the
    // caller.
    if (fd >= 0 || errno != EEXIST) {
      created = std::move(candidate);
      return fd;
    }
  }
  return -1;
}

std::atomic<void (*)()> g_replaceBlockHook{nullptr};

bool WriteAllBytes(int fd, const char* data, std::size_t size) {
  constexpr std::size_t kBlock = 64 * 1024;
  // A write may take fewer bytes than asked, so the loop advances by what was taken. With full
  // writes, 100000 bytes go out as 65536 and then 34464; a size of 0 succeeds without a write.
  while (size > 0) {
    const ssize_t written = write(fd, data, std::min(size, kBlock));
    // A signal that interrupts the write before any byte went out is no failure; the same block is
    // tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
    if (void (*hook)() = g_replaceBlockHook.load()) hook();
  }
  return true;
}

}  // namespace

int fileExists(const wchar_t* name) { return Probe(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING); }

int createEmptyFile(const wchar_t* name) {
  return Probe(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
}

// OPEN_ALWAYS keeps the content of an existing file but leaves an empty file behind when the name
// was missing.
int ensureFileWritable(const wchar_t* name) {
  return Probe(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
}

HANDLE openFileForRead(const wchar_t* name) { return OpenFile(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING); }

HANDLE createFileForWrite(const wchar_t* name) {
  return OpenFile(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
}

BOOL closeFile(HANDLE file) { return CloseHandle(file); }

BOOL flushFile(HANDLE file) { return FlushFileBuffers(file); }

BOOL setFileEnd(HANDLE file) { return SetEndOfFile(file); }

void closeHandleIfSet(HANDLE handle) {
  if (handle) CloseHandle(handle);
}

BOOL readFileBytes(HANDLE file, void* buffer, DWORD count, DWORD* bytesRead) {
  return ReadFile(file, buffer, count, bytesRead, nullptr);
}

BOOL writeFileBytes(HANDLE file, const void* buffer, DWORD count, DWORD* bytesWritten) {
  return WriteFile(file, buffer, count, bytesWritten, nullptr);
}

int seekFileStart(HANDLE file) { return seekFile(file, 0, FILE_BEGIN, nullptr); }

// On failure `newPosition` is left untouched, so callers must look at the result before they use
// it.
int seekFile(HANDLE file, LONGLONG distance, DWORD origin, LONGLONG* newPosition) {
  LARGE_INTEGER move;
  move.QuadPart = distance;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(file, move, &position, origin)) {
    KeepLastFileError();
    return 0;
  }
  if (newPosition) *newPosition = position.QuadPart;
  return 1;
}

LONGLONG getFilePosition(HANDLE file) {
  LONGLONG position = 0;
  // A result of 0 means either the start of the file or a failure. The error slot tells them
  // apart, provided it was emptied before the call.
  return seekFile(file, 0, FILE_CURRENT, &position) ? position : 0;
}

DWORD getLastFileError() { return g_lastFileError.exchange(0); }

LONGLONG getFileSizeByName(const wchar_t* name, LONGLONG* size) {
  OwnedStream stream = OpenStream(name);
  if (!stream || fseeko(stream.get(), 0, SEEK_END) != 0) return Report(-1, size);
  return Report(ftello(stream.get()), size);
}

LONGLONG getFileSize(const wchar_t* name, LONGLONG* size) {
  // Asks for the attributes only and shares writing, so the size can be read while another handle
  // is writing the file.
  HANDLE file = OpenFile(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const std::string shownName = name ? WideToUtf8(name) : std::string();
    std::puts(winbase::FormatA("Input file %s was not found.", shownName.c_str()).c_str());
    return Report(-1, size);
  }
  LARGE_INTEGER length;
  const BOOL known = GetFileSizeEx(file, &length);
  CloseHandle(file);
  return Report(known ? length.QuadPart : -1, size);
}

LONGLONG getFileSizeByHandle(HANDLE file, LONGLONG* size) {
  if (!file) return Report(1, size);
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length)) return Report(-2, size);
  return Report(length.QuadPart, size);
}

LONGLONG getFileSizeByStream(FILE* stream, LONGLONG* size) {
  struct stat status;
  // The size comes from the descriptor, which is why the stream need not be moved; bytes still
  // waiting in the stream's write buffer are not counted.
  if (!stream || fstat(fileno(stream), &status) != 0) return Report(-1, size);
  return Report(status.st_size, size);
}

std::unique_ptr<wchar_t[]> readTextFile(const wchar_t* name) {
  OwnedStream stream = OpenStream(name);
  if (!stream) return nullptr;
  std::string bytes;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) bytes.append(chunk, got);
  // fread gives 0 both at the end and on an error; without this check a text cut short would pass
  // for the whole file.
  if (std::ferror(stream.get())) return nullptr;
  // Converted only once all chunks are joined, since a UTF-8 character may lie across a 4096-byte
  // boundary.
  const std::wstring text = Utf8ToWide(WithoutCarriageReturns(bytes));
  auto result = std::make_unique<wchar_t[]>(text.size() + 1);  // zeroed: terminated
  text.copy(result.get(), text.size());
  return result;
}

void setReplaceFileBlockHook(void (*hook)()) { g_replaceBlockHook.store(hook); }

bool replaceFileContents(const wchar_t* name, const void* data, std::size_t size, unsigned newFileMode) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::filesystem::path target = winbase::ToPosixPath(std::wstring_view(name));
  std::filesystem::path temporary;
  struct stat existing;
  const bool replacing = stat(target.c_str(), &existing) == 0;
  const int fd = CreateSiblingFile(target, temporary, newFileMode);
  if (fd < 0) {
    winbase::SetLastErrorFromErrno();
    return false;
  }
  // Runs on the new file before any data goes in, so the content never sits there under wider
  // permissions than the old file had. The mask drops the file type bits from st_mode.
  if (replacing) fchmod(fd, existing.st_mode & 07777);
  // The sync comes before the rename, so that the name does not come to point at data that has not
  // been written out. The close stands in a statement of its own so that it also happens after a
  // failed write.
  const bool written = WriteAllBytes(fd, static_cast<const char*>(data), size) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (written && closed && rename(temporary.c_str(), target.c_str()) == 0) return true;
  // Must come before unlink, which may change errno.
  winbase::SetLastErrorFromErrno();
  unlink(temporary.c_str());
  return false;
}
