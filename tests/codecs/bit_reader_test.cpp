#include "codecs/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(RbspReaderTest, ReadsBitsMostSignificantFirst) {
  const BYTE data[] = {0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x80};
  RbspReader bits(data, sizeof(data));
  EXPECT_EQ(bits.ReadBit(), 1u);
  EXPECT_EQ(bits.ReadBits(3), 0x2u);
  EXPECT_EQ(bits.ReadBits(12), 0x50Fu);
  EXPECT_EQ(bits.ReadBits(32), 0xF0123456u);
  EXPECT_EQ(bits.ReadBits(16), 0x789Au);
  EXPECT_EQ(bits.BitsLeft(), 1);  // the stop bit
  EXPECT_FALSE(bits.Failed());
}

// codeNum 0..8 as Exp-Golomb: 1, 010, 011, 00100, ... and se(v) 0, 1, -1, 2, -2, ...
TEST(RbspReaderTest, ReadsExpGolombCodes) {
  const BYTE data[] = {0b10100110, 0b01000010, 0b10011000, 0b11100010, 0b00000100, 0b10000000};
  RbspReader ue(data, sizeof(data));
  for (uint32_t expected = 0; expected < 9; ++expected) EXPECT_EQ(ue.ReadUE(), expected);
  RbspReader se(data, sizeof(data));
  const int32_t signedValues[] = {0, 1, -1, 2, -2, 3, -3, 4, -4};
  for (int32_t expected : signedValues) EXPECT_EQ(se.ReadSE(), expected);
  EXPECT_FALSE(se.Failed());
}

// The emulation prevention bytes are a property of the byte source: the
// plain reader reads them as data.
TEST(BitReaderTest, ReadsEveryByteAsItIs) {
  const BYTE data[] = {0x00, 0x00, 0x03, 0x01};
  BitReader bits(data, sizeof(data));
  EXPECT_EQ(bits.ReadBits(32), 0x00000301u);
  EXPECT_FALSE(bits.Failed());
  bits.Skip(1);
  EXPECT_TRUE(bits.Failed());
}

TEST(RbspReaderTest, SkipsEmulationPreventionBytes) {
  const BYTE data[] = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x03, 0x80};
  RbspReader bits(data, sizeof(data));
  EXPECT_EQ(bits.BitsLeft(), 7 * 8 + 1);
  EXPECT_EQ(bits.ReadBits(24), 0x000001u);
  EXPECT_EQ(bits.ReadBits(24), 0x000000u);
  EXPECT_EQ(bits.ReadBits(8), 0x03u);  // not preceded by two zeros: data
  EXPECT_EQ(bits.ReadBits(1), 1u);
  EXPECT_FALSE(bits.Failed());
}

// A read beyond the payload yields zeros and marks the reader; an overlong
// Exp-Golomb code (33 leading zeros) is refused.
TEST(RbspReaderTest, NeverReadsPastThePayload) {
  const std::vector<BYTE> storage = {0xFF, 0xFF, 0xEE};  // only the first 2 belong to the payload
  RbspReader bits(storage.data(), 2);
  EXPECT_EQ(bits.ReadBits(16), 0xFFFFu);
  EXPECT_FALSE(bits.Failed());
  EXPECT_EQ(bits.ReadBits(8), 0u);
  EXPECT_TRUE(bits.Failed());

  const BYTE zeros[] = {0, 0, 0, 0, 0, 0x80};
  RbspReader golomb(zeros, sizeof(zeros));
  EXPECT_EQ(golomb.ReadUE(), UINT32_MAX);
  EXPECT_TRUE(golomb.Failed());

  RbspReader empty(nullptr, 0);
  EXPECT_EQ(empty.ReadGolombCode(), 0u);
  EXPECT_TRUE(empty.Failed());
  EXPECT_EQ(empty.BitsLeft(), 0);
}

}  // namespace
