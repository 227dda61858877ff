// Rotation of log file generations before each opening.
#include <string>

#include "debuglog_test_fixture.h"

namespace debuglogtest {
namespace {

using DebugLogRotationTest = DebugLogTest;

// Looks at the folder itself and not at its subfolders, and counts regular files only.
std::size_t FileCount(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

bool Holds(const std::filesystem::path& file, const std::string& text) {
  return ReadText(file).find(text) != std::string::npos;
}

// Each opening moves every generation up by one. After five openings engine.log holds opening 5
// and engine.4.log opening 1. The sixth deletes opening 1, so opening 2 takes its place in
// engine.4.log.
TEST_F(DebugLogRotationTest, FiveGenerationsAndTheSixthOpeningDeletesTheOldest) {
  InitEngine();
  const std::wstring target = WidePath("engine.log");
  for (int opening = 1; opening <= 6; ++opening) {
    orvaDbgSetLogFile(target.c_str(), 1, nullptr);
    orvaDbgLog(ERROR, 0, L"opening %d", opening);
    orvaDbgCloseLog();
    if (opening == 5) {
      EXPECT_TRUE(Holds(Path("engine.log"), "opening 5\r\n"));
      for (int generation = 1; generation <= 4; ++generation) {
        EXPECT_TRUE(Holds(Path("engine." + std::to_string(generation) + ".log"),
                          "opening " + std::to_string(5 - generation) + "\r\n"))
            << generation;
      }
      // The exact count shows that no further generation, such as engine.5.log, is left behind.
      EXPECT_EQ(FileCount(dir_.path()), 5u);
    }
  }
  EXPECT_TRUE(Holds(Path("engine.log"), "opening 6\r\n"));
  EXPECT_TRUE(Holds(Path("engine.4.log"), "opening 2\r\n"));
  EXPECT_EQ(FileCount(dir_.path()), 5u);
}

TEST_F(DebugLogRotationTest, ATargetOfAnotherExtensionIsOpenedAsNamedBesideRotatedLogs) {
  WriteText(Path("engine.log"), "old current\r\n");
  WriteText(Path("engine.1.log"), "old first\r\n");
  InitEngine();
  // The base "engine" is taken from the .txt name, but the generations are .log files:
  // engine.1.log moves to engine.2.log and engine.log to engine.1.log, while engine.txt itself is
  // not rotated.
  orvaDbgSetLogFile(WidePath("engine.txt").c_str(), 1, nullptr);
  orvaDbgLog(ERROR, 0, L"in the text file");
  orvaDbgCloseLog();
  EXPECT_FALSE(std::filesystem::exists(Path("engine.log")));
  EXPECT_EQ(ReadText(Path("engine.1.log")), "old current\r\n");
  EXPECT_EQ(ReadText(Path("engine.2.log")), "old first\r\n");
  EXPECT_TRUE(Holds(Path("engine.txt"), "=== orvaLogInit === Module: "));
  EXPECT_TRUE(Holds(Path("engine.txt"), "in the text file\r\n"));

  // A second opening appends to the same .txt file.
  orvaDbgSetLogFile(WidePath("engine.txt").c_str(), 1, nullptr);
  orvaDbgLog(ERROR, 0, L"appended");
  // Here the log is still open, so these checks also need each line to be in the file once the
  // writer has returned.
  EXPECT_TRUE(Holds(Path("engine.txt"), "in the text file\r\n"));
  EXPECT_TRUE(Holds(Path("engine.txt"), "appended\r\n"));
}

TEST_F(DebugLogRotationTest, AFullStopInAFolderNameNeverCutsTheBase) {
  std::filesystem::create_directory(Path("logs.d"));
  WriteText(Path("logs.d/engine.log"), "current\r\n");
  WriteText(Path("logs.log"), "unrelated\r\n");
  // The path has no extension, so its last full stop is the one in "logs.d". Cutting there would
  // give the base "logs" and move the unrelated logs.log to logs.1.log.
  EXPECT_EQ(orvaDbgRotateLogFiles(WidePath("logs.d/engine").c_str(), 5), 0);
  EXPECT_EQ(ReadText(Path("logs.d/engine.1.log")), "current\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("logs.d/engine.log")));
  EXPECT_EQ(ReadText(Path("logs.log")), "unrelated\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("logs.1.log")));
}

TEST_F(DebugLogRotationTest, NullAndEmptyPaths) {
  // A null path counts as success with nothing to do, whereas an empty one is an error.
  EXPECT_EQ(orvaDbgRotateLogFiles(nullptr, 5), 0);
  EXPECT_EQ(orvaDbgRotateLogFiles(L"", 5), -1);
}

}  // namespace
}  // namespace debuglogtest
