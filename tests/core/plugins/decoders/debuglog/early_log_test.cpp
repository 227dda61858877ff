// The earlier build of the debug log: configuration values created at load,
// rotation of the file generations, the banner and the prefixes, the level
// check, continued lines, whole lines from concurrent threads, and the
// registry helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/debuglog/debuglog_testing.h"
#include "support/temp_dir.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace {

std::string ProgramFileName() {
  wchar_t path[2048] = {};
  GetModuleFileNameW(nullptr, path, 2048);
  const std::string text = winbase::ToNarrow(path);
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole text.
  return text.substr(text.find_last_of('/') + 1);
}

// The key is named after the running test program, so it must follow the same file name that the
// log derives for itself.
std::string ModuleKey() { return "SOFTWARE\\DebugOrva\\" + ProgramFileName(); }

void SetValue(HKEY root, const std::string& key, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY handle = nullptr;
  // Opens the key when it already exists. A failed ASSERT only leaves this helper; the calling
  // test goes on.
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(handle, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(handle);
}

void SetDword(HKEY root, const std::string& key, const char* name, DWORD value) {
  SetValue(root, key, name, REG_DWORD, &value, sizeof value);
}

void SetText(HKEY root, const std::string& key, const char* name, const std::string& text) {
  // The size counts the terminating null, as REG_SZ data should, so an empty text is stored as one
  // byte.
  SetValue(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// The data comes back as raw bytes, a text with its terminating null and a DWORD as four bytes.
// When the key does not exist, type and data stay as they were.
bool ReadValue(HKEY root, const std::string& key, const char* name, DWORD* type, std::string* data) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  char buffer[512] = {};
  DWORD size = sizeof buffer;
  const bool found =
      RegQueryValueExA(handle, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
  RegCloseKey(handle);
  data->assign(buffer, size);
  return found;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the \r\n line ends that the tests check for.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class EarlyLogTest : public ::testing::Test {
 protected:
  // The log's state belongs to the whole process, so it is reset on both sides of each test.
  // TearDown runs before dir_ is destroyed, so the reset still finds the folder in place.
  void SetUp() override { earlylog::ResetForTesting(); }
  void TearDown() override { earlylog::ResetForTesting(); }

  // Initialises the log writing to `file` with TRACE at `traceLevel`.
  void StartLog(const std::filesystem::path& file, DWORD traceLevel) {
    // The values must be in the registry before orvaDbgInitialise, which takes the target and the
    // levels from there.
    SetText(HKEY_CURRENT_USER, ModuleKey(), "LogToFile", file.string());
    SetDword(HKEY_CURRENT_USER, ModuleKey(), "TRACE", traceLevel);
    orvaDbgInitialise(nullptr);
  }

  orvatest::TempDir dir_{"orva-early-log"};
};

TEST_F(EarlyLogTest, FirstLoadCreatesTheConfigurationValues) {
  SetText(HKEY_CURRENT_USER, ModuleKey(), "TIMING", "7");  // a text where a DWORD belongs
  orvaDbgInitialise(nullptr);
  DWORD type = 0;
  std::string data;
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, ModuleKey(), "LogToFile", &type, &data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // An empty REG_SZ is just its terminating null.
  EXPECT_EQ(data, std::string(1, '\0'));
  for (const char* name : {"TIMING", "TRACE", "ERROR", "CUSTOM3"}) {
    ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, ModuleKey(), name, &type, &data)) << name;
    // For TIMING this shows that the text "7" was replaced by a DWORD of 0, not converted to 7.
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << name;
    EXPECT_EQ(data, std::string(4, '\0')) << name;
  }
  ASSERT_TRUE(ReadValue(HKEY_CURRENT_USER, ModuleKey(), "TIMEOUT", &type, &data));
  // The default here is 0xFFFFFFFF, unlike the zero of the levels above.
  EXPECT_EQ(data, std::string(4, '\xFF'));
  ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\DebugOrva\\GLOBAL", "TRACE", &type, &data));
}

TEST_F(EarlyLogTest, LoadingRotatesFiveGenerationsAndOpensWithTheBanner) {
  for (const char* name : {"dec.log", "dec.1.log", "dec.2.log", "dec.3.log", "dec.4.log"}) {
    // Each file holds its own name, so its content tells afterwards where it was moved from.
    WriteFile(dir_ / name, name);
  }
  StartLog(dir_ / "dec.log", 0);
  // Each generation moves up by one: dec.3.log has become dec.4.log, whose earlier content is
  // dropped, and no fifth is started.
  EXPECT_EQ(ReadFile(dir_ / "dec.4.log"), "dec.3.log");
  EXPECT_EQ(ReadFile(dir_ / "dec.1.log"), "dec.log");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "dec.5.log"));
  // The banner comes before the time column is on: short prefix, then its own text.
  const std::string shortName = ProgramFileName().substr(0, 14);
  // regex_match needs the whole file to fit, so the banner must be all there is: a line with only
  // the prefix, then the line with date, time and program name. The prefix shows at most 14
  // characters of the program name, the banner text all of it.
  const std::regex banner(shortName + "\t\\([0-9a-f]+\\)  \r\n" + shortName +
                          "\t\\( *[0-9a-f]+\\)        0  === orvaLogInit === \\d\\d/\\d\\d/\\d\\d - "
                          "\\d\\d:\\d\\d:\\d\\d   " +
                          ProgramFileName() + "      0 0\r\n");
  EXPECT_TRUE(std::regex_match(ReadFile(dir_ / "dec.log"), banner)) << ReadFile(dir_ / "dec.log");
}

