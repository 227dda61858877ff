#include "core/plugins/isowriter/file/hugefile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "winbase/error.h"
#include "winbase/file.h"
#include "winbase/handle.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace {

constexpr DWORD kZeroBlock = 4096;
constexpr DWORD kRetryPauseMs = 100;
// Disk space is kept ahead of the writes in steps of this much.
constexpr uint64_t kReserveStep = 4 << 20;
// Bytes gathered before they are written: a whole number of pages, so the
// system's page cache takes them in few, whole-page steps.
constexpr size_t kWriteBufferBytes = 1 << 20;

DWORD CreationFor(int mode) {
  switch (mode) {
    case 2:
    case 3: return CREATE_ALWAYS;
    case hugefile::kAppend: return OPEN_ALWAYS;
    case hugefile::kCreateNew: return CREATE_NEW;
    default: return OPEN_EXISTING;
  }
}

std::wstring Wide(const std::string& text) { return winbase::ToWide(text); }

// The candidate "<stem>_<n><ext>": the number goes before the last '.' of the
// file name, or at its end when the file name has none.
std::string NumberedName(const std::string& name, int number) {
  const size_t slash = name.find_last_of("/\\");
  const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < fileStart) dot = name.size();
  return name.substr(0, dot) + "_" + std::to_string(number) + name.substr(dot);
}

