/*
 * Checks the conversions between UTF-8 and wide text and the case-insensitive comparisons, both
 * through the winbase helpers and through the Win32 and C runtime style calls. Most conversion
 * tests feed fixed text with known counterparts, and malformed input must come out as U+FFFD
 * rather than fail. The Win32 calls are also held to their size rules: a query without a buffer,
 * an exact fit and a buffer one unit short. Comparisons are checked by sign, except where equality
 * or the INT_MAX result for null is expected.
 */
#include "winbase/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "winbase/error.h"
#include "winbase/hresult.h"

namespace {

using winbase::ToNarrow;
using winbase::ToWide;

// "Größe €😀" in UTF-8: 2-, 3- and 4-byte sequences.
const std::string kNarrowSample = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC\xF0\x9F\x98\x80";
// The same 8 characters as the 15 UTF-8 bytes above (2+2+2+2+3+4). The size checks below expect
// one wchar_t per character, the emoji included, so they rely on a 32-bit wchar_t.
const std::wstring kWideSample = L"Gr\u00F6\u00DFe \u20AC\U0001F600";

TEST(TextConversion, ValidTextRoundTripsIncludingEmbeddedNul) {
  EXPECT_EQ(ToWide(kNarrowSample), kWideSample);
  EXPECT_EQ(ToNarrow(kWideSample), kNarrowSample);

  // The explicit length keeps the NUL and the b; the constructor without a length would stop after
  // the a.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(ToNarrow(ToWide(withNul)), withNul);
  EXPECT_EQ(ToWide(""), L"");
  EXPECT_EQ(ToNarrow(L""), "");
}

TEST(TextConversion, InvalidUtf8BecomesReplacementPerMaximalSubpart) {
  struct Case {
    const char* name;
    std::string input;
    std::wstring expected;
  };
  // Bytes that form a valid but unfinished prefix share one U+FFFD; a byte that cannot continue
  // the sequence starts anew. E2 82 before A is such a prefix and gives one, while after E0 only
  // A0 to BF may follow, so E0 80 AF gives three. The literal is split before "A" because a hex
  // escape would otherwise take the A as another digit.
  const Case cases[] = {
      {"lone trail byte", "a\x80z", L"a\uFFFDz"},
      {"invalid lead bytes", "\xC0\xC1\xF5\xFF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"sequence cut by next character", "\xE2\x82" "A", L"\uFFFDA"},
      {"sequence cut by end of text", "x\xF0\x9F\x98", L"x\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring wide = ToWide(c.input);
    EXPECT_EQ(wide, c.expected);
    // The repaired text is stable: it converts back and forth unchanged.
    std::string repaired = ToNarrow(wide);
    // U+FFFD is itself valid text, so a second pass must find nothing left to replace.
    EXPECT_EQ(ToWide(repaired), wide);
    EXPECT_EQ(ToNarrow(ToWide(repaired)), repaired);
  }
}

TEST(TextConversion, InvalidCodePointsBecomeReplacement) {
  // A lone surrogate, the first value past U+10FFFF and an all-ones unit: each becomes one EF BF
  // BD, and the letters around them survive.
  const std::wstring invalid = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                                static_cast<wchar_t>(-1), L'z'};
  EXPECT_EQ(ToNarrow(invalid), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
}

// The result counts the bytes up to the end of the last whole sequence. F0 9F 98 after the a lacks
// its fourth byte, so only 1 byte is complete; with 80 added all 5 are.
TEST(TextConversion, CompleteUtf8LengthDropsOnlyACutSequence) {
  EXPECT_EQ(winbase::CompleteUtf8Length("ab"), 2u);
  EXPECT_EQ(winbase::CompleteUtf8Length("a\xC3\xB6"), 3u);
  EXPECT_EQ(winbase::CompleteUtf8Length("a\xC3"), 1u);
  EXPECT_EQ(winbase::CompleteUtf8Length("a\xF0\x9F\x98"), 1u);
  EXPECT_EQ(winbase::CompleteUtf8Length("a\xF0\x9F\x98\x80"), 5u);
  EXPECT_EQ(winbase::CompleteUtf8Length(""), 0u);
}

TEST(MultiByteToWideChar, SizeQueriesAndConversion) {
  const char* text = kNarrowSample.c_str();
  // 8 units, so the -1 forms below need 9 with the terminator. The query for 3 bytes ends inside
  // the two-byte ö: G, r and the cut C3 count as one unit each, without a terminator.
  const int wideLength = static_cast<int>(kWideSample.size());

  // -1: the terminator is converted and counted.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), wideLength + 1);
  // An explicit length converts exactly those bytes.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 3, nullptr, 0), 3);

  wchar_t buffer[16];
  // The fill marks untouched space: the conversion may write indexes 0 to 8, so index 9 must still
  // hold '#'.
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, wideLength + 1), wideLength + 1);
  EXPECT_EQ(std::wstring(buffer), kWideSample);
  EXPECT_EQ(buffer[wideLength + 1], L'#');

  // Cleared first so that the error read below must come from this call and not from an earlier
  // one.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer, wideLength), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buffer[wideLength + 1], L'#');
}

TEST(WideCharToMultiByte, SizeQueriesConversionAndReplacementReport) {
  const int narrowLength = static_cast<int>(kNarrowSample.size());
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kWideSample.c_str(), -1, nullptr, 0, nullptr, nullptr), narrowLength + 1);

  char buffer[32];
  // Starts as TRUE so that the FALSE expected below shows that the call itself wrote the flag.
  BOOL usedDefault = TRUE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, kWideSample.c_str(), -1, buffer, sizeof(buffer), nullptr, &usedDefault),
            narrowLength + 1);
  EXPECT_EQ(std::string(buffer), kNarrowSample);
  EXPECT_EQ(usedDefault, FALSE);

  // An unpaired surrogate in an array without a terminator, hence the explicit count of 2. The
  // output is 1 byte for the a and 3 for U+FFFD, also unterminated, so the string is built from
  // exactly 4 bytes.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xDC00)};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 2, buffer, sizeof(buffer), nullptr, &usedDefault), 4);
  EXPECT_EQ(std::string(buffer, 4), "a\xEF\xBF\xBD");
  EXPECT_EQ(usedDefault, TRUE);

  // One byte short: the terminator does not fit.
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kWideSample.c_str(), -1, buffer, narrowLength, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Win32Conversion, BadArgumentsFailWithInvalidParameter) {
  wchar_t wide[4];
  char narrow[4];
  struct Case {
    const char* name;
    int result;
  };
  // The calls run while this table is being built; the loop only looks at the stored results. The
  // last error would then reflect just the final call, which is why one failing call is repeated
  // after the loop to check its code.
  const Case cases[] = {
      {"unknown code page", MultiByteToWideChar(1252, 0, "a", 1, wide, 4)},
      {"null source", MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4)},
      {"empty source", MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4)},
      {"source count below -1", MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4)},
      {"null output with a size", MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4)},
      {"negative output size", MultiByteToWideChar(CP_UTF8, 0, "a", 1, wide, -1)},
      {"wide: unknown code page", WideCharToMultiByte(437, 0, L"a", 1, narrow, 4, nullptr, nullptr)},
      {"wide: null source", WideCharToMultiByte(CP_UTF8, 0, nullptr, 1, narrow, 4, nullptr, nullptr)},
      {"wide: empty source", WideCharToMultiByte(CP_UTF8, 0, L"a", 0, narrow, 4, nullptr, nullptr)},
      {"wide: null output with a size", WideCharToMultiByte(CP_UTF8, 0, L"a", 1, nullptr, 4, nullptr, nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, 0);
  }
  SetLastError(0);
  MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The comparisons are held to a sign, not a size: a result of 32 becomes 1, -3 becomes -1 and 0
