// The lines the debug log writes: prefixes, continuation, raw lines, cutting
// and the fall-back to the debugger output.
#include <string>

#include "debuglog_test_fixture.h"
#include "winbase/file.h"

namespace debuglogtest {
namespace {

// Sends the log to a file through a host handle for the test's life.
class DebugLogLinesTest : public DebugLogTest {
 protected:
  // The handle is only opened here, not installed: tests call UseFile() themselves, so they can
  // initialise the module first or run without an output. FILE_SHARE_READ lets Text() open the
  // file for reading while this handle is still held.
  void SetUp() override {
    DebugLogTest::SetUp();
    file_ = CreateFileW(WidePath("lines.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                        nullptr);
    ASSERT_NE(file_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // Detach before closing. The log does not close a host's handle, so without this step it would
    // go on holding a handle that CloseHandle has ended.
    orvaDbgSetLogHandle(nullptr, 0, nullptr);
    CloseHandle(file_);
    DebugLogTest::TearDown();
  }

  // Level 5 is the limit the trace tests count on: level 5 is written and level 6 is filtered out.
  void UseFile() { orvaDbgSetLogHandle(file_, 5, nullptr); }
  std::string Text() const { return ReadText(Path("lines.log")); }

  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// "  text\r\n" behind an eight-character column of milliseconds.
void ExpectTimedLine(const std::string& line, const std::string& threadColumn, const std::string& text) {
  // The size is checked first because the substr calls below rely on it. For the text "wide" the
  // line is the thread column plus 8 + 2 + 4 + 2 = 16 characters.
  ASSERT_EQ(line.size(), threadColumn.size() + 8 + 2 + text.size() + 2) << line;
  EXPECT_EQ(line.substr(0, threadColumn.size()), threadColumn);
  std::string elapsed = line.substr(threadColumn.size(), 8);
  // The first character that is not a blank must also be the first digit, and from there on only
  // digits may follow. In "      12" both searches give position 6, so the number is aligned to
  // the right.
  EXPECT_EQ(elapsed.find_first_not_of(' '), elapsed.find_first_of("0123456789")) << elapsed;
  EXPECT_EQ(elapsed.find_first_not_of("0123456789", elapsed.find_first_not_of(' ')), std::string::npos) << elapsed;
  EXPECT_EQ(line.substr(threadColumn.size() + 8), "  " + text + "\r\n");
}

TEST_F(DebugLogLinesTest, BeforeInitialisationLinesHaveNoTimeColumn) {
  UseFile();
  orvaDbgLog(ERROR, 0, L"wide %d", 1);
  orvaDbgLogA(ERROR, 0, "narrow %d", 2);
  // The wide writer formats the thread id with %x, the narrow one with %4x. They differ only for
  // ids below four hex digits: 0xab gives "(ab)" from one and "(  ab)" from the other.
  EXPECT_EQ(Text(), winbase::FormatA("unknown\t(%x)  wide 1\r\nunknown\t(%4x)  narrow 2\r\n", GetCurrentThreadId(),
                                     GetCurrentThreadId()));
}

TEST_F(DebugLogLinesTest, AfterInitialisationLinesCarryTheTimeColumn) {
  InitEngine();
  UseFile();
  orvaDbgLog(TRACE, 5, L"wide");
  std::string wide = Text();
  orvaDbgLogA(CUSTOM1, 1, "narrow");
  // Text() returns the whole file, so the second line is what follows the length read after the
  // first.
  std::string narrow = Text().substr(wide.size());
  ExpectTimedLine(wide, ThreadColumn("engine.so"), "wide");
  ExpectTimedLine(narrow, ThreadColumn("engine.so"), "narrow");
}

TEST_F(DebugLogLinesTest, ShortNameIsTheModuleFileNameCutToFourteen) {
  struct Case {
    const wchar_t* path;
    const char* shortName;
  };
  // "averyveryverylongname.so" keeps its first 14 characters, "averyveryveryl". The cases also
  // cover both path separators and a name with no folder at all.
  for (const Case& c : {Case{L"/opt/a.b/averyveryverylongname.so", "averyveryveryl"},
                        Case{L"C:\\mods\\rtmppush.so", "rtmppush.so"}, Case{L"bare.so", "bare.so"}}) {
    debuglog::ResetForTesting();
    orvaDbgInitialiseModule(c.path);
    UseFile();
    // The file still holds what earlier rounds wrote, so the check starts at the length read
    // before this round's line.
    std::size_t before = Text().size();
    orvaDbgLog(ERROR, 0, L"x");
    EXPECT_EQ(Text().substr(before, ThreadColumn(c.shortName).size()), ThreadColumn(c.shortName));
  }
}

TEST_F(DebugLogLinesTest, TrailingBackslashContinuesTheLine) {
  UseFile();
  const std::string prefix = winbase::FormatA("unknown\t(%x)  ", GetCurrentThreadId());
  const std::string narrowPrefix = winbase::FormatA("unknown\t(%4x)  ", GetCurrentThreadId());
  orvaDbgLog(ERROR, 0, L"one \\");
  orvaDbgLog(ERROR, 0, L"two");
  orvaDbgLogA(ERROR, 0, "three \\");
  orvaDbgLogA(ERROR, 0, "four");
  orvaDbgLogA(ERROR, 0, "abc\n\\");
  orvaDbgLogA(ERROR, 0, "\\");  // a lone backslash is an ordinary line
  // A trailing backslash is dropped together with the line end, yet the following line still gets
  // its own prefix. The writers differ on the continued line itself: the wide "one " keeps its
  // prefix, while the narrow "three " and "abc" are written without one. The \n inside "abc\n\\"
  // comes out as \r\n.
  EXPECT_EQ(Text(), prefix + "one " + prefix + "two\r\n" + "three " + narrowPrefix + "four\r\n" + "abc\r\n" +
                        narrowPrefix + "\\\r\n");
}

TEST_F(DebugLogLinesTest, RawLinesHaveNoPrefixExceptDirectOnes) {
  UseFile();
  orvaDbgSetRawMode(true);
  orvaDbgLog(ERROR, 0, L"wide");
  orvaDbgLogA(ERROR, 0, "narrow");
  // The direct writer ignores raw mode and does not treat the final backslash as a continuation,
  // so prefix, backslash and line end all appear.
  orvaDbgLogDirectA(ERROR, 0, "direct \\");
  EXPECT_EQ(Text(), winbase::FormatA("wide\r\nnarrow\r\nunknown\t(%4x)  direct \\\r\n", GetCurrentThreadId()));
}

TEST_F(DebugLogLinesTest, LongMessagesAreCutAndStillEndTheLine) {
  UseFile();
  orvaDbgSetRawMode(true);
  const std::string longText(5000, 'a');
  orvaDbgLog(ERROR, 0, L"%hs", longText.c_str());
  std::size_t wideEnd = Text().size();
  orvaDbgLogA(ERROR, 0, "%s", longText.c_str());
  std::size_t narrowEnd = Text().size();
  orvaDbgLogDirectA(ERROR, 0, "%s", longText.c_str());
  std::string text = Text();
  // The limits differ by writer and include the line end: 2045 + 2 for the wide one and 1948 + 2
  // for the narrow one. The 2049 of the direct writer also include its prefix, which raw mode does
  // not remove.
  EXPECT_EQ(wideEnd, 2047u);
  EXPECT_EQ(narrowEnd - wideEnd, 1950u);
  EXPECT_EQ(text.size() - narrowEnd, 2049u);
  for (std::size_t end : {wideEnd, narrowEnd, text.size()}) EXPECT_EQ(text.substr(end - 3, 3), "a\r\n");
}

TEST_F(DebugLogLinesTest, FormatsFollowTheSystemRulesAndWriteUtf8) {
  UseFile();
  orvaDbgSetRawMode(true);
  // In the wide writer %s takes a wide string and %hs a narrow one; in the narrow writer %s is
  // narrow and %S wide.
  orvaDbgLog(ERROR, 0, L"%s|%hs|%I64d|%4x|Grüße", L"wide", "narrow", 1LL << 40, 0xab);
  orvaDbgLogA(ERROR, 0, "%s|%S|%%", "narrow", L"wide");
  // The literal is split before the "e" because e is a hex digit and would otherwise be read as
  // part of the \x9F escape.
  EXPECT_EQ(Text(), "wide|narrow|1099511627776|  ab|Gr\xC3\xBC\xC3\x9F" "e\r\nnarrow|wide|%\r\n");
}

TEST_F(DebugLogLinesTest, WritersReturnTheWriteResult) {
  UseFile();
  EXPECT_EQ(orvaDbgLog(ERROR, 0, L"x"), TRUE);
  EXPECT_EQ(orvaDbgLogTrace(5, L"x"), TRUE);
  // Level 6 is above the 5 set by UseFile(), so nothing is written and the result is 0, the same
  // as for a null format.
  EXPECT_EQ(orvaDbgLogTrace(6, L"x"), 0);
  EXPECT_EQ(orvaDbgLogA(ERROR, 0, nullptr), 0);
  EXPECT_EQ(orvaDbgOutStringA("raw"), TRUE);
}

TEST_F(DebugLogLinesTest, WithoutAnOutputLinesGoToTheDebuggerOutput) {
  testing::internal::CaptureStderr();
  // The result tells whether the log output took the line, so it is 0 here although the text does
  // arrive at the debugger output, which the test reads from stderr.
  EXPECT_EQ(orvaDbgLog(ERROR, 0, L"to the debugger"), 0);
  EXPECT_EQ(orvaDbgOutStringA("raw text"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            winbase::FormatA("unknown\t(%x)  to the debugger\r\nraw text", GetCurrentThreadId()));
}

TEST_F(DebugLogLinesTest, AFailedWriteGoesToTheDebuggerOutput) {
  // SetUp() has already created the file, so OPEN_EXISTING finds it. FILE_SHARE_WRITE is needed
  // because file_ still has it open for writing.
  HANDLE readOnly = CreateFileW(WidePath("lines.log").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  orvaDbgSetLogHandle(readOnly, 0, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(orvaDbgOutStringA("not writable"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "not writable");
  orvaDbgSetLogHandle(nullptr, 0, nullptr);
  CloseHandle(readOnly);
}

}  // namespace
}  // namespace debuglogtest
