/*
 * Tests hugefile on real files: moving an existing file out of the way, the open modes, reading,
 * appending, zero filling and a write that cannot succeed. Touch prepares files and Slurp reads
 * them back through standard streams, so contents are checked independently of the class, after
 * Close where the class wrote them. Events arrive through a registered callback, which stores them
 * in a vector owned by the test.
 */
#include "core/plugins/isowriter/file/hugefile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/event_callback.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path, const std::string& content = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string, so a match with non-empty content also proves that the
// file exists.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RenameCase {
  std::vector<std::string> present;  // relative to the temp folder
  std::string name;
  std::string movedTo;  // empty: nothing moves
};

// Each file's content is its own name, which shows where a file came from after the move. With
// a.mp4 and a_1.mp4 present, a_2.mp4 must then hold "a.mp4" and a_1.mp4 still "a_1.mp4". With no
// file present there is nothing to move, and the call still succeeds.
TEST(HugefileRename, MovesTheExistingFileToTheFirstFreeNumberedName) {
  const RenameCase cases[] = {
      {{}, "a.mp4", ""},
      {{"a.mp4"}, "a.mp4", "a_1.mp4"},
      {{"a.mp4", "a_1.mp4"}, "a.mp4", "a_2.mp4"},
      {{"rec"}, "rec", "rec_1"},
      // The number goes into the file name, never at a dot of a folder.
      {{"my.dir/rec"}, "my.dir/rec", "my.dir/rec_1"},
      {{"my.dir/rec.x.mov"}, "my.dir/rec.x.mov", "my.dir/rec.x_1.mov"},
  };
  for (const RenameCase& c : cases) {
    // A new folder for each case, so numbered files of one case do not shift the numbers of the
    // next.
    orvatest::TempDir dir;
    for (const std::string& p : c.present) Touch(dir / p, p);
    const fs::path target = dir / c.name;
    EXPECT_TRUE(hugefile::renameIfExists(target.string().c_str())) << c.name;
    // Holds in every case: after a successful call the name is free for a new file.
    EXPECT_FALSE(fs::exists(target)) << c.name;
    if (!c.movedTo.empty()) {
      EXPECT_EQ(Slurp(dir / c.movedTo), c.name) << c.name;
    }
    // Every file that was there before is still there, untouched.
    for (const std::string& p : c.present) {
      if (p != c.name) {
        EXPECT_EQ(Slurp(dir / p), p) << c.name;
      }
    }
  }
}

TEST(HugefileRename, GivesUpWhenAllThousandNamesAreTaken) {
  orvatest::TempDir dir;
  Touch(dir / "a.mp4", "keep");
  // Takes a_1 to a_1000; a search going one number further would find a_1001.mp4 free and succeed.
  for (int i = 1; i <= 1000; ++i) Touch(dir / ("a_" + std::to_string(i) + ".mp4"));
  EXPECT_FALSE(hugefile::renameIfExists((dir / "a.mp4").string().c_str()));
  EXPECT_EQ(Slurp(dir / "a.mp4"), "keep");
}