TEST_F(EarlyLogTest, ATargetOfAnotherExtensionIsAppendedToWhileItsLogGenerationsRotate) {
  WriteFile(dir_ / "dec.log", "old");
  WriteFile(dir_ / "dec.txt", "kept\n");
  StartLog(dir_ / "dec.txt", 0);
  EXPECT_EQ(ReadFile(dir_ / "dec.1.log"), "old");
  // rfind with position 0 only tests the start of the text, so this means that the file still
  // begins with its old content.
  EXPECT_EQ(ReadFile(dir_ / "dec.txt").rfind("kept\n", 0), 0u);
}

TEST_F(EarlyLogTest, LevelsOfTheModuleAndGlobalKeysDecideWhatIsWritten) {
  // A line is written when its level is not above the one configured for a category it names.
  // TRACE stands at 2, so 2 passes and 3 does not; ERROR stands at 0, so only level 0 passes. The
  // combined call at level 4 gets through on CUSTOM1's global 4 although ERROR alone would refuse
  // it.
  SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\DebugOrva\\GLOBAL", "CUSTOM1", 4);
  StartLog(dir_ / "levels.log", 2);
  orvaDbgLog(TRACE, 2, "trace two");
  orvaDbgLog(TRACE, 3, "trace three");
  orvaDbgLog(ERROR, 1, "error one");
  orvaDbgLog(ERROR, 0, "error zero");
  orvaDbgLog(CUSTOM1 | ERROR, 4, "custom four");
  // A mask that names no category is dropped even at level 0.
  orvaDbgLog(0x100, 0, "no category");
  orvaDbgLogTrace(2, "trace helper %d", 5);
  const std::string text = ReadFile(dir_ / "levels.log");
  for (const char* written : {"trace two", "error zero", "custom four", "trace helper 5"}) {
    EXPECT_NE(text.find(written), std::string::npos) << written;
  }
  for (const char* skipped : {"trace three", "error one", "no category"}) {
    EXPECT_EQ(text.find(skipped), std::string::npos) << skipped;
  }
  // Lines after the banner carry the time column.
  EXPECT_TRUE(std::regex_search(text, std::regex("\t\\( *[0-9a-f]+\\) +[0-9]+  trace two\r\n")));
}