bool Exists(const std::string& name) { return GetFileAttributesW(Wide(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

hugefile::~hugefile() { Close(); }

bool hugefile::Open(const char* name, int mode, DWORD attributes) {
  Close();
  const bool writing = (mode & kWrite) != 0;
  DWORD access = 0;
  if (mode & kRead) access |= GENERIC_READ;
  if (writing) access |= GENERIC_WRITE;
  if (access == 0) access = GENERIC_READ;
  const DWORD share = writing ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  handle_ = CreateFileA(name, access, share, nullptr, CreationFor(mode),
                        attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    const int err = errno;
    orvaDbgLogA(ERROR, 0, "Error: OpenFile \"%s\" failed with code=0x%X (\"%s\")", name, GetLastError(),
                std::strerror(err));
    error_ = true;
    return false;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(handle_, &size);
  open_ = true;
  error_ = false;
  lostBuffered_ = false;
  buffered_ = 0;
  position_ = 0;
  reserved_ = 0;
  reserving_ = true;
  if (mode == kAppend) Seek(static_cast<uint64_t>(size.QuadPart));
  end_ = size.QuadPart == 0;
  return true;
}

bool hugefile::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return true;
  Flush();
  if (reserved_ > 0) ReserveFileSpace(handle_, 0);  // what the file did not fill goes back
  reserved_ = 0;
  if (!CloseHandle(handle_)) return false;
  handle_ = INVALID_HANDLE_VALUE;
  open_ = false;
  error_ = false;
  return true;
}

bool hugefile::OpenUnused(const char* name, std::string* taken) {
  const std::string wanted(name);
  for (int i = 0; i <= 1000; ++i) {
    const std::string candidate = i == 0 ? wanted : NumberedName(wanted, i);
    // Tested first so that a taken name logs no open error; the exclusive
    // creation still refuses a file made meanwhile.
    if (Exists(candidate)) continue;
    if (Open(candidate.c_str(), kCreateNew)) {
      *taken = candidate;
      return true;
    }
    if (!Exists(candidate)) return false;  // not taken meanwhile: the folder refuses it
  }
  orvaDbgLogA(ERROR, 0, "hugefile::OpenUnused: \"%s\" and 1000 numbered names exist", name);
  return false;
}

bool hugefile::renameIfExists(const char* name) {
  const std::string existing(name);
  if (!Exists(existing)) return true;
  orvaDbgLogA(TRACE, 1, "hugefile::renameIfExists: \"%s\" already exists - trying to rename file", name);
  for (int i = 1; i <= 1000; ++i) {
    const std::string candidate = NumberedName(existing, i);
    if (Exists(candidate)) continue;
    orvaDbgLogA(TRACE, 1, "hugefile::renameIfExists: renaming existing file to \"%s\"", candidate.c_str());
    // The move refuses to replace a target, so a candidate taken meanwhile by
    // someone else is skipped instead of overwritten.
    if (MoveFileW(Wide(existing).c_str(), Wide(candidate).c_str())) {
      orvaDbgLogA(TRACE, 1, "hugefile::renameIfExists: renaming succeeded");
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      orvaDbgLogA(TRACE, 1, "hugefile::renameIfExists: renaming failed!");
      return false;
    }
  }
  orvaDbgLogA(TRACE, 1, "hugefile::renameIfExists: renaming failed - too many (possible) renamed files already exist");
  return false;
}

uint64_t hugefile::Seek(uint64_t position) {
  Flush();
  end_ = false;
  if (!MoveTo(position)) {
    end_ = true;
    return position_;
  }
  position_ = position;
  return position_;
}

bool hugefile::MoveTo(uint64_t position) {
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(position);
  return position <= INT64_MAX && SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN);
}

bool hugefile::SeekAndZeroFill(uint64_t position, uint64_t count) {
  static const BYTE zeros[kZeroBlock] = {};
  Seek(position);
  while (count > 0) {
    const DWORD block = count < kZeroBlock ? static_cast<DWORD>(count) : kZeroBlock;
    if (Write(zeros, block) != block) return false;
    count -= block;
  }
  return true;
}

DWORD hugefile::Read(void* buffer, DWORD count) {
  Flush();
  DWORD read = 0;
  if (!ReadFile(handle_, buffer, count, &read, nullptr)) read = 0;
  position_ += read;
  if (read < count) end_ = true;
  return read;
}

template <class Operation>
bool hugefile::Retried(Operation operation) {
  if (operation()) return true;
  OnEvent("error", "WriteFile failed - trying one more time");
  Sleep(kRetryPauseMs);
  if (operation()) return true;
  const int err = errno;
  OnEvent("error", "WriteFile failed with code=0x%X (\"%s\")", GetLastError(), std::strerror(err));
  error_ = true;
  return false;
}

DWORD hugefile::Write(const void* buffer, DWORD count) {
  // A file that lost a write (a full disk, a failing device) takes nothing
  // more: the failure was reported once, and retrying every later write would
  // only stall the caller.
  if (error_) return 0;
  if (BYTE* space = BufferSpace(count)) {
    std::memcpy(space, buffer, count);
    CommitBufferSpace(count);
    return count;
  }
  if (error_ || !Flush() || !WriteThrough(buffer, count)) return 0;
  position_ += count;
  return count;
}

BYTE* hugefile::BufferSpace(DWORD count) {
  if (error_) return nullptr;
  const bool insideKeptRoom = reserving_ && position_ + count <= reserved_;
  if (!insideKeptRoom || count >= kWriteBufferBytes) return nullptr;
  if (buffered_ + count > kWriteBufferBytes && !Flush()) return nullptr;
  if (!buffer_) buffer_.reset(new (std::nothrow) BYTE[kWriteBufferBytes]);
  return buffer_ ? buffer_.get() + buffered_ : nullptr;
}

bool hugefile::Flush() {
  if (buffered_ == 0) return true;
  const bool written = !error_ && WriteThrough(buffer_.get(), static_cast<DWORD>(buffered_));
  lostBuffered_ = lostBuffered_ || !written;
  buffered_ = 0;
  return written;
}

bool hugefile::WriteThrough(const void* buffer, DWORD count) {
  const uint64_t start = position_ - buffered_;
  bool retry = false;
  return Retried([&] {
    // A failed write may have left part of the buffer behind; the retry
    // starts where the first attempt did, so nothing is written twice.
    if (std::exchange(retry, true)) MoveTo(start);
    DWORD done = 0;
    return WriteFile(handle_, buffer, count, &done, nullptr) != FALSE;
  });
}

bool hugefile::Reserve(uint64_t end) {
  if (error_) return false;
  if (!reserving_ || end <= reserved_) return true;
  // What the buffer holds lies inside the room kept so far: it reaches the
  // file even when the next room cannot be had.
  if (!Flush()) return false;
  if (ReserveFileSpace(handle_, end + kReserveStep)) {
    reserved_ = end + kReserveStep;
    return true;
  }
  if (GetLastError() == ERROR_NOT_SUPPORTED) {
    reserving_ = false;
    return true;
  }
  // A disk close to full may still hold what is needed now.
  if (!Retried([&] { return ReserveFileSpace(handle_, end) != FALSE; })) return false;
  reserved_ = end;
  return true;
}

bool hugefile::Resume(uint64_t end) {
  Flush();
  error_ = false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_, &size)) return false;
  if (static_cast<uint64_t>(size.QuadPart) > end && (Seek(end) != end || !SetEndOfFile(handle_))) return false;
  Seek(end);
  return true;
}