// stays 0.
int Sign(int v) { return (v > 0) - (v < 0); }

// The '_' row tells the folding direction: folded to upper case, A would be 0x41 and sort before
// '_' instead of after it.
TEST(CompareNoCase, FoldsToLowerCase) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int sign;
  };
  const Case cases[] = {
      {L"Software\\DebugOrva", L"SOFTWARE\\debugorva", 0},
      {L"abc", L"ABD", -1},
      {L"abc", L"AB", 1},
      {L"", L"", 0},
      // Lower-casing puts '_' (0x5F) before letters ('a' is 0x61).
      {L"_", L"A", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ToNarrow(c.a) << " vs " << ToNarrow(c.b));
    EXPECT_EQ(Sign(winbase::CompareNoCase(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(_wcsicmp(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(_stricmp(ToNarrow(c.a).c_str(), ToNarrow(c.b).c_str())), c.sign);
  }
}

// The process's locale stays "C" in tests: letters beyond ASCII still fold.
TEST(CompareNoCase, FoldsLettersBeyondAsciiWhateverTheLocale) {
  EXPECT_EQ(winbase::CompareNoCase(L"\u00C9T\u00C9", L"\u00E9t\u00E9"), 0);
  EXPECT_EQ(_wcsicmp(L"\u0416", L"\u0436"), 0);
  EXPECT_EQ(winbase::ToUpperInvariant(L'\u00E9'), L'\u00C9');
  EXPECT_EQ(winbase::ToLowerInvariant(L'Z'), L'z');
}

TEST(CompareNoCase, CountedFormsAndNulls) {
  // Six characters cover only "GLOBAL"; the seventh brings in x against y, which makes the result
  // negative.
  EXPECT_EQ(_wcsnicmp(L"GLOBALx", L"globaly", 6), 0);
  EXPECT_LT(_wcsnicmp(L"GLOBALx", L"globaly", 7), 0);
  EXPECT_EQ(_strnicmp("Console", "CONSOLE-log", 7), 0);
  // Within the count, the shorter text ends after four characters, so 'o' is compared with the
  // terminator and the longer text is greater.
  EXPECT_GT(_strnicmp("Console", "CONS", 7), 0);
  // Bytes of other characters compare by value: no case folding, no crash.
  EXPECT_NE(_stricmp("\xC3\xB6", "\xC3\x96"), 0);

  // A null argument yields INT_MAX, never 0, so two nulls do not compare as equal either.
  EXPECT_EQ(_wcsicmp(nullptr, L"a"), INT_MAX);
  EXPECT_EQ(_stricmp("a", nullptr), INT_MAX);
  EXPECT_EQ(_wcsnicmp(nullptr, nullptr, 1), INT_MAX);
  EXPECT_EQ(_strnicmp(nullptr, "a", 1), INT_MAX);
}

}  // namespace
