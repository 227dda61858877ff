/*
 * Checks how sample blocks are allocated and how block_Realloc puts a prefix before the payload.
 * It uses the room in front of the data when that is enough and otherwise moves payload, times and
 * flags to a bigger block. Callers must go on with the returned pointer, which is null when the
 * request is refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/plugins/isowriter/box/sample_block.h"

namespace {

SampleBlock* FilledBlock(size_t size) {
  SampleBlock* block = block_New(size);
  // Counting bytes make a payload shifted by even one position visible.
  for (size_t i = 0; i < size; ++i) block->data[i] = uint8_t(i);
  block->pts = 11;
  block->dts = 7;
  block->length = 40;
  block->flags = 0x2;
  block->temporalReference = 5;
  return block;
}

bool KeepsPayloadBehindPrefix(const SampleBlock* block, size_t prefix, size_t kept) {
  for (size_t i = 0; i < kept; ++i) {
    if (block->data[prefix + i] != uint8_t(i)) return false;
  }
  return true;
}

TEST(SampleBlock, NewBlockHasAlignedPayloadWithRoomBeforeIt) {
  SampleBlock* block = block_New(1000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, 1000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block->data) % 16, 0u);
  EXPECT_GE(block->data - block->start, 20);  // room for a KLV header
  EXPECT_EQ(block->dts, 0);
  EXPECT_EQ(block->temporalReference, -1);
  block_Free(block);
}

TEST(SampleBlock, ReallocAddsAPrefixInPlaceOrMovesToABiggerBlock) {
  SampleBlock* block = FilledBlock(100);
  uint8_t* before = block->data;
  // The payload stays where it is and data steps back by 20, so the size becomes 20 + 100.
  block = block_Realloc(block, 20, 100);  // fits in the room in front
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->data, before - 20);
  EXPECT_EQ(block->size, 120u);
  EXPECT_TRUE(KeepsPayloadBehindPrefix(block, 20, 100));

  block = block_Realloc(block, 4, 100000);  // must grow: a new block with the same times
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, 100004u);
  // The new prefix of 4 lies before the earlier 20, so the counting bytes now start at 24.
  EXPECT_TRUE(KeepsPayloadBehindPrefix(block, 24, 100));
  EXPECT_EQ(block->pts, 11);
  EXPECT_EQ(block->dts, 7);
  EXPECT_EQ(block->length, 40);
  EXPECT_EQ(block->flags, 0x2u);
  EXPECT_EQ(block->temporalReference, 5);
  block_Free(block);
}

TEST(SampleBlock, ReallocRefusesANegativePrefixOrAnEmptyResult) {
  EXPECT_EQ(block_Realloc(FilledBlock(10), -1, 10), nullptr);
  EXPECT_EQ(block_Realloc(FilledBlock(10), 0, 0), nullptr);
  EXPECT_EQ(block_Realloc(nullptr, 4, 10), nullptr);
}

}  // namespace
