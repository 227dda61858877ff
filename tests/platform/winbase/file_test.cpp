/*
 * Exercises the Win32-style file, find, temp-path, disk and special-folder calls on a POSIX
 * system. Apart from the standard-handle test, each test works in a fresh TempDir, acts through
 * the wide-character API and, where contents matter, looks at the result through std::ifstream or
 * std::filesystem rather than through the API under test. Small helpers convert paths and wrap
 * open, read, write and seek. The last error counts as part of a call's result, so it is read
 * before another call can overwrite it. SpecialFolderTest also changes environment variables,
 * which are process-wide, and puts them back afterwards.
 */
#include "winbase/file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "winbase/error.h"
#include "winbase/folders.h"
#include "winbase/handle.h"
#include "winbase/hresult.h"
#include "winbase/text.h"

namespace {

using orvatest::TempDir;

std::wstring Wide(const std::filesystem::path& path) { return winbase::ToWide(path.string()); }

void WriteText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A file that cannot be opened reads as empty text, so a test that means "no such file" has to ask
// std::filesystem::exists instead.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Shares reading and writing, so that tests can hold two handles on one file. Failures come back
// as INVALID_HANDLE_VALUE without a check here, because several tests expect them.
HANDLE Open(const std::filesystem::path& path, DWORD access, DWORD creation, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation, flags,
                     nullptr);
}

// ASSERT_* needs a function returning void and leaves only that function: after a failed write the
// calling test still runs on.
void Write(HANDLE file, const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  ASSERT_EQ(written, text.size());
}

// Cuts the text to the bytes that arrived, so a short read gives a shorter string and the end of
// the file gives "". It uses EXPECT because a function with a result cannot use ASSERT.
std::string Read(HANDLE file, DWORD count) {
  std::string text(count, '\0');
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, text.data(), count, &read, nullptr));
  text.resize(read);
  return text;
}

// Returns the new absolute position. A distance of 0 from FILE_CURRENT therefore just asks where
// the handle stands.
LONGLONG Seek(HANDLE file, LONGLONG distance, DWORD method) {
  LARGE_INTEGER move{}, position{};
  move.QuadPart = distance;
  EXPECT_TRUE(SetFilePointerEx(file, move, &position, method));
  return position.QuadPart;
}

// One row of the creation table: whether the file is there beforehand, and what must hold after
// the open. lastError is compared on success too, since CREATE_ALWAYS and OPEN_ALWAYS open an
// existing file and still report ERROR_ALREADY_EXISTS.
struct DispositionCase {
  const char* name;
  DWORD creation;
  bool exists;
  bool opens;
  DWORD lastError;
  const char* contentAfter;  // null: no file
};

