// The program's switches and the settings profile file they name.

#include "app/command_line.h"

#include <fstream>

#include "desktop_fixture.h"

namespace desktoptest {
namespace {

using tavoran::CommandLineSwitches;
using tavoran::ParseSwitches;

// An optional without a value means that the switch was not given or had no argument after it,
// which is different from an empty text.
struct SwitchCase {
  const char* name;
  std::vector<std::wstring> arguments;
  std::optional<std::wstring> profile, log, access;
};

TEST(CommandLineTest, SwitchesTakeTheNextArgument) {
  // In the row where a value is skipped, /p takes "/l" as its path; reading goes on at "b.log",
  // which is no switch, so no log path is set. In the last row "/px" matches no switch although it
  // begins like one, so "x" is not taken as its value, and /a still gets "y".
  const SwitchCase cases[] = {
      {"lower case", {L"/p", L"a.xml", L"/l", L"b.log", L"/a", L"x"}, L"a.xml", L"b.log", L"x"},
      {"capitals", {L"/P", L"a.xml", L"/L", L"b.log", L"/A", L"x"}, L"a.xml", L"b.log", L"x"},
      {"last argument has no value", {L"/p", L"a.xml", L"/l"}, L"a.xml", std::nullopt, std::nullopt},
      {"twice: the last counts", {L"/p", L"one.xml", L"/p", L"two.xml"}, L"two.xml", std::nullopt, std::nullopt},
      {"a value is skipped, not read as a switch", {L"/p", L"/l", L"b.log"}, L"/l", std::nullopt, std::nullopt},
      {"others are ignored", {L"-p", L"/px", L"x", L"/a", L"y"}, std::nullopt, std::nullopt, L"y"},
  };
  for (const SwitchCase& c : cases) {
    const CommandLineSwitches switches = ParseSwitches(c.arguments);
    EXPECT_EQ(switches.profilePath, c.profile) << c.name;
    EXPECT_EQ(switches.logPath, c.log) << c.name;
    EXPECT_EQ(switches.accessText, c.access) << c.name;
  }
}

class ProfileFileTest : public DesktopTest {
 protected:
  // Binary mode writes the bytes as given, so line ends and UTF-8 sequences reach the reader
  // unchanged.
  std::wstring Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.wstring();
  }
};

// The two bytes C3 A9 must become the one character U+00E9, and both kinds of line end must stay
// as they are. A missing file gives no value rather than an empty text.
TEST_F(ProfileFileTest, ReadsTheWholeTextAsUtf8) {
  EXPECT_EQ(tavoran::ReadProfileFile(Write("a.xml", "<a>\r\n<b>caf\xc3\xa9</b>\n</a>")),
            L"<a>\r\n<b>caf\u00e9</b>\n</a>");
  EXPECT_EQ(tavoran::ReadProfileFile(Write("one.xml", "<profile/>")), L"<profile/>");
  EXPECT_EQ(tavoran::ReadProfileFile((dir_.path() / "missing.xml").wstring()), std::nullopt);
}

// The limit itself is still allowed: kMaxProfileBytes + 1 bytes are refused with a log entry,
// exactly kMaxProfileBytes are read.
TEST_F(ProfileFileTest, AFileAboveTheLimitIsSkippedAndLogged) {
  const std::wstring path = Write("big.xml", std::string(tavoran::kMaxProfileBytes + 1, 'x'));
  EXPECT_EQ(tavoran::ReadProfileFile(path), std::nullopt);
  EXPECT_NE(Log().find("is larger than"), std::string::npos);
  EXPECT_TRUE(tavoran::ReadProfileFile(Write("limit.xml", std::string(tavoran::kMaxProfileBytes, 'x'))).has_value());
}

}  // namespace
}  // namespace desktoptest
