/*
 * Checks the printf-style formatter with Windows rules in its string-returning forms and its
 * fixed-buffer forms. Tables of rows hold the formatted text beside the expected text, and numeric
 * rows run through the wide and the narrow formatter alike. The text tests cover conversion
 * between UTF-8 and wide characters, including what width and precision count. The FormatBuffer
 * tests then check truncation, termination and return values, using filler characters to reveal
 * writes past the limit.
 */
#include "winbase/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "winbase/text.h"

namespace {

using winbase::FormatA;
using winbase::FormatW;
using winbase::ToNarrow;

// The formatting has already run when a row is built; ExpectRows merely compares. The format
// string serves as the label in a failure message, with an L in front for the wide variant.
struct Row {
  const char* format;
  std::string got;
  std::string expected;
};

// Every numeric format runs through both the wide and the narrow formatter.
#define BOTH_WIDTHS(expected, format, ...)                                       \
  Row{"L" format, ToNarrow(FormatW(L"" format __VA_OPT__(, ) __VA_ARGS__)), expected}, \
      Row { format, FormatA(format __VA_OPT__(, ) __VA_ARGS__), expected }

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(row.got, row.expected);
  }
}

TEST(Format, Integers) {
  const LONGLONG large = 0x123456789ABCDEF0LL;
  // The h and hh sizes cut the argument down: 70000 - 65536 = 4464, 257 becomes 1, 0x12345 becomes
  // 2345 and 255 as a signed char is -1. The sign counts towards the width, so -7 in "%03d" is
  // "-07". "%p" prints 16 digits without a 0x prefix.
  ExpectRows({
      BOTH_WIDTHS("-1234567890123", "%I64d", -1234567890123LL),
      BOTH_WIDTHS("-9223372036854775808", "%I64d", INT64_MIN),
      BOTH_WIDTHS("18446744073709551615", "%I64u", UINT64_MAX),
      BOTH_WIDTHS("-5 9223372036854775807", "%lld %lld", -5LL, INT64_MAX),
      BOTH_WIDTHS("123456789abcdef0 123456789ABCDEF0", "%I64x %I64X", large, large),
      BOTH_WIDTHS("0000beef 0000BEEF", "%08x %08X", 0xBEEFu, 0xBEEFu),
      BOTH_WIDTHS("007 -07", "%03d %03d", 7, -7),
      BOTH_WIDTHS("[    1a2b] [  2b]", "[%8x] [%4x]", 0x1a2b, 0x2b),
      BOTH_WIDTHS("4294967295 -1 2", "%lu %ld %d", DWORD{0xFFFFFFFFu}, LONG{-1}, 2),
      BOTH_WIDTHS("-2147483648 12", "%li %I32d", LONG{INT32_MIN}, 12),
      BOTH_WIDTHS("4464 1 2345 -1", "%hd %hhu %hx %hhd", 70000, 257, 0x12345, 255),
      BOTH_WIDTHS("18446744073709551615 18446744073709551615", "%Iu %zu", SIZE_MAX, SIZE_MAX),
      BOTH_WIDTHS("-9223372036854775808", "%jd", INT64_MIN),
      BOTH_WIDTHS("0000000000001234", "%p", reinterpret_cast<void*>(0x1234)),
  });
}

// On this ABI every argument takes an 8-byte slot, so reading 64 bits for a
// 32-bit conversion would show the upper half here.
TEST(Format, LongIsThirtyTwoBits) {
  // The low half of 0x100000005 is 5, and that of 0x1FFFFFFFF is all ones, which is -1. The 7 that
  // follows proves that the next argument is still read from the right place.
  ExpectRows({
      BOTH_WIDTHS("5 7", "%lu %d", 0x100000005ULL, 7),
      BOTH_WIDTHS("-1 7", "%ld %d", 0x1FFFFFFFFULL, 7),
  });
}

