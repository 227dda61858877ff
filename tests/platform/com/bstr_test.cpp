/*
 * Checks the BSTR functions and CComBSTR, the class that owns such a string. A BSTR carries its
 * length with it, so text may hold null characters or an odd number of bytes, and a terminator
 * still follows the counted part. The function tests free what they allocate by hand; the CComBSTR
 * test follows ownership through copy, move, Detach and use as an out parameter.
 */
#include "com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace {

TEST(Bstr, KeepsLengthAndEmbeddedNulls) {
  const wchar_t text[] = {L'a', L'\0', L'b', L'c'};
  BSTR bstr = SysAllocStringLen(text, 4);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringLen(bstr), 4u);
  EXPECT_EQ(SysStringByteLen(bstr), 4 * sizeof(wchar_t));
  EXPECT_EQ(std::wmemcmp(bstr, text, 4), 0);
  EXPECT_EQ(bstr[4], L'\0');  // terminated after the length
  SysFreeString(bstr);
}

TEST(Bstr, AllocStringStopsAtTheTerminator) {
  BSTR bstr = SysAllocString(L"hello");
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringLen(bstr), 5u);
  EXPECT_STREQ(bstr, L"hello");
  SysFreeString(bstr);

  BSTR empty = SysAllocString(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], L'\0');
  SysFreeString(empty);
}

TEST(Bstr, NullHandling) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  // A null source gives zeroed characters of the asked length.
  BSTR zeroed = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 3u);
  EXPECT_EQ(zeroed[0], L'\0');
  EXPECT_EQ(zeroed[2], L'\0');
  SysFreeString(zeroed);
}

TEST(Bstr, ByteLengthNeedNotBeWholeCharacters) {
  BSTR bstr = SysAllocStringByteLen("abcde", 5);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringByteLen(bstr), 5u);
  // The division rounds down: five bytes are one whole character where wchar_t has four bytes, and
  // two where it has two.
  EXPECT_EQ(SysStringLen(bstr), 5 / sizeof(wchar_t));
  EXPECT_EQ(std::memcmp(bstr, "abcde", 5), 0);
  EXPECT_EQ(reinterpret_cast<const char*>(bstr)[5], '\0');
  SysFreeString(bstr);
}

TEST(Bstr, ReAllocFromItsOwnText) {
  BSTR bstr = SysAllocString(L"prefix-tail");
  // The new string must be built before the old one is freed, or the copy would read freed memory.
  ASSERT_TRUE(SysReAllocString(&bstr, bstr + 7));  // the source lies inside the old string
  EXPECT_STREQ(bstr, L"tail");
  EXPECT_EQ(SysStringLen(bstr), 4u);

  ASSERT_TRUE(SysReAllocString(&bstr, nullptr));
  EXPECT_EQ(bstr, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
}

// The byte count of so many characters does not fit the 32-bit length of a BSTR, so the call must
// give null and not a short block from a wrapped size.
TEST(Bstr, OverlongLengthFailsCleanly) { EXPECT_EQ(SysAllocStringLen(L"", 0xFFFFFFFFu), nullptr); }

TEST(CComBstr, OwnsCopiesAndHandsOut) {
  // The view states its length; built from the bare literal it would end at the first null.
  CComBSTR original(std::wstring_view(L"a\0b", 3));
  EXPECT_EQ(original.Length(), 3u);

  CComBSTR copy = original;
  EXPECT_NE(static_cast<BSTR>(copy), static_cast<BSTR>(original));
  EXPECT_EQ(copy.View(), original.View());

  CComBSTR moved = std::move(copy);
  // The source of a move must be left empty, or both destructors would free the same string.
  EXPECT_EQ(static_cast<BSTR>(copy), nullptr);
  EXPECT_EQ(moved.View(), std::wstring_view(L"a\0b", 3));

  // Detach passes ownership to the caller, hence the free by hand below.
  BSTR detached = moved.Detach();
  EXPECT_EQ(static_cast<BSTR>(moved), nullptr);
  SysFreeString(detached);

  CComBSTR out(L"old");
  BSTR* slot = &out;  // an out parameter: the old text is freed first
  EXPECT_EQ(*slot, nullptr);
  *slot = SysAllocString(L"new");
  EXPECT_EQ(out.View(), L"new");
  EXPECT_TRUE(CComBSTR().View().empty());
}

}  // namespace
