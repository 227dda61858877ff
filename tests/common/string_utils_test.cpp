/*
 * Checks conversion between wide strings and UTF-8 in both directions, through the string
 * overloads and the pointer-and-length ones, including embedded nulls, malformed bytes and null
 * pointers.
 */
#include "common/string_utils.h"

#include <gtest/gtest.h>

#include <string>

TEST(StringUtilsTest, Utf8RoundTrips) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"Gr\u00FC\u00DFe", "Gr\xC3\xBC\xC3\x9F" "e"},
      {L"\u20AC", "\xE2\x82\xAC"},
      {L"\U0001F600 live", "\xF0\x9F\x98\x80 live"},  // outside the BMP: one wide character
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToUtf8(c.wide.data(), c.wide.size()), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8.data(), c.utf8.size()), c.wide);
  }
  EXPECT_EQ(Utf8ToWide("\U0001F600").size(), 1u);
}

TEST(StringUtilsTest, BadInputGivesReplacementCharactersNotLoss) {
  // 0xFF never occurs in UTF-8. The literal is split so that the b is not read as another hex
  // digit.
  EXPECT_EQ(Utf8ToWide(std::string("a\xFF" "b")), L"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide(nullptr, 5), L"");
  EXPECT_EQ(WideToUtf8(nullptr, 5), "");
}