TEST_F(EarlyLogTest, ATrailingBackslashContinuesTheLine) {
  StartLog(dir_ / "continued.log", 1);
  orvaDbgLogTrace(1, "first part \\");
  orvaDbgLogTrace(1, "second part");
  // The middle part excludes line ends, so both messages must stand on one line, which ends only
  // after the second.
  EXPECT_TRUE(std::regex_search(ReadFile(dir_ / "continued.log"), std::regex("first part [^\r\n]+  second part\r\n")));
}

TEST_F(EarlyLogTest, LinesOfConcurrentThreadsStayWhole) {
  StartLog(dir_ / "threads.log", 1);
  // A long payload gives threads more chance to cut into each other's lines, which the exact
  // x{300} would then show.
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) orvaDbgLogTrace(1, "thread %d line %d %s", t, i, payload.c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream lines(ReadFile(dir_ / "threads.log"));
  int whole = 0;
  // getline removes the \n but leaves the \r, so the pattern ends with it.
  const std::regex line(".*thread [0-3] line [0-9]+ x{300}\r");
  for (std::string text; std::getline(lines, text);) {
    if (text.find("thread ") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    ++whole;
  }
  // 4 threads times 500 lines. The match above finds torn lines, and this count finds lost ones.
  EXPECT_EQ(whole, 2000);
}

TEST_F(EarlyLogTest, ALongMessageIsCutToTheLineWithItsLineEnd) {
  StartLog(dir_ / "long.log", 1);
  orvaDbgLogTrace(1, "%s", std::string(5000, 'y').c_str());
  const std::string text = ReadFile(dir_ / "long.log");
  // The search starts at the character before the final \n, so it finds the end of the previous
  // line, and + 1 is the start of the last one.
  const size_t start = text.rfind('\n', text.size() - 2) + 1;
  // The 2047 bytes include the prefix and the \r\n, so the message itself is cut shorter than
  // that.
  EXPECT_EQ(text.size() - start, 2047u);
  EXPECT_EQ(text.substr(text.size() - 4), "yy\r\n");
}

TEST_F(EarlyLogTest, AnUnopenableTargetLeavesTheLogOnTheDebugger) {
  StartLog(dir_ / "missing" / "dec.log", 1);
  orvaDbgLogTrace(1, "to the debugger");
  // The log must not create the missing folder. What reaches the debugger is not checked here.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(EarlyLogTest, NumbersComeFromTheUserKeyThenTheMachineKeyThenTheDefault) {
  const std::string key = "SOFTWARE\\orvantis\\m2vpack";
  SetDword(HKEY_LOCAL_MACHINE, key, "bitrate", 2000);
  EXPECT_EQ(getRegistryKey(key.c_str(), "bitrate", 7), 2000);
  // The user key now wins over the machine's 2000, and a text counts by its leading number, so
  // "4000 bits" reads as 4000.
  SetText(HKEY_CURRENT_USER, key, "bitrate", "4000 bits");
  EXPECT_EQ(getRegistryKey(key.c_str(), "bitrate", 7), 4000);
  EXPECT_EQ(getRegistryKey(key.c_str(), "missing", 7), 7);
  EXPECT_EQ(setRegistryDword(key.c_str(), "written", 12), 12u);
  // The default of 0 differs from 12, so the value can only come from the registry.
  EXPECT_EQ(getRegistryKey(key.c_str(), "written", 0), 12);
}

TEST_F(EarlyLogTest, TextsComeWithTheRootThatHeldThem) {
  SetText(HKEY_LOCAL_MACHINE, "SOFTWARE\\orvantis", "name", "machine");
  char buffer[16] = "unchanged";
  HKEY root = nullptr;
  // A null key stands for SOFTWARE\orvantis, where the value was just written.
  ASSERT_EQ(getRegistryKey(nullptr, "name", buffer, sizeof buffer, &root), 0);
  EXPECT_STREQ(buffer, "machine");
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
  // "machine" needs 8 bytes with its null. In a buffer of 4 the call fails with -1, leaves the
  // buffer's text alone and clears the root instead of returning a shortened text.
  char small[4] = "abc";
  EXPECT_EQ(getRegistryKey(nullptr, "name", small, sizeof small, &root), -1);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(root, nullptr);
}

}  // namespace
