// Archiving the log files of a folder into a ZIP file, checked with python's
// zipfile and unzip.
#include <string>

#include "debuglog_test_fixture.h"

namespace debuglogtest {
namespace {

// Gives each test four .log files and one .txt file in a folder, and reads the archives back with
// outside tools, so the ZIP writer is not judged by its own code.
class DebugLogArchiveTest : public DebugLogTest {
 protected:
  // A folder whose name holds a full stop, with current and numbered logs.
  void SetUp() override {
    DebugLogTest::SetUp();
    std::filesystem::create_directory(Path("logs.d"));
    // 20000 letters plus CR and LF make the 20002 bytes that the listings expect.
    WriteText(Path("logs.d/engine.log"), std::string(20000, 'e') + "\r\n");
    WriteText(Path("logs.d/engine.1.log"), "older\r\n");
    WriteText(Path("logs.d/engine.4.log"), "oldest\r\n");
    WriteText(Path("logs.d/other.log"), "other module\r\n");
    WriteText(Path("logs.d/notes.txt"), "not a log\r\n");
  }

  // "name method size" per entry, sorted, after an integrity check of every entry.
  std::string Listing(const std::string& archive) const {
    // The script may use double quotes only, because the shell command wraps it in single quotes.
    // testzip returns None when every entry's checksum matches.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
        "    print(i.filename, i.compress_type, i.file_size)\n";
    // Starts at a failing value, so a status that was never filled in cannot pass for success.
    int status = -1;
    std::string output = orvatest::RunCommandOutput(
        "python3 -c '" + script + "' '" + Path("logs.d/" + archive).string() + "'", &status);
    EXPECT_EQ(status, 0) << output;
    return output;
  }
};

TEST_F(DebugLogArchiveTest, CurrentLogsOfTheFileFolderAreDeflatedUnderTheirBareNames) {
  // Given a file path, the call archives that file's folder and puts the ZIP there. With false the
  // numbered logs stay out; method 8 in the listing is deflate.
  EXPECT_TRUE(orvaDbgArchiveLogs(WidePath("logs.d/engine.log").c_str(), L"logs.zip", false));
  EXPECT_EQ(Listing("logs.zip"), "engine.log 8 20002\nother.log 8 14\n");
  std::string unzip = orvatest::RunCommandOutput("unzip -l '" + Path("logs.d/logs.zip").string() + "'");
  // The spaces right before the name show that the entry has no folder in front of it.
  EXPECT_NE(unzip.find("   engine.log\n"), std::string::npos) << unzip;
  EXPECT_NE(unzip.find("2 files"), std::string::npos) << unzip;
}

TEST_F(DebugLogArchiveTest, AllTakesTheNumberedGenerationsOfAFolderPathToo) {
  // The path is the folder itself, whose full stop must not make it pass for a file name.
  // Generations 2 and 3 do not exist, and engine.4.log is still found after the gap.
  EXPECT_TRUE(orvaDbgArchiveLogs(WidePath("logs.d").c_str(), L"all.zip", true));
  EXPECT_EQ(Listing("all.zip"), "engine.1.log 8 7\nengine.4.log 8 8\nengine.log 8 20002\nother.log 8 14\n");
}

TEST_F(DebugLogArchiveTest, MissingArgumentsOrFolderWriteNothing) {
  EXPECT_FALSE(orvaDbgArchiveLogs(L"", L"x.zip", true));
  EXPECT_FALSE(orvaDbgArchiveLogs(WidePath("logs.d/engine.log").c_str(), L"", true));
  EXPECT_FALSE(orvaDbgArchiveLogs(nullptr, L"x.zip", true));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(orvaDbgArchiveLogs(WidePath("missing/engine.log").c_str(), L"x.zip", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: could not create"), std::string::npos);
  // The failed call must not create the folder it was pointed at.
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

}  // namespace
}  // namespace debuglogtest
