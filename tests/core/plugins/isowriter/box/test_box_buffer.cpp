/*
 * Checks the byte buffer that boxes are built in by comparing its raw contents with hand-written
 * bytes. Each test creates its own buffer, writes through the Put calls and frees it at the end. A
 * child is built apart, then appended to its parent, and closing the parent fills in the sizes.
 */
#include "core/plugins/isowriter/box/box_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> BytesOf(const BoxBuffer* b) { return std::vector<uint8_t>(b->data, b->data + b->length); }

// The full-box header takes 12 bytes, the fields 1 + 2 + 3 + 8 = 14 and the child 12, so the size
// reads 38. The child is never closed here, yet its size must read 12.
TEST(BoxBuffer, WritesBigEndianFieldsAndPatchesBoxSizes) {
  BoxBuffer* box = BoxBuffer_NewFullBox(MP4_FOURCC('t', 'e', 's', 't'), 1, 0x020304);
  BoxBuffer_Put8(box, 0x11);
  BoxBuffer_Put16(box, 0x2233);
  BoxBuffer_Put24(box, 0x445566);
  BoxBuffer_Put64(box, 0x0102030405060708ull);
  BoxBuffer* child = BoxBuffer_NewBox(MP4_FOURCC('k', 'i', 'd', ' '));
  BoxBuffer_PutFourcc(child, "abcd");
  BoxBuffer_Append(box, child);
  BoxBuffer_Close(box);
  const std::vector<uint8_t> expected = {0, 0, 0, 38, 't', 'e', 's', 't', 1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                         1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 12, 'k', 'i', 'd', ' ', 'a', 'b', 'c', 'd'};
  EXPECT_EQ(BytesOf(box), expected);
  BoxBuffer_Free(box);
}

// Groups go highest first, with the top bit set on each but the last: 0x80 is 1 * 128 + 0, so 0x81
// 0x00.
TEST(BoxBuffer, DescriptorLengthsUseOneToFourSevenBitGroups) {
  const struct {
    uint32_t length;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0x05, {0x03, 0x05}},
      {0x80, {0x03, 0x81, 0x00}},
      {0x3FFF, {0x03, 0xFF, 0x7F}},
      {0x200000, {0x03, 0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0x03, 0xFF, 0xFF, 0xFF, 0x7F}},
      {0x10000000, {0x03}},  // too long for the header: the tag alone
  };
  for (const auto& c : cases) {
    BoxBuffer* b = BoxBuffer_New();
    BoxBuffer_PutDescriptor(b, 0x03, c.length);
    EXPECT_EQ(BytesOf(b), c.bytes) << c.length;
    BoxBuffer_Free(b);
  }
}

TEST(BoxBuffer, GrowsPastItsFirstCapacityKeepingTheContent) {
  BoxBuffer* b = BoxBuffer_New();
  for (uint32_t i = 0; i < 100000; ++i) BoxBuffer_Put32(b, i);
  std::vector<uint8_t> big(200000, 0xAB);
  BoxBuffer_PutBytes(b, big.data(), big.size());  // one write larger than a growth step
  ASSERT_FALSE(BoxBuffer_Failed(b));
  ASSERT_EQ(b->length, 600000u);
  // The low byte of a big-endian value comes last: 99999 is 0x1869F, so 0x9F is expected.
  EXPECT_EQ(b->data[4 * 99999 + 3], 99999 & 0xFF);
  EXPECT_EQ(b->data[599999], 0xAB);
  BoxBuffer_Free(b);
}

TEST(BoxBuffer, AFailedChildFailsItsParent) {
  BoxBuffer* parent = BoxBuffer_NewBox(MP4_FOURCC('m', 'o', 'o', 'v'));
  BoxBuffer_Append(parent, nullptr);
  EXPECT_TRUE(BoxBuffer_Failed(parent));
  const size_t length = parent->length;
  BoxBuffer_Put32(parent, 1);  // ignored once failed
  EXPECT_EQ(parent->length, length);
  BoxBuffer_Free(parent);
}

}  // namespace