// One object is opened again and again, so the test also shows that no position or flag of an
// earlier file carries over.
TEST(HugefileOpen, ModesCreateTruncateAppendAndRead) {
  orvatest::TempDir dir;
  const std::string name = (dir / "f.bin").string();
  hugefile file;

  EXPECT_FALSE(file.Open(name.c_str(), hugefile::kRead));  // missing file
  EXPECT_TRUE(file.IsError());
  EXPECT_FALSE(file.IsOpen());

  ASSERT_TRUE(file.Open(name.c_str(), 3));  // created
  // The error of the failed open above is cleared by the next successful one, without a Close
  // between them.
  EXPECT_FALSE(file.IsError());
  EXPECT_TRUE(file.IsEnd());
  EXPECT_EQ(file.Write("abcdef", 6), 6u);
  ASSERT_TRUE(file.Close());

  ASSERT_TRUE(file.Open(name.c_str(), hugefile::kAppend));  // appends
  // The position is already at the end, yet the flag is not set: after an append open it is set
  // only for an empty file, as the next test shows.
  EXPECT_FALSE(file.IsEnd());
  EXPECT_EQ(file.Position(), 6u);
  EXPECT_EQ(file.Write("gh", 2), 2u);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(Slurp(name), "abcdefgh");

  ASSERT_TRUE(file.Open(name.c_str(), hugefile::kRead));
  char buffer[16] = {};
  EXPECT_EQ(file.Seek(2), 2u);
  EXPECT_EQ(file.Read(buffer, 4), 4u);
  // Bytes 2 to 5 were read in full, so the flag stays clear. The next read asks for 4 bytes, gets
  // the remaining 2, and that short read sets it.
  EXPECT_FALSE(file.IsEnd());
  EXPECT_EQ(file.Position(), 6u);
  EXPECT_EQ(file.Read(buffer, 4), 2u);  // short read
  EXPECT_TRUE(file.IsEnd());
  EXPECT_EQ(std::string(buffer, 2), "gh");
  ASSERT_TRUE(file.Close());

  ASSERT_TRUE(file.Open(name.c_str(), 2));  // truncated
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(fs::file_size(name), 0u);
}

TEST(HugefileOpen, AppendToAnEmptyFileStartsAtZeroWithTheEndFlag) {
  orvatest::TempDir dir;
  Touch(dir / "empty.bin");
  hugefile file;
  ASSERT_TRUE(file.Open((dir / "empty.bin").string().c_str(), hugefile::kAppend));
  EXPECT_TRUE(file.IsEnd());
  EXPECT_EQ(file.Position(), 0u);
}

TEST(HugefileWrite, SeekAndZeroFillWritesZerosAtThePosition) {
  orvatest::TempDir dir;
  const std::string name = (dir / "z.bin").string();
  hugefile file;
  ASSERT_TRUE(file.Open(name.c_str(), 3));
  ASSERT_EQ(file.Write("xxxxxxxx", 8), 8u);
  // Starts at byte 3 and writes 10000 zeros: the last five x are overwritten and the file grows
  // from 8 to 10003 bytes.
  EXPECT_TRUE(file.SeekAndZeroFill(3, 10000));
  ASSERT_TRUE(file.Close());
  const std::string content = Slurp(name);
  // Checked first, because the search for a nonzero byte would also find none in a file cut short.
  ASSERT_EQ(content.size(), 10003u);
  EXPECT_EQ(content.substr(0, 3), "xxx");
  EXPECT_EQ(content.find_first_not_of('\0', 3), std::string::npos);
}

// CollectEvent writes here without a check, so it must point to a living vector as long as the
// callback is registered.
std::vector<std::wstring>* g_events = nullptr;

LONG CollectEvent(LONG_PTR, BSTR name, const wchar_t* text) {
  g_events->push_back(std::wstring(name) + L": " + text);
  return 0;
}

TEST(HugefileWrite, ADoubleFailureRaisesTwoErrorEventsSetsTheErrorFlagAndEndsTheWriting) {
  std::vector<std::wstring> events;
  g_events = &events;
  RegisterEventCallback(0, CollectEvent);
  hugefile file;
  // /dev/full can be opened, but each write to it fails with "no space left", so the retry fails
  // as well.
  ASSERT_TRUE(file.Open("/dev/full", 2));
  EXPECT_EQ(file.Write("data", 4), 0u);
  // Then the file takes nothing more, at once: no retry, no pause, no event.
  EXPECT_EQ(file.Write("more", 4), 0u);
  // Done before the ASSERT below, which may leave the test and destroy the vector.
  UnregisterEventCallback(0, CollectEvent);
  EXPECT_TRUE(file.IsError());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], L"error: WriteFile failed - trying one more time");
  // rfind from position 0 compares only the beginning: the text after the code is the system's and
  // may vary. 0x70 is the Windows code for a full disk.
  EXPECT_EQ(events[1].rfind(L"error: WriteFile failed with code=0x70 (\"", 0), 0u) << events[1];
  // A successful close clears the error for the next file.
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsError());
}

}  // namespace
