// Files, folders and paths over POSIX.
//
// A file handle is a KernelObject over a file descriptor; each CreateFile gives
// its own descriptor and so its own file position. Every function takes '\\'
// as well as '/' as a separator and the functions that return paths return
// '/' paths. Share modes are accepted and not enforced: POSIX has none, so two
// handles may always open the same file. Failures set the last error from
// errno, as Win32 would name it (a missing folder is ERROR_PATH_NOT_FOUND, a
// missing file ERROR_FILE_NOT_FOUND).
#pragma once

#include <string>
#include <string_view>

#include "winbase/hresult.h"
#include "winbase/types.h"

// Access rights. GENERIC_* and FILE_*_DATA mean the same here. FILE_APPEND_DATA
// without write access opens for appending: every write lands at the end of
// the file, also when other handles write to it. An access of 0 (or only
// FILE_READ_ATTRIBUTES) opens for size and attribute queries.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;
inline constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// FILE_FLAG_WRITE_THROUGH writes synchronously to the disk (O_DSYNC);
// FILE_FLAG_SEQUENTIAL_SCAN advises the kernel to read ahead;
// FILE_FLAG_NO_BUFFERING and FILE_FLAG_RANDOM_ACCESS are accepted and change
// nothing; FILE_FLAG_OVERLAPPED is refused (ERROR_NOT_SUPPORTED).
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
// Not a Win32 flag (its bit is unused there): a file the call creates may be
// read and written by its owner alone (0600, narrowed by the umask), as a
// file in a user's own profile is; for files that may hold what only that
// user should read. An existing file keeps its permissions.
inline constexpr DWORD FILE_FLAG_OWNER_ONLY = 0x00400000u;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// With a synchronous handle an OVERLAPPED only names the file offset of the
// transfer (Offset, OffsetHigh); the file position is left alone.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
using PLONG = LONG*;
using PLARGE_INTEGER = LARGE_INTEGER*;
using PULARGE_INTEGER = ULARGE_INTEGER*;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

namespace winbase {

// A path as POSIX takes it: UTF-8, with '\\' turned into '/'.
std::string ToPosixPath(std::wstring_view path);
std::string ToPosixPath(std::string_view path);

// Copies a path into a caller's buffer of `size` characters the way the Win32
// path queries do: returns the length without the terminator when it fits,
// else the size needed including the terminator (the buffer is left alone).
DWORD CopyPathToBuffer(std::string_view path, LPWSTR buffer, DWORD size);

}  // namespace winbase

// The security attributes and the template file are ignored. CREATE_ALWAYS and
// OPEN_ALWAYS on an existing file succeed with ERROR_ALREADY_EXISTS as the last
// error; CREATE_NEW on one fails with ERROR_FILE_EXISTS. A folder cannot be
// opened (ERROR_ACCESS_DENIED).
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// A regular file is read until `count` bytes or its end (0 bytes at the end is
// success); other files return what one read gives. Writes always write all
// bytes or fail. With an OVERLAPPED the transfer happens at its offset.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD bytesWritten, LPOVERLAPPED overlapped);

// Without `distanceHigh` the distance is 32-bit and the new position must fit
// in 32 bits. A position before the start fails with ERROR_NEGATIVE_SEEK.
// A position past the end is allowed; writing there fills the gap with zeros.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
// Cuts or extends the file to the current position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Keeps disk space for the file up to `end` without changing its size, so
// that bytes written there later need no more room (a full disk cannot stop
// them); an `end` at or below the size gives back what was kept beyond it.
// FALSE with ERROR_DISK_FULL when the disk has no room for it, with
// ERROR_NOT_SUPPORTED where the file system keeps no space ahead.
BOOL ReserveFileSpace(HANDLE file, ULONGLONG end);

BOOL DeleteFileW(LPCWSTR name);
// Renames within one file system (ERROR_NOT_SAME_DEVICE across two). Refuses
// to replace an existing target (ERROR_ALREADY_EXISTS), atomically.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
// MOVEFILE_REPLACE_EXISTING replaces a target atomically; other flags are ignored.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
// Copies the contents and permission bits; a partly written new file is removed.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_READONLY for a file the
// owner may not write, FILE_ATTRIBUTE_NORMAL otherwise.
DWORD GetFileAttributesW(LPCWSTR name);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR name);

// `pattern` is a folder and a name pattern with '*' and '?' matched without
// regard to case ("*.*" matches every name). "." and ".." are not listed. No
// match fails with ERROR_FILE_NOT_FOUND; FindNextFileW ends with
// ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// $TMPDIR (else /tmp), ending with '/'.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// "<path>/<up to 3 prefix characters><hex number>.tmp". With `unique` 0 a new
// empty file is created under a free number, else the name is only built.
// Returns the number, 0 on failure. `out` holds at least MAX_PATH characters.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out);
// The absolute path with "." and ".." resolved as text. `filePart`, when
// given, points into `buffer` at the last component (null when it ends in '/').
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
// Clusters are the file system's blocks; a sector is 512 bytes.
BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters);

// Handles over descriptors 0, 1 and 2; CloseHandle never closes the descriptor.
HANDLE GetStdHandle(DWORD which);
// The debugger output is standard error here.
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
