// Packs the log files of a folder into a ZIP archive (Deflate, no encryption)
// through minizip.
#include <zip.h>

#include <string>
#include <vector>

#include "common/debuglog.h"
#include "common/debuglog_internal.h"
#include "winbase/clock.h"
#include "winbase/file.h"
#include "winbase/handle.h"
#include "winbase/text.h"

namespace debuglog {
namespace {

// Files are copied in pieces of this size, so memory use does not grow with the log.
constexpr DWORD kCopyBytes = 64 * 1024;

// The folder itself when the path names one, else the folder the path is in.
std::wstring ArchiveFolder(const std::wstring& path) {
  // A path that does not exist counts as a file name, so its parent folder is taken.
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return path;
  std::size_t separator = path.find_last_of(L"/\\");
  if (separator == std::wstring::npos) return L".";
  // A separator at position 0 is the root and must stay: "/app.log" gives "/", while
  // "/logs/app.log" gives "/logs".
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// <base>.<digit>.log: a full stop two characters before ".log".
bool IsNumberedGeneration(std::wstring_view name) { return name.size() >= 6 && name[name.size() - 6] == L'.'; }

// The write time is kept from the listing, so AddFile need not ask for it again.
struct LogFile {
  std::wstring name;
  FILETIME lastWrite;
};

// Returns bare names in the order the search delivers them; a folder that cannot be searched gives
// an empty list.
std::vector<LogFile> LogFiles(const std::wstring& folder, std::wstring_view archiveName, bool all) {
  std::vector<LogFile> files;
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW((folder + L"/*.log").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    std::wstring_view name = entry.cFileName;
    // In a do-while loop, continue jumps to the condition, so a skipped entry still moves on to
    // the next one.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // An archive that itself ends in .log would otherwise be packed into itself when left from an
    // earlier run.
    if (name == archiveName || (!all && IsNumberedGeneration(name))) continue;
    files.push_back({std::wstring(name), entry.ftLastWriteTime});
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return files;
}

// The file's local time as ZIP keeps it (1980-01-01 when it cannot be converted).
tm_zip ZipTime(const FILETIME& fileTime) {
  FILETIME local = {};
  SYSTEMTIME time = {};
  if (!FileTimeToLocalFileTime(&fileTime, &local) || !FileTimeToSystemTime(&local, &time)) {
    return tm_zip{0, 0, 0, 1, 0, 1980};
  }
  // SYSTEMTIME counts months from 1 and tm_zip from 0, so December goes from 12 to 11.
  return tm_zip{time.wSecond, time.wMinute, time.wHour, time.wDay, static_cast<uInt>(time.wMonth - 1), time.wYear};
}

bool CopyIntoZip(zipFile zip, HANDLE file) {
  std::vector<char> buffer(kCopyBytes);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), kCopyBytes, &read, nullptr)) return false;
    // A successful read of 0 bytes is the end of the file; an empty log is thus added as an empty
    // entry.
    if (read == 0) return true;
    if (zipWriteInFileInZip(zip, buffer.data(), read) != ZIP_OK) return false;
  }
}

bool AddFile(zipFile zip, const std::wstring& folder, const LogFile& log) {
  std::wstring path = folder + L"/" + log.name;
  // Sharing for writing lets a log be packed while a writer still has it open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  zip_fileinfo info = {};
  info.tmz_date = ZipTime(log.lastWrite);
  // Sizes from 4 GB - 1 up do not fit the classic 32-bit ZIP fields, and minizip must know this
  // before the entry is written.
  int zip64 = size.QuadPart >= 0xFFFFFFFFLL ? 1 : 0;
  bool added = zipOpenNewFileInZip64(zip, winbase::ToNarrow(log.name).c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, Z_DEFAULT_COMPRESSION, zip64) == ZIP_OK;
  if (added) {
    added = CopyIntoZip(zip, file);
    // The entry is closed even after a failed copy, since the next one cannot start properly while
    // it is open; `added` stands on the right so that the close is not skipped.
    added = zipCloseFileInZip(zip) == ZIP_OK && added;
  }
  CloseHandle(file);
  if (!added) orvaDbgLog(ERROR, 0, L"orvaDbgArchiveLogs: Error: could not add %s", path.c_str());
  return added;
}

}  // namespace
}  // namespace debuglog

bool orvaDbgArchiveLogs(const wchar_t* path, const wchar_t* archiveName, bool all) {
  if (!path || !*path || !archiveName || !*archiveName) return false;
  std::wstring folder = debuglog::ArchiveFolder(path);
  // The list is taken before the archive is created, so the new file cannot appear in it.
  std::vector<debuglog::LogFile> files = debuglog::LogFiles(folder, archiveName, all);
  std::wstring archivePath = folder + L"/" + archiveName;
  zipFile zip = zipOpen64(winbase::ToPosixPath(archivePath).c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    orvaDbgLog(ERROR, 0, L"orvaDbgArchiveLogs: Error: could not create %s", archivePath.c_str());
    return false;
  }
  bool complete = true;
  // AddFile stands left of the &&, so one failed log does not keep the others out; it only makes
  // the result false.
  for (const debuglog::LogFile& log : files) complete = debuglog::AddFile(zip, folder, log) && complete;
  // Closing writes the ZIP's central directory, without which the entries cannot be found, so it
  // runs for an incomplete archive too.
  complete = zipClose(zip, nullptr) == ZIP_OK && complete;
  return complete;
}
