/*
 * Checks the bit writer by comparing its output with bytes worked out by hand and by reading its
 * codes back through the bit reader. It also covers the writer's limits: a write that does not fit
 * returns false, leaves the position alone and marks the writer as failed. The last test does the
 * same for NAL escaping, comparing the escaped bytes and then letting RbspReader remove the
 * escapes again.
 */
#include "codecs/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/bit_reader.h"
#include "codecs/nal_escape.h"

namespace {

using Bytes = std::vector<BYTE>;

TEST(BitWriterTest, PacksFieldsMostSignificantBitFirstAcrossBytes) {
  BYTE buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);  // stale bytes are cleared as the writer reaches them
  BitWriter bits(buffer, sizeof buffer);
  bits.PutBits(3, 0x5);
  bits.PutBits(13, 0x1FFF);
  bits.PutBits(1, 1);
  // This field starts at bit 17, so its 32 bits touch five bytes.
  bits.PutBits(32, 0x23456789);
  bits.PutBits(7, 0x7F);
  EXPECT_FALSE(bits.Failed());
  EXPECT_EQ(bits.BytesWritten(), 7u);
  // 101 1111111111111 1 0010 0011 0100 0101 0110 0111 1000 1001 1111111
  EXPECT_EQ(Bytes(buffer, buffer + 7), (Bytes{0xBF, 0xFF, 0x91, 0xA2, 0xB3, 0xC4, 0xFF}));
}

TEST(BitWriterTest, WritesCodesTheReaderReadsBack) {
  // UINT32_MAX - 1 is the largest value whose code, built on value + 1, still fits 32 bits.
  // INT32_MIN + 1 maps to that same number, so INT32_MIN itself is left out.
  const uint32_t unsignedValues[] = {0, 1, 2, 7, 254, 65535, 1u << 20, UINT32_MAX - 1};
  const int32_t signedValues[] = {0, 1, -1, 26, -26, 100000, -100000, INT32_MAX, INT32_MIN + 1};
  Bytes out(256);
  BitWriter writer(out.data(), out.size());
  for (uint32_t value : unsignedValues) writer.PutUE(value);
  for (int32_t value : signedValues) writer.PutSE(value);
  // The codes take 166 + 225 = 391 bits, so this 1 completes byte 49 and is the one bit the reader
  // has left at the end.
  writer.PutBit(1);
  writer.AlignWith(0);
  ASSERT_FALSE(writer.Failed());
  BitReader reader(out.data(), static_cast<int>(writer.BytesWritten()));
  for (uint32_t value : unsignedValues) EXPECT_EQ(reader.ReadUE(), value);
  for (int32_t value : signedValues) EXPECT_EQ(reader.ReadSE(), value);
  EXPECT_EQ(reader.BitsLeft(), 1);
  EXPECT_FALSE(reader.Failed());
}

// A field that does not fit writes nothing; bytes go at the next byte boundary.
TEST(BitWriterTest, StopsAtTheEndAndPutsBytesAtTheNextBoundary) {
  BYTE buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  BitWriter writer(buffer, sizeof buffer);
  EXPECT_TRUE(writer.PutBits(3, 0b101));
  // Twelve bits are now used. The low half of the second byte must come out as 0 despite the 0xFF
  // there before, and PutBytes goes on at bit 16.
  EXPECT_TRUE(writer.PutBits(9, 0x1F0));
  EXPECT_EQ(buffer[0], 0xBF);
  const BYTE two[2] = {0x12, 0x34};
  EXPECT_TRUE(writer.PutBytes(two, 2));
  EXPECT_EQ(writer.BitPosition(), 32u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xBF, 0x00, 0x12, 0x34}));
  EXPECT_FALSE(writer.Failed());
  EXPECT_FALSE(writer.PutBit(1));
  EXPECT_FALSE(writer.PutBytes(two, 1));
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.BitPosition(), 32u);

  // A null buffer has no room whatever size is given, yet a field of no bits still succeeds.
  BitWriter none(nullptr, 16);
  EXPECT_FALSE(none.PutBits(1, 1));
  EXPECT_TRUE(none.PutBits(0, 0));
}

TEST(NalEscapeTest, EscapesStartCodeEmulationAndRespectsCapacity) {
  const Bytes rbsp = {0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
  // A 03 goes in after two zeros when the next byte is 3 or less: before the 01 and before the
  // third of the four zeros, but not before the 04. Ten bytes become twelve.
  const Bytes escaped = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0x00};
  Bytes out(NalEscapedSizeLimit(rbsp.size()));
  const int64_t written = NalEscape(rbsp.data(), rbsp.size(), out.data(), out.size());
  ASSERT_EQ(written, static_cast<int64_t>(escaped.size()));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + written), escaped);
  // With room for 11 of the 12 bytes the result is -1, not a shortened unit.
  EXPECT_EQ(NalEscape(rbsp.data(), rbsp.size(), out.data(), escaped.size() - 1), -1);

  RbspReader reader(escaped.data(), static_cast<int>(escaped.size()));
  for (BYTE expected : rbsp) EXPECT_EQ(reader.ReadBits(8), expected);
  EXPECT_FALSE(reader.Failed());
}

}  // namespace