TEST(Format, FlagsWidthAndPrecision) {
  // A precision without digits means 0, and the value 0 then prints no digits at all. A negative
  // width from "*" means left-aligned, so -4 gives "1   ", and a negative precision counts as
  // absent. For integers a precision switches off zero padding: "%05.3d" of 7 is "  007". The "#"
  // prefix is left out for a hexadecimal 0.
  ExpectRows({
      BOTH_WIDTHS("", "%.I64d", 0LL),
      BOTH_WIDTHS("42", "%.I64d", 42LL),
      BOTH_WIDTHS("|  |", "|%2.d|", 0),
      BOTH_WIDTHS("42   |+5| 5", "%-5d|%+d|% d", 42, 5, 5),
      BOTH_WIDTHS("0xff 0XFF 0 010 0", "%#x %#X %#x %#o %#o", 255, 255, 0, 8, 0),
      BOTH_WIDTHS("   42|1   |005", "%*d|%*d|%.*d", 5, 42, -4, 1, 3, 5),
      BOTH_WIDTHS("  007|  007|-0042", "%5.3d|%05.3d|%05d", 7, 7, -42),
      BOTH_WIDTHS("7", "%.*d", -1, 7),
      BOTH_WIDTHS("3.14 2.500000 0.500000 0.50000", "%.2f %I64f %lf %.5Lf", 3.14159, 2.5, 0.5, 0.5),
      BOTH_WIDTHS("1.234568e+04 0.0001 1E+20", "%e %g %G", 12345.678, 0.0001, 1e20),
      BOTH_WIDTHS("     3.142|2.5       |+00001.5", "%10.3f|%-10.1f|%+08.1f", 3.14159, 2.5, 1.5),
  });
}

TEST(Format, PercentUnknownAndRefusedConversions) {
  // "%n" must consume its pointer without writing through it. The 5 after it still reaches "%d",
  // giving "ab5", and target keeps its 7. Unknown or unfinished conversions are copied to the
  // output as they stand.
  int target = 7;
  ExpectRows({
      BOTH_WIDTHS("100% done", "100%% done"),
      BOTH_WIDTHS("%y %-5y %Z", "%y %-5y %Z"),
      BOTH_WIDTHS("ends in %", "ends in %"),
      BOTH_WIDTHS("ends in %08", "ends in %08"),
      BOTH_WIDTHS("ab5", "a%nb%d", &target, 5),
  });
  EXPECT_EQ(target, 7);
}

TEST(Format, TextInWideFormat) {
  // The literal is split before the "e" because a hexadecimal escape takes all hex digits that
  // follow and would swallow it.
  const char narrow[] = "Gr\xC3\xB6\xC3\x9F" "e";
  const wchar_t* wide = L"Gr\u00F6\u00DFe";
  struct WideRow {
    const char* name;
    std::wstring got;
    std::wstring expected;
  };
  // In a wide format "%s" takes wide text and "%S" takes narrow text. Width counts output
  // characters: the narrow word has 7 bytes but 5 characters, so "%7hs" adds two spaces. Precision
  // also cuts the "(null)" text, leaving "(nu". Bytes that are not valid UTF-8 turn into U+FFFD.
  const WideRow rows[] = {
      {"log prefix", FormatW(L"%s\t(%4x) %8d  ", L"rtmppush", 0x1a2b, 1234), L"rtmppush\t(1a2b)     1234  "},
      {"raw prefix", FormatW(L"%s\t(%x)  ", L"castengine", 0x2b), L"castengine\t(2b)  "},
      {"every string width", FormatW(L"%s|%hs|%ls|%ws|%S", wide, narrow, wide, wide, narrow),
       L"Gr\u00F6\u00DFe|Gr\u00F6\u00DFe|Gr\u00F6\u00DFe|Gr\u00F6\u00DFe|Gr\u00F6\u00DFe"},
      {"every char width", FormatW(L"%c%hc%lc%wc%C", L'\u00E9', 'a', L'\u20AC', L'b', 'c'), L"\u00E9a\u20ACbc"},
      {"width counts characters", FormatW(L"[%7hs][%-6S]", narrow, narrow), L"[  Gr\u00F6\u00DFe][Gr\u00F6\u00DFe ]"},
      {"precision counts argument characters", FormatW(L"%.3s|%.3ls|%.2hs", L"abcdef", L"xyz!", "pq!"),
       L"abc|xyz|pq"},
      {"zero padding of text", FormatW(L"%05s|%-05s|%3c", L"ab", L"ab", L'z'), L"000ab|ab   |  z"},
      {"null strings", FormatW(L"%s|%hs|%S|%.3ls", nullptr, nullptr, nullptr, nullptr),
       L"(null)|(null)|(null)|(nu"},
      {"invalid narrow text", FormatW(L"%hs|%hc", "a\xFF", '\xC3'), L"a\uFFFD|\uFFFD"},
  };
  for (const WideRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.expected);
  }
}

