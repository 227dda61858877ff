// The log targets: a file with its banner, the console, the debugger output,
// failures to open, closing and the end of the log.
#include <filesystem>
#include <regex>
#include <string>

#include "debuglog_test_fixture.h"
#include "winbase/file.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace debuglogtest {
namespace {

using DebugLogTargetTest = DebugLogTest;

// The text as a regular expression that matches it literally.
std::string Escaped(const std::string& text) {
  // Puts a backslash ahead of each character that has a meaning in a pattern, since $& stands for
  // the match: "engine.so" becomes "engine\.so". The prefixes need this too, for the brackets
  // around the thread id.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The banner of an opening by the module file `name` at `path`, as a pattern:
// each of the two lines carries the writer's prefix ahead of its own.
std::string BannerPattern(const std::string& prefix, const std::string& name, const std::string& path,
                          const std::string& version) {
  // The short name in the prefix is cut to 14 characters, while the banner text shows the whole
  // name. The time column of the inner prefix is fixed at 0, seven blanks and the digit. `version`
  // goes into the pattern unescaped, so it must hold only characters that match themselves.
  const std::string inner = Escaped(ThreadColumn(name.substr(0, 14).c_str())) + "       0  ";
  return prefix + "\r\n" + inner + "=== orvaLogInit === Module: \\d\\d/\\d\\d/\\d\\d - \\d\\d:\\d\\d:\\d\\d   " +
         Escaped(name) + "      " + version + "\r\n" + prefix + inner + "Module Path: " + Escaped(path) + "\r\n";
}

std::string UntimedPrefix(const char* shortName) {
  return Escaped(winbase::FormatA("%s\t(%x)  ", shortName, GetCurrentThreadId()));
}

// Accepts any number of milliseconds, because the time that has passed differs from run to run.
std::string TimedPrefix(const char* shortName) { return Escaped(ThreadColumn(shortName)) + " *\\d+  "; }

TEST_F(DebugLogTargetTest, FileTargetStartsWithTheBannerAndTakesTheLines) {
  // The target must be in the registry before InitEngine(), which reads it and opens the file.
  SetLogToFile(WidePath("engine.log"));
  InitEngine();
  orvaDbgLog(ERROR, 0, L"first line");
  EXPECT_TRUE(orvaDbgIsLogOpen());
  wchar_t name[MAX_PATH];
  orvaDbgGetLogFileName(name, MAX_PATH);
  EXPECT_EQ(std::wstring(name), WidePath("engine.log"));
  orvaDbgGetLogDirectory(name);
  EXPECT_EQ(std::wstring(name), dir_.path().wstring());

  // The banner is written while the time column is still off: it is switched
  // on after the module key has been read.
  std::string expected = BannerPattern(UntimedPrefix("engine.so"), "engine.so", "/opt/orva/engine.so", "0 0") +
                         TimedPrefix("engine.so") + "first line\r\n";
  EXPECT_TRUE(std::regex_match(ReadText(Path("engine.log")), std::regex(expected))) << ReadText(Path("engine.log"));
  // Log lines may name hosts, users and what servers said: the file is its owner's alone.
  const auto permissions = std::filesystem::status(Path("engine.log")).permissions();
  // The mask keeps the group and other bits, and all of them must be clear. The owner's bits are
  // not checked.
  EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(DebugLogTargetTest, BannerShowsTheModuleVersionAndPath) {
  // The empty wide literal in front makes the whole concatenation wide, although
  // ORVA_BUILD_LIB_DIR is a narrow literal.
  HMODULE module = LoadLibraryW(L"" ORVA_BUILD_LIB_DIR "/common_toy.so");
  ASSERT_NE(module, nullptr);
  // The settings key ends in the module's file name, so this module needs its own key instead of
  // the default one.
  SetLogToFile(WidePath("toy.log"), L"SOFTWARE\\DebugOrva\\common_toy.so");
  orvaDbgInitialise(module);
  std::string expected = BannerPattern(UntimedPrefix("common_toy.so"), "common_toy.so",
                                       ORVA_BUILD_LIB_DIR "/common_toy.so", "10002 30004");
  EXPECT_TRUE(std::regex_match(ReadText(Path("toy.log")), std::regex(expected))) << ReadText(Path("toy.log"));
  FreeLibrary(module);
}

TEST_F(DebugLogTargetTest, PercentSignsInNamesAreWrittenAsTheyAre) {
  orvaDbgInitialiseModule(L"/opt/100%s%d/a%sb.so");
  orvaDbgLogToFile(WidePath("percent.log").c_str());
  // Module name and path contain %s and %d, which would be expanded with stray arguments if either
  // were used as a format. The outer prefix is timed here because the file is opened after
  // initialisation has finished.
  std::string expected = BannerPattern(TimedPrefix("a%sb.so"), "a%sb.so", "/opt/100%s%d/a%sb.so", "0 0");
  EXPECT_TRUE(std::regex_match(ReadText(Path("percent.log")), std::regex(expected)))
      << ReadText(Path("percent.log"));
}

TEST_F(DebugLogTargetTest, NarrowOpeningWritesOneBannerLineAndKeepsTheTargetName) {
  InitEngine();
  orvaDbgLogToFileA(winbase::ToNarrow(WidePath("narrow.log")).c_str());
  // Like the wide banner it starts with a line break, so the first line is a bare prefix. There is
  // no version and no "Module Path" line.
  std::string expected = Escaped(ThreadColumn("engine.so")) + " *\\d+  \r\n" + Escaped(ThreadColumn("engine.so")) +
                         "       0  === orvaLogInit === \\d\\d/\\d\\d/\\d\\d - \\d\\d:\\d\\d:\\d\\d   engine.so   \r\n";
  EXPECT_TRUE(std::regex_match(ReadText(Path("narrow.log")), std::regex(expected))) << ReadText(Path("narrow.log"));
  // The buffer is filled beforehand to show that the query really writes an empty name. No target
  // was configured, and the narrow opening does not record its path as one.
  wchar_t name[MAX_PATH] = L"unchanged";
  orvaDbgGetLogFileName(name, MAX_PATH);
  EXPECT_STREQ(name, L"");
}

TEST_F(DebugLogTargetTest, ConsoleInAnyCaseIsStandardOutputWithoutPrefixes) {
  SetLogToFile(L"console");
  // Capturing has to begin before InitEngine(), because initialisation already writes the banner
  // to the console.
  testing::internal::CaptureStdout();
  InitEngine();
  orvaDbgLog(ERROR, 0, L"on the console");
  EXPECT_EQ(orvaDbgCloseLog(), 0);
  std::string output = testing::internal::GetCapturedStdout();
  // The three lines follow each other directly, which shows that neither the banner, the log line
  // nor the closing line has a prefix on the console.
  EXPECT_NE(output.find("Module Path: /opt/orva/engine.so\r\non the console\r\nClosing Log: engine.so\r\n"),
            std::string::npos)
      << output;
  // Closing the console output leaves standard output open.
  testing::internal::CaptureStdout();
  orvaDbgOpenConsole();
  orvaDbgOutStringA("still there");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still there");
}

TEST_F(DebugLogTargetTest, DebuggerInCapitalsSendsLinesToTheDebuggerOutput) {
  SetLogToFile(L"DEBUGGER");
  // The debugger output arrives on stderr, so capturing it shows both the reports made during
  // initialisation and the later line.
  testing::internal::CaptureStderr();
  InitEngine();
  orvaDbgLog(ERROR, 0, L"to the debugger");
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(orvaDbgIsLogOpen());
  // A search is used instead of a full match because other reports may stand around these lines.
  EXPECT_TRUE(std::regex_search(output, std::regex("InitLog: engine\\.so\r\n"))) << output;
  EXPECT_TRUE(std::regex_search(output, std::regex(TimedPrefix("engine.so") + "to the debugger\r\n"))) << output;
}

TEST_F(DebugLogTargetTest, NoTargetLeavesTheOutputClosed) {
  testing::internal::CaptureStderr();
  InitEngine();
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(orvaDbgIsLogOpen());
  EXPECT_NE(output.find("orvaDbgInitLogTo: NO FILE\n"), std::string::npos) << output;
}

TEST_F(DebugLogTargetTest, AFileThatCannotBeOpenedIsReportedAndLinesGoToTheDebugger) {
  std::wstring missing = WidePath("no such folder/engine.log");
  SetLogToFile(missing);
  testing::internal::CaptureStderr();
  InitEngine();
  orvaDbgLog(ERROR, 0, L"still logged");
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(orvaDbgIsLogOpen());
  // Error 3 is the system code for a path that was not found: the folder is missing, not just the
  // file.
  const std::string report = "engine.so - Error 3, Could not open Logfile: " + winbase::ToNarrow(missing);
  std::size_t reports = 0;
  // The search resumes one character after each hit, so every occurrence is counted. The test
  // fixes the number at three, and a change in how often a failed opening is reported will show up
  // here.
  for (std::size_t at = output.find(report); at != std::string::npos; at = output.find(report, at + 1)) ++reports;
  EXPECT_EQ(reports, 3u) << output;
  EXPECT_NE(output.find("=== orvaLogInit === Module: "), std::string::npos);
  EXPECT_NE(output.find("still logged\r\n"), std::string::npos);
}

TEST_F(DebugLogTargetTest, TerminateClosesTheLogAndAllowsANewStart) {
  SetLogToFile(WidePath("engine.log"));
  InitEngine();
  orvaDbgTerminate();
  EXPECT_FALSE(orvaDbgIsLogOpen());
  std::string text = ReadText(Path("engine.log"));
  EXPECT_NE(text.find("\r\nTerminateLog\r\nClosing Log: engine.so\r\n"), std::string::npos) << text;
  // Closing returns 1 when no output is open, in contrast to the 0 of a close that had something
  // to do.
  EXPECT_EQ(orvaDbgCloseLog(), 1);
  InitEngine();
  EXPECT_TRUE(orvaDbgIsLogOpen());
  // The second start opens the same target again, and this rotates the first run's file to
  // engine.1.log.
  EXPECT_TRUE(std::filesystem::exists(Path("engine.1.log")));
}

TEST_F(DebugLogTargetTest, LoggingDisabledAtStartIsReported) {
  // The switch must be off before InitEngine(), because the report is made during initialisation.
  orvaDbgSetLoggingEnabled(false);
  testing::internal::CaptureStderr();
  InitEngine();
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("orvaDbgInitLogTo: NO LOGGING?\n - no logging\r\n\r\n"), std::string::npos) << output;
}

TEST_F(DebugLogTargetTest, PathDirectoryQueries) {
  struct Case {
    const wchar_t* path;
    const wchar_t* directory;
  };
  for (const Case& c : {Case{L"/var/log.d/engine.log", L"/var/log.d"}, Case{L"C:\\logs\\x.log", L"C:\\logs"},
                        Case{L"engine.log", L""}}) {
    // The old content shows that a path without a folder empties the buffer instead of leaving it
    // alone. The result is the length without the terminator, 10 for "/var/log.d".
    wchar_t buffer[MAX_PATH] = L"old";
    EXPECT_EQ(orvaDbgGetPathDirectory(c.path, buffer), static_cast<int>(std::wcslen(c.directory)));
    EXPECT_STREQ(buffer, c.directory);
  }
  wchar_t small[5];
  // Five characters hold four and the terminator, so the directory is cut to "/var", and the
  // result is the length stored, not the full 10.
  EXPECT_EQ(orvaDbgGetPathDirectory(L"/var/log.d/engine.log", small, 5), 4);
  EXPECT_STREQ(small, L"/var");
}

}  // namespace
}  // namespace debuglogtest