TEST(FileTest, CreationDispositionsFollowWin32) {
  const DispositionCase cases[] = {
      {"create new, missing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {"create new, existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "hello"},
      {"create always, missing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"create always, existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {"open existing, missing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open existing, existing", OPEN_EXISTING, true, true, ERROR_SUCCESS, "hello"},
      {"open always, missing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"open always, existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "hello"},
      {"truncate existing, missing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"truncate existing, existing", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const DispositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per row keeps the file of one row from turning the next row's "missing" into
    // "existing".
    TempDir dir;
    auto path = dir / "f.txt";
    if (c.exists) WriteText(path, "hello");
    HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, c.creation);
    // A successful open must also reset the error. The second row leaves ERROR_FILE_EXISTS behind,
    // and the third expects ERROR_SUCCESS without clearing anything in between.
    EXPECT_EQ(GetLastError(), c.lastError);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    // An empty string means an empty file, while null means that the failed open must not have
    // created one. The refused CREATE_NEW has to leave "hello" untouched.
    if (c.contentAfter) {
      EXPECT_EQ(ReadText(path), c.contentAfter);
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

TEST(FileTest, OpenFailuresNameTheCause) {
  TempDir dir;
  // A missing folder on the way gives ERROR_PATH_NOT_FOUND; a missing last component, as in the
  // table above, gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(Open(dir / "missing" / "f.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Open(dir / "missing" / "f.txt", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The path names a directory, which a plain open refuses.
  EXPECT_EQ(Open(dir.path(), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Truncating needs write access. The file does not exist either, so the expected
  // ERROR_INVALID_PARAMETER also fixes the order: arguments are judged before the file is looked
  // up.
  EXPECT_EQ(Open(dir / "f", GENERIC_READ, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Open(dir / "f", GENERIC_WRITE, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CreateFileW(L"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileTest, HandlesRefuseAccessTheyWereNotOpenedFor) {
  TempDir dir;
  // The writing handle comes first because its CREATE_ALWAYS makes the file that the reading
  // handle opens with OPEN_EXISTING.
  HANDLE writeOnly = Open(dir / "f", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE readOnly = Open(dir / "f", GENERIC_READ, OPEN_EXISTING);
  char byte = 'x';
  // Starts at a value other than 0, so the later check proves that the refused read reset the
  // count.
  DWORD moved = 7;
  EXPECT_FALSE(ReadFile(writeOnly, &byte, 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(moved, 0u);
  EXPECT_FALSE(WriteFile(readOnly, &byte, 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Changing the length counts as writing, so a handle opened for reading is refused here as well.
  EXPECT_FALSE(SetEndOfFile(readOnly));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(writeOnly);
  CloseHandle(readOnly);
  // The variable still holds the old value after the close; using it must fail cleanly with an
  // error.
  EXPECT_FALSE(ReadFile(readOnly, &byte, 1, &moved, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FileTest, SharedHandlesKeepTheirOwnPositionsAndSeeEachOthersWrites) {
  TempDir dir;
  HANDLE writer = Open(dir / "shared.log", GENERIC_WRITE, OPEN_ALWAYS);
  HANDLE reader = Open(dir / "shared.log", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  Write(writer, "first ");
  // Asking for 100 bytes returns the 6 that exist and leaves the reader at 6. The writer also
  // stands at 6, so "second" lands there and the next read returns just that word.
  EXPECT_EQ(Read(reader, 100), "first ");
  Write(writer, "second");
  EXPECT_EQ(Read(reader, 100), "second");
  EXPECT_EQ(Read(reader, 100), "");  // the end of the file is not an error
  CloseHandle(writer);
  CloseHandle(reader);
}

TEST(FileTest, AppendHandlesNeverOverwriteEachOther) {
  TempDir dir;
  auto path = dir / "log.txt";
  WriteText(path, "old\n");
  // FILE_APPEND_DATA without general write access makes a write go to the current end of the file,
  // whatever the handle did before. OPEN_ALWAYS keeps the existing "old\n".
  HANDLE a = Open(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  HANDLE b = Open(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  Write(a, "a1\n");
  Write(b, "b1\n");
  // The writes land at 4, 7 and 10. If the first handle kept a private position, it would stand at
  // 7 after "a1\n" and this write would overwrite "b1\n".
  Write(a, "a2\n");
  CloseHandle(a);
  CloseHandle(b);
  EXPECT_EQ(ReadText(path), "old\na1\nb1\na2\n");
}

TEST(FileTest, PositionsAndSizesBeyondFourGigabytes) {
  TempDir dir;
  HANDLE file = Open(dir / "big.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  // The LL suffix matters: 6 << 30 does not fit in a 32-bit int. The value is 0x180000000, so both
  // halves of a split 64-bit number are nonzero.
  const LONGLONG sixGb = 6LL << 30;
  EXPECT_EQ(Seek(file, sixGb, FILE_BEGIN), sixGb);
  Write(file, "0123456789");  // sparse: the gap reads as zeros and takes no space
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, sixGb + 10);
  DWORD high = 0;
  // The size 0x18000000A is split in two: the return value is the low half 0x8000000A, and the
  // high half is 1.
  EXPECT_EQ(GetFileSize(file, &high), static_cast<DWORD>(sixGb + 10));
  EXPECT_EQ(high, static_cast<DWORD>((sixGb + 10) >> 32));

  EXPECT_EQ(Seek(file, -10, FILE_END), sixGb);
  EXPECT_EQ(Read(file, 4), "0123");
  // The read of 4 bytes left the position at sixGb + 4, and two back is sixGb + 2.
  EXPECT_EQ(Seek(file, -2, FILE_CURRENT), sixGb + 2);

  LONG moveHigh = -1;  // -5 as a 64-bit distance split in two halves
  // The high half goes in as part of the distance and comes out as part of the new position: -5
  // from the end at sixGb + 10 gives high 1 and low 0x80000005.
  DWORD low = SetFilePointer(file, -5, &moveHigh, FILE_END);
  // The low half has to stay unsigned. As a signed 32-bit value, 0x80000005 would extend with ones
  // and spoil the high half in the OR.
  EXPECT_EQ((static_cast<LONGLONG>(moveHigh) << 32) | low, sixGb + 5);

  // Without a high half the new position must fit in 32 bits; a failed move leaves the position.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Seek(file, 0, FILE_CURRENT), sixGb + 5);
  // Without a high half the distance is a signed 32-bit number, so this asks for position -1,
  // which lies before the start.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

  Seek(file, 4, FILE_BEGIN);
  // Cuts the file at the current position, which is why the seek to 4 has to come first.
  ASSERT_TRUE(SetEndOfFile(file));
  // The variable for the high half still holds 1 from the earlier size query, so the check for 0
  // also proves that the call writes it.
  EXPECT_EQ(GetFileSize(file, &high), 4u);
  EXPECT_EQ(high, 0u);
  CloseHandle(file);
}

TEST(FileTest, OverlappedOffsetReadsAndWritesThereWithoutMovingThePosition) {
  TempDir dir;
  HANDLE file = Open(dir / "f", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  Write(file, "abcdef");
  OVERLAPPED at{};
  at.Offset = 2;
  DWORD moved = 0;
  // Writes at offset 2, turning "abcdef" into "abXYef". Reading 3 bytes from offset 1 then gives
  // "bXY".
  ASSERT_TRUE(WriteFile(file, "XY", 2, &moved, &at));
  char text[3] = {};
  at.Offset = 1;
  ASSERT_TRUE(ReadFile(file, text, 3, &moved, &at));
  // The array has room for the 3 bytes but no terminator, so the string is built from the count.
  EXPECT_EQ(std::string(text, moved), "bXY");
  // The plain write of 6 bytes left the position at 6, and neither offset transfer may change
  // that.
  EXPECT_EQ(Seek(file, 0, FILE_CURRENT), 6);
  CloseHandle(file);
}

TEST(FileTest, MoveRefusesAnExistingTargetUnlessAskedToReplace) {
  TempDir dir;
  WriteText(dir / "a", "A");
  WriteText(dir / "b", "B");
  EXPECT_FALSE(MoveFileW(Wide(dir / "a").c_str(), Wide(dir / "b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Flags of 0 must behave like MoveFileW. Both files are read afterwards, because a refused move
  // may change neither the source nor the target.
  EXPECT_FALSE(MoveFileExW(Wide(dir / "a").c_str(), Wide(dir / "b").c_str(), 0));
  EXPECT_EQ(ReadText(dir / "a"), "A");
  EXPECT_EQ(ReadText(dir / "b"), "B");

  EXPECT_TRUE(MoveFileExW(Wide(dir / "a").c_str(), Wide(dir / "b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_EQ(ReadText(dir / "b"), "A");

  EXPECT_TRUE(MoveFileW(Wide(dir / "b").c_str(), Wide(dir / "c").c_str()));
  EXPECT_EQ(ReadText(dir / "c"), "A");
  // The source was moved away just above, so the error concerns the source. In the next move the
  // source exists and the target's folder is missing, which gives the path error instead.
  EXPECT_FALSE(MoveFileW(Wide(dir / "b").c_str(), Wide(dir / "d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileW(Wide(dir / "c").c_str(), Wide(dir / "no" / "d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileTest, CopyKeepsTheSourceAndHonoursFailIfExists) {
  TempDir dir;
  WriteText(dir / "src", "content");
  WriteText(dir / "dst", "old");
  // With TRUE an existing target blocks the copy. The error is ERROR_FILE_EXISTS, whereas a
  // blocked move reports ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CopyFileW(Wide(dir / "src").c_str(), Wide(dir / "dst").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadText(dir / "dst"), "old");
  EXPECT_TRUE(CopyFileW(Wide(dir / "src").c_str(), Wide(dir / "dst").c_str(), FALSE));
  EXPECT_EQ(ReadText(dir / "dst"), "content");
  // Copying a file onto itself must not empty it.
  EXPECT_FALSE(CopyFileW(Wide(dir / "src").c_str(), Wide(dir / "src").c_str(), FALSE));
  EXPECT_EQ(ReadText(dir / "src"), "content");
  EXPECT_FALSE(CopyFileW(Wide(dir / "none").c_str(), Wide(dir / "x").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A target opened before the source was found to be missing would leave an empty file here.
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(FileTest, BackslashPathsWorkAndPathsComeBackWithSlashes) {
  TempDir dir;
  std::wstring root = Wide(dir.path());
  std::wstring folder = root + L"\\logs";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Creates a single level: the missing parent is an error and is not made along the way.
  EXPECT_FALSE(CreateDirectoryW((root + L"\\no\\sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  std::wstring file = folder + L"\\engine.log";
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  // Asking through std::filesystem shows that the backslash acted as a separator. On POSIX it
  // could otherwise become an ordinary character inside one long file name.
  EXPECT_TRUE(std::filesystem::exists(dir / "logs" / "engine.log"));
  EXPECT_EQ(GetFileAttributesW(file.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW((folder + L"\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  wchar_t full[MAX_PATH];
  wchar_t* filePart = nullptr;
  // The ".." cancels the first "logs" and the "." drops out, so the path shrinks to
  // logs/engine.log under the root, with forward slashes.
  std::wstring messy = folder + L"\\..\\logs\\.\\engine.log";
  // On success the length leaves out the terminator, and filePart points into the buffer at the
  // last component. With a buffer that is too small, the result is the size needed including the
  // terminator, hence length + 1 below.
  DWORD length = GetFullPathNameW(messy.c_str(), MAX_PATH, full, &filePart);
  EXPECT_EQ(std::wstring(full, length), Wide(dir / "logs" / "engine.log"));
  ASSERT_NE(filePart, nullptr);
  EXPECT_STREQ(filePart, L"engine.log");
  EXPECT_EQ(GetFullPathNameW(messy.c_str(), 4, full, nullptr), length + 1);  // too small: the size needed

  // The folder still holds engine.log, so removal fails until the file has been deleted. The order
  // of these steps is the test.
  EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

// Collects the names a pattern matches, in the order they are delivered, and stores the error that
// ended the search. An invalid first handle returns early, since there is nothing to close.
std::vector<std::string> FindAll(const std::wstring& pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return names;
  }
  // The first call has already filled in an entry, so the body must run before FindNextFileW is
  // asked for another.
  do {
    names.push_back(winbase::ToNarrow(data.cFileName));
  } while (FindNextFileW(find, &data));
  *error = GetLastError();
  // Closed after the error was stored, because the close could replace the last error.
  EXPECT_TRUE(FindClose(find));
  return names;
}

TEST(FileTest, FindMatchesWildcardsWithoutRegardToCase) {
  TempDir dir;
  for (const char* name : {"a1.txt", "a22.txt", "b.log", "B.1.LOG", "noext"}) WriteText(dir / name, "x");
  std::filesystem::create_directory(dir / "sub.log");
  // The error tells three endings apart: matches were found and ran out, the folder exists but
  // nothing matches, or the folder itself is missing.
  struct Case {
    const wchar_t* pattern;
    std::vector<std::string> names;
    DWORD error;
  };
  // Names are compared in order, and uppercase sorts before lowercase by character value, so
  // "B.1.LOG" leads. "*.*" also matches "noext", which has no dot, while "a?" takes exactly one
  // more character and so leaves out "a22.txt". The entries "." and ".." must not appear.
  const Case cases[] = {
      {L"\\*", {"B.1.LOG", "a1.txt", "a22.txt", "b.log", "noext", "sub.log"}, ERROR_NO_MORE_FILES},
      {L"\\*.*", {"B.1.LOG", "a1.txt", "a22.txt", "b.log", "noext", "sub.log"}, ERROR_NO_MORE_FILES},
      {L"\\*.log", {"B.1.LOG", "b.log", "sub.log"}, ERROR_NO_MORE_FILES},
      {L"\\a?.TXT", {"a1.txt"}, ERROR_NO_MORE_FILES},
      {L"\\*.?.log", {"B.1.LOG"}, ERROR_NO_MORE_FILES},
      {L"\\noext", {"noext"}, ERROR_NO_MORE_FILES},
      {L"\\z*", {}, ERROR_FILE_NOT_FOUND},
      {L"\\missing\\*", {}, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    std::wstring pattern = Wide(dir.path()) + c.pattern;
    SCOPED_TRACE(winbase::ToNarrow(pattern));
    DWORD error = 0;
    EXPECT_EQ(FindAll(pattern, &error), c.names);
    EXPECT_EQ(error, c.error);
  }

  WIN32_FIND_DATAW data;
  // The pattern may use a forward slash too.
  HANDLE find = FindFirstFileW((Wide(dir.path()) + L"/sub*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
  find = FindFirstFileW((Wide(dir.path()) + L"/a22.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 1u);
  // File times count 100-nanosecond steps from 1601, so a present-day time has a nonzero high
  // half.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(find);
  EXPECT_FALSE(FindClose(find));
}

TEST(FileTest, TempPathAndTempFileNames) {
  TempDir dir;
  const char* previous = std::getenv("TMPDIR");
  // Copies the value, because setenv may invalidate the pointer from getenv. The optional keeps
  // "not set" apart from "set to an empty string".
  std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("TMPDIR", dir.path().c_str(), 1);
  wchar_t path[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, path);
  std::wstring expected = Wide(dir.path()) + L"/";
  EXPECT_EQ(std::wstring(path, length), expected);
  // Three characters are too few, so the result is the size needed, terminator included.
  EXPECT_EQ(GetTempPathW(3, path), expected.size() + 1);
  // Restored before the ASSERT lines below, which could leave the test early and let the changed
  // variable leak into other tests.
  if (saved) {
    setenv("TMPDIR", saved->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }

  wchar_t first[MAX_PATH], second[MAX_PATH];
  // A number of 0 asks for a free name, and the file is created at once, so the second call has to
  // pick another. Three characters of the prefix are used: "orvatmp" becomes "orv".
  UINT a = GetTempFileNameW(Wide(dir.path()).c_str(), L"orvatmp", 0, first);
  UINT b = GetTempFileNameW(Wide(dir.path()).c_str(), L"orvatmp", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::filesystem::exists(winbase::ToNarrow(first)));
  EXPECT_TRUE(std::filesystem::exists(winbase::ToNarrow(second)));
  EXPECT_EQ(std::filesystem::path(winbase::ToNarrow(first)).filename().string().substr(0, 3), "orv");
  // A nonzero number is used as given, in hexadecimal: "x" and 0x12 make "x12.tmp".
  EXPECT_EQ(GetTempFileNameW(Wide(dir.path()).c_str(), L"x", 0x12, first), 0x12u);
  EXPECT_EQ(std::wstring(first), Wide(dir.path()) + L"/x12.tmp");
}

TEST(FileTest, StandardHandlesSurviveCloseHandle) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_NE(error, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), error);
  // Closing reports success but must not close the process's stderr, which the test framework and
  // the rest of the process still use.
  EXPECT_TRUE(CloseHandle(error));
  EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);  // the descriptor stays open
  HANDLE again = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  // Writing zero bytes shows that the handle works without putting anything on the terminal.
  EXPECT_TRUE(WriteFile(again, "", 0, &written, nullptr));
  EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);
}

TEST(FileTest, DiskFreeSpaceOfAFolder) {
  TempDir dir;
  ULARGE_INTEGER free{}, total{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(Wide(dir.path()).c_str(), &free, &total, nullptr));
  // Free space can change at any moment, so the test checks relations instead of exact numbers.
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExW(Wide(dir / "missing" / "x").c_str(), &free, &total, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Special folders under a fake home, with saved and restored environment.
class SpecialFolderTest : public ::testing::Test {
 protected:
  // Saves and clears all four variables first, so the two XDG data variables start unset and their
  // fallbacks can be tested. The "home" folder is not created, while "cfg" is, because a test
  // writes a file into it.
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    std::filesystem::create_directories(dir_ / "cfg");
  }
  // GoogleTest runs this after a failed ASSERT in the test body too, so the real environment comes
  // back either way. A variable that was unset before is unset again, not set to an empty string.
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
  TempDir dir_;
  // An empty optional means the variable was not set. The names point to string literals and stay
  // valid.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(SpecialFolderTest, MapsOntoXdgFoldersWithFallbacksUnderHome) {
  // The lines cover the parser's cases: $HOME is expanded, leading spaces are allowed and a
  // trailing slash is dropped. The EXTRA line comes after the real video entry, so matching by
  // prefix could wrongly replace "Filme" with "wrong".
  WriteText(dir_ / "cfg" / "user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
            "  XDG_DOCUMENTS_DIR=\"" + (dir_ / "docs").string() + "/\"\n"
            "XDG_PICTURES_DIR=$HOME/no-quotes\n"
            "XDG_DESKTOP_DIR=\"relative/desk\"\n"
            "XDG_VIDEOS_DIR_EXTRA=\"$HOME/wrong\"\n");
  std::string home = (dir_ / "home").string();
  // The expected folders under the fake home do not exist, so the lookup must return a path
  // without requiring the folder. With XDG_DATA_HOME unset, local data falls back to .local/share.
  const std::pair<int, std::string> cases[] = {
      {CSIDL_APPDATA, (dir_ / "cfg").string()},
      {CSIDL_LOCAL_APPDATA, home + "/.local/share"},
      {CSIDL_COMMON_APPDATA, "/usr/local/share"},
      {CSIDL_MYVIDEO, home + "/Filme"},
      {CSIDL_PERSONAL, (dir_ / "docs").string()},
      {CSIDL_MYPICTURES, home + "/Pictures"},     // a line without quotes is ignored
      {CSIDL_DESKTOPDIRECTORY, home + "/Desktop"},  // so is a relative path
      {CSIDL_PROGRAM_FILES, "/opt"},
  };
  for (const auto& [csidl, expected] : cases) {
    SCOPED_TRACE(csidl);
    EXPECT_EQ(winbase::SpecialFolderPath(csidl), expected);
  }
  setenv("XDG_DATA_HOME", "relative/data", 1);  // relative XDG values are ignored
  setenv("XDG_DATA_DIRS", "/srv/share:/usr/share", 1);
  EXPECT_EQ(winbase::SpecialFolderPath(CSIDL_LOCAL_APPDATA), home + "/.local/share");
  // The variable lists several folders separated by colons, and the first one is taken.
  EXPECT_EQ(winbase::SpecialFolderPath(CSIDL_COMMON_APPDATA), "/srv/share");
}

TEST_F(SpecialFolderTest, CreatesTheFolderOnlyWhenAsked) {
  // The starting text "." shows whether a failed call leaves the caller's buffer alone.
  wchar_t path[MAX_PATH] = L".";
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYVIDEO, FALSE));
  EXPECT_STREQ(path, L".");
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYVIDEO, nullptr, 0, path), E_FAIL);

  // The parent "home" is missing as well, so creating Videos has to create the whole chain.
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYVIDEO, TRUE));
  EXPECT_EQ(std::wstring(path), Wide(dir_ / "home" / "Videos"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "home" / "Videos"));

  // Here the wish to create the folder travels as a flag bit inside the folder number, not as a
  // separate argument.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::wstring(path), Wide(dir_ / "home" / "Documents"));
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);
}

}  // namespace