TEST(Format, TextInNarrowFormat) {
  const char narrow[] = "Gr\xC3\xB6\xC3\x9F" "e";
  const wchar_t* wide = L"Gr\u00F6\u00DFe";
  // The roles of "%s" and "%S" are swapped compared with the wide formatter. Width now counts
  // bytes, so the 7-byte word gets one space in "%-8ls". A precision of 3 on wide text takes three
  // characters, which make 4 bytes here. A lone surrogate and a value above 0x10FFFF both become
  // U+FFFD.
  ExpectRows({
      {"log prefix", FormatA("%s\t(%4x) %8d  ", "rtmppush", 0x2b, 5), "rtmppush\t(  2b)        5  "},
      {"every string width", FormatA("%s|%hs|%ls|%ws|%S", narrow, narrow, wide, wide, wide),
       "Gr\xC3\xB6\xC3\x9F" "e|Gr\xC3\xB6\xC3\x9F" "e|Gr\xC3\xB6\xC3\x9F" "e|Gr\xC3\xB6\xC3\x9F" "e|Gr\xC3\xB6\xC3\x9F" "e"},
      {"every char width", FormatA("%c%hc%lc%wc%C", 'a', 'b', L'\u00E9', L'c', L'\u20AC'),
       "ab\xC3\xA9" "c\xE2\x82\xAC"},
      {"width counts output bytes", FormatA("[%-8ls]", wide), "[Gr\xC3\xB6\xC3\x9F" "e ]"},
      {"precision counts wide characters", FormatA("%.3ls|%.4s", wide, "abcdef"), "Gr\xC3\xB6|abcd"},
      {"null strings", FormatA("%s|%ls|%S|%.3s", nullptr, nullptr, nullptr, nullptr), "(null)|(null)|(null)|(nu"},
      {"invalid wide text", FormatA("%ls|%C", L"a\xD800", static_cast<wchar_t>(0x110000)),
       "a\xEF\xBF\xBD|\xEF\xBF\xBD"},
  });
}

// A FOURCC is four bytes with no terminator behind them: "%4.4hs" must read
// exactly four (the sanitizer build catches a read beyond).
TEST(Format, FourccReadsOnlyThePrecision) {
  const char fourcc[4] = {'Y', 'U', 'Y', '2'};
  // MAKEFOURCC puts the first character in the lowest byte, so on a little-endian machine the
  // number's memory reads "H264".
  const DWORD compression = MAKEFOURCC('H', '2', '6', '4');
  EXPECT_EQ(FormatW(L"'%4.4hs' '%4.4hs'", fourcc, &compression), L"'YUY2' 'H264'");
  EXPECT_EQ(FormatA("'%4.4hs'", fourcc), "'YUY2'");
}

TEST(Format, NullFormatGivesEmptyText) {
  // A null format is accepted and must not be dereferenced.
  EXPECT_EQ(FormatW(nullptr), L"");
  EXPECT_EQ(FormatA(nullptr), "");
}

using NarrowBufferForm = int (*)(char*, std::size_t, const char*, ...);
using WideBufferForm = int (*)(wchar_t*, std::size_t, const wchar_t*, ...);

struct NarrowForm {
  const char* name;
  NarrowBufferForm call;
};
struct WideForm {
  const char* name;
  WideBufferForm call;
};
// Function pointers let one test body hold both names of each width to the same rules.
const NarrowForm kNarrowForms[] = {{"_snprintf", _snprintf}, {"sprintf_s", sprintf_s}};
const WideForm kWideForms[] = {{"_snwprintf", _snwprintf}, {"swprintf_s", swprintf_s}};

