/*
 * Checks GUID creation, the text form of a CLSID, and the task memory functions that such text is
 * returned in. The caller owns what StringFromCLSID gives and must release it with CoTaskMemFree.
 */
#include "com/cocreate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "winbase/guid.h"

namespace {

TEST(CoCreateGuid, GivesDistinctVersion4Guids) {
  std::set<GUID> seen;
  for (int i = 0; i < 64; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    // The top four bits of Data3 hold the version, 4 for random GUIDs, and the top two bits of
    // Data4[0] hold the variant, binary 10.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(StringFromCLSID, GivesTheRegistryFormInTaskMemory) {
  const CLSID clsid = com::GuidLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(clsid, &text), S_OK);
  EXPECT_STREQ(text, L"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  CoTaskMemFree(text);
  EXPECT_EQ(StringFromCLSID(clsid, nullptr), E_INVALIDARG);
}

TEST(CoTaskMem, ReallocKeepsContentAndFreesAtZero) {
  auto* block = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(block, nullptr);
  // Four bytes include the terminator, so EXPECT_STREQ can read the block after it grows.
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(CoTaskMemRealloc(block, 1 << 16));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // freed
  block = static_cast<char*>(CoTaskMemRealloc(nullptr, 8));  // null allocates
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);
}

}  // namespace
