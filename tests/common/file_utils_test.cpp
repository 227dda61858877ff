/*
 * Runs the file helpers against real files in a temporary folder owned by the fixture. The tests
 * follow a handle through its life: open or create, write, seek, cut, read back, close. Sizes are
 * asked for by name, handle and stream, and the helpers' failure answers differ (0, -1, -2 or
 * INVALID_HANDLE_VALUE), so the expected values pin down each one. The seek error is state that
 * outlives the call and is cleared by reading it, which makes the order of checks matter.
 */
#include "common/file_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "winbase/file.h"

namespace {

// The stream is a temporary, so the bytes are flushed and the file closed when the statement ends,
// before a helper opens the same path. Binary mode keeps "\r\n" exactly as given.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// GoogleTest builds a new fixture for each test, so file names can be reused between tests without
// clashing.
class FileUtilsTest : public ::testing::Test {
 protected:
  std::wstring PathOf(const std::string& name) const { return (dir_ / name).wstring(); }

  orvatest::TempDir dir_{"orva-files"};
};

TEST_F(FileUtilsTest, OpenProbes) {
  const std::wstring missing = PathOf("missing.bin");
  EXPECT_EQ(fileExists(missing.c_str()), 0);
  // This probe creates the file as a side effect, which is why the same fileExists call gives 0
  // before it and 1 after it.
  EXPECT_EQ(ensureFileWritable(missing.c_str()), 1);  // created
  EXPECT_EQ(fileExists(missing.c_str()), 1);
  EXPECT_EQ(ensureFileWritable(nullptr), 0);

  const std::wstring full = PathOf("full.bin");
  WriteBytes(dir_ / "full.bin", "content");
  // Creating over an existing file succeeds and cuts it, here from 7 bytes to 0.
  EXPECT_EQ(createEmptyFile(full.c_str()), 1);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "full.bin"), 0u);
  EXPECT_EQ(createEmptyFile(PathOf("no/such/folder/x").c_str()), 0);
  EXPECT_EQ(fileExists(dir_.path().wstring().c_str()), 0);  // a folder is no file
}

TEST_F(FileUtilsTest, WriteReadAndFileEnd) {
  const std::wstring name = PathOf("data.bin");
  HANDLE file = createFileForWrite(name.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD moved = 0;
  ASSERT_TRUE(writeFileBytes(file, "0123456789", 10, &moved));
  EXPECT_EQ(moved, 10u);
  EXPECT_EQ(getFilePosition(file), 10);
  LONGLONG position = 0;
  // Ten bytes were written, so 4 back from the current position is 6. setFileEnd then cuts there,
  // and the later read finds only "012345".
  ASSERT_EQ(seekFile(file, -4, FILE_CURRENT, &position), 1);
  EXPECT_EQ(position, 6);
  EXPECT_TRUE(setFileEnd(file));
  EXPECT_TRUE(flushFile(file));
  EXPECT_TRUE(closeFile(file));

  file = openFileForRead(name.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  // Asking for 16 bytes of a 6-byte file still succeeds; only the count in moved tells how much of
  // the buffer is valid.
  ASSERT_TRUE(readFileBytes(file, buffer, sizeof buffer, &moved));
  EXPECT_EQ(std::string(buffer, moved), "012345");
  ASSERT_EQ(seekFileStart(file), 1);
  EXPECT_EQ(getFilePosition(file), 0);
  closeHandleIfSet(file);
  closeHandleIfSet(nullptr);
  EXPECT_EQ(openFileForRead(PathOf("missing").c_str()), INVALID_HANDLE_VALUE);
}

TEST_F(FileUtilsTest, SeeksWith64BitPositionsInALargeFile) {
  const std::filesystem::path path = dir_ / "large.bin";
  WriteBytes(path, "");
  // 6442450944 does not fit in 32 bits, so a position that lost its upper half anywhere would fail
  // the checks below.
  const LONGLONG sixGigabytes = 6LL << 30;
  std::filesystem::resize_file(path, sixGigabytes);  // sparse: no disk space needed
  HANDLE file = openFileForRead(path.wstring().c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LONGLONG position = 0;
  ASSERT_EQ(seekFile(file, -10, FILE_END, &position), 1);
  EXPECT_EQ(position, sixGigabytes - 10);
  EXPECT_EQ(getFilePosition(file), sixGigabytes - 10);
  EXPECT_EQ(getFileSizeByHandle(file, nullptr), sixGigabytes);
  closeFile(file);
  EXPECT_EQ(getFileSizeByName(path.wstring().c_str(), nullptr), sixGigabytes);
}

TEST_F(FileUtilsTest, FailedSeekKeepsItsErrorUntilAsked) {
  const std::wstring name = PathOf("small.bin");
  WriteBytes(dir_ / "small.bin", "abc");
  HANDLE file = openFileForRead(name.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(getLastFileError(), 0u);
  EXPECT_EQ(seekFile(file, -10, FILE_BEGIN, nullptr), 0);
  EXPECT_EQ(getLastFileError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(getLastFileError(), 0u);  // cleared by reading it
  closeFile(file);
  // A failed position query also gives 0, the same as the start of a file, so the stored error is
  // what tells the two apart.
  EXPECT_EQ(getFilePosition(INVALID_HANDLE_VALUE), 0);
  EXPECT_NE(getLastFileError(), 0u);
}

TEST_F(FileUtilsTest, FileSizesAndTheirErrors) {
  const std::filesystem::path path = dir_ / "five.bin";
  WriteBytes(path, "12345");
  const std::wstring name = path.wstring();
  const std::wstring missing = PathOf("missing.bin");
  LONGLONG size = 0;
  EXPECT_EQ(getFileSizeByName(name.c_str(), &size), 5);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(getFileSizeByName(missing.c_str(), &size), -1);
  EXPECT_EQ(getFileSize(name.c_str(), &size), 5);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(getFileSize(missing.c_str(), &size), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Input file " + path.parent_path().string() + "/missing.bin was not found.\n");
  EXPECT_EQ(size, -1);

  EXPECT_EQ(getFileSizeByHandle(nullptr, &size), 1);
  EXPECT_EQ(getFileSizeByHandle(INVALID_HANDLE_VALUE, &size), -2);

  FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  // Reading one byte first moves the stream to 1, so the ftell check can tell a restored position
  // from a plain rewind to 0.
  std::fgetc(stream);
  EXPECT_EQ(getFileSizeByStream(stream, &size), 5);
  EXPECT_EQ(std::ftell(stream), 1);  // position kept
  std::fclose(stream);
  EXPECT_EQ(getFileSizeByStream(nullptr, &size), -1);
}

TEST_F(FileUtilsTest, ReadTextFileKeepsTheLastLineAndReadsCrLfAsLf) {
  WriteBytes(dir_ / "text.txt", "first\r\nzwei \xC3\xBC\nlast line");
  auto text = readTextFile(PathOf("text.txt").c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text.get(), L"first\nzwei \u00FC\nlast line");

  WriteBytes(dir_ / "empty.txt", "");
  auto empty = readTextFile(PathOf("empty.txt").c_str());
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty.get(), L"");
  EXPECT_EQ(readTextFile(PathOf("missing.txt").c_str()), nullptr);
}