// Output that fits is written and counted; output that does not is cut,
// terminated and reported as -1; nothing beyond count is touched.
TEST(FormatBuffer, CutsAndAlwaysTerminates) {
  for (const NarrowForm& form : kNarrowForms) {
    SCOPED_TRACE(form.name);
    // The calls are told 5 places while the array has 8, so a '#' at index 5 shows that the limit
    // was kept.
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(form.call(buffer, 5, "%d", 1234), 4);
    EXPECT_STREQ(buffer, "1234");
    EXPECT_EQ(form.call(buffer, 5, "%d", 12345), -1);  // exact length: no room for the terminator
    EXPECT_STREQ(buffer, "1234");
    EXPECT_EQ(form.call(buffer, 5, "%s-%d", "abcdef", 1), -1);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], '#');
    // With a count of 0 there is no place even for a terminator, so the 'a' from the previous call
    // must survive.
    EXPECT_EQ(form.call(buffer, 0, "%d", 1), -1);
    EXPECT_EQ(buffer[0], 'a');
    // A null format is an error in the buffer forms, but the buffer still ends up as a valid empty
    // string.
    EXPECT_EQ(form.call(buffer, 5, nullptr), -1);
    EXPECT_STREQ(buffer, "");
  }
  for (const WideForm& form : kWideForms) {
    SCOPED_TRACE(form.name);
    wchar_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(form.call(buffer, 5, L"%s", L"abcd"), 4);
    EXPECT_STREQ(buffer, L"abcd");
    // The cut falls inside the second argument: "abc" and "de" make 5 characters, and 4 fit beside
    // the terminator.
    EXPECT_EQ(form.call(buffer, 5, L"%s%hs", L"abc", "de"), -1);
    EXPECT_STREQ(buffer, L"abcd");
    EXPECT_EQ(buffer[5], L'#');
  }
}

TEST(FormatBuffer, NarrowCutNeverEndsInsideACharacter) {
  char buffer[8];
  // "ab€" needs 5 bytes; 4 places leave room for "ab" and only part of the euro sign.
  EXPECT_EQ(_snprintf(buffer, 5, "%ls", L"ab\u20AC"), -1);
  EXPECT_STREQ(buffer, "ab");
  // With 6 places the 5 bytes and the terminator fit exactly.
  EXPECT_EQ(_snprintf(buffer, 6, "%ls", L"ab\u20AC"), 5);
  EXPECT_STREQ(buffer, "ab\xE2\x82\xAC");
}

TEST(FormatBuffer, NullBufferWithCountZeroAsksForTheLength) {
  // "12345-" is 6 long. The euro sign adds 3 bytes in UTF-8 but one wide character, hence 9 here
  // and 7 in the wide form. A null buffer with a nonzero count is refused instead of measured.
  EXPECT_EQ(_snprintf(nullptr, 0, "%d-%ls", 12345, L"\u20AC"), 9);
  EXPECT_EQ(_snwprintf(nullptr, 0, L"%d-%hs", 12345, "\xE2\x82\xAC"), 7);
  EXPECT_EQ(_snprintf(nullptr, 4, "%d", 1), -1);
}

TEST(FormatBuffer, WsprintfCutsAtItsBufferSize) {
  // wsprintfW takes no count and stops at 1024 characters including the terminator. The buffer is
  // larger, so the '#' at index 1024 can show an overrun.
  std::vector<wchar_t> buffer(1100, L'#');
  EXPECT_EQ(wsprintfW(buffer.data(), L"%s=%d", L"key", 42), 6);
  EXPECT_STREQ(buffer.data(), L"key=42");
  EXPECT_EQ(wsprintfW(buffer.data(), L"%2000d", 1), 1023);
  EXPECT_EQ(buffer[1023], L'\0');
  EXPECT_EQ(buffer[1024], L'#');
}

// The buffer forms reached through va_list, as a logging wrapper calls them.
int LogLine(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int written = _vsnwprintf(buffer, count, format, args);
  va_end(args);
  return written;
}

TEST(FormatBuffer, VaListForms) {
  wchar_t buffer[64];
  // 6 for the name, 1 for the tab, 6 for "(  10)", 1 space, 8 for the padded number and 2 spaces
  // make 24.
  EXPECT_EQ(LogLine(buffer, 64, L"%s\t(%4x) %8d  ", L"mp4mux", 0x10, 99), 24);
  EXPECT_STREQ(buffer, L"mp4mux\t(  10)       99  ");
}

}  // namespace
