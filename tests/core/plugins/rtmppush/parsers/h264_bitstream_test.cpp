/*
 * Pins down the bit reader and bit writer that H.264 header code builds on. The reader tests use
 * hand-made bytes with known values, covering bit order, Exp-Golomb codes, emulation prevention
 * and the end of the payload. The writer tests read the written codes back through the reader,
 * then check escaping and the capacity limit. In both classes an error is kept as a state, asked
 * for with Failed() after the calls.
 */
#include "core/plugins/rtmppush/parsers/h264_bitstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/plugins/rtmppush/parsers/h264_bit_writer.h"

namespace {

TEST(H264BitstreamTest, ReadsBitsMostSignificantFirst) {
  const BYTE data[] = {0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x80};
  H264Bitstream bits(data, sizeof(data));
  EXPECT_EQ(bits.ReadBit(), 1u);
  // 0xA5 is 1 010 0101: after the first bit come 010, then 0101 joined with 0x0F to give 0x50F.
  // Reads may cross byte borders.
  EXPECT_EQ(bits.ReadBits(3), 0x2u);
  EXPECT_EQ(bits.ReadBits(12), 0x50Fu);
  EXPECT_EQ(bits.ReadBits(32), 0xF0123456u);
  EXPECT_EQ(bits.ReadBits(16), 0x789Au);
  EXPECT_EQ(bits.BitsLeft(), 1);  // the stop bit
  EXPECT_FALSE(bits.Failed());
}

// codeNum 0..8 as Exp-Golomb: 1, 010, 011, 00100, ... and se(v) 0, 1, -1, 2, -2, ...
TEST(H264BitstreamTest, ReadsExpGolombCodes) {
  // Cut into codes, the bits are 1, 010, 011, 00100, 00101, 00110, 00111, 0001000 and 0001001. As
  // signed values, the last two, 7 and 8, become 4 and -4.
  const BYTE data[] = {0b10100110, 0b01000010, 0b10011000, 0b11100010, 0b00000100, 0b10000000};
  H264Bitstream ue(data, sizeof(data));
  for (uint32_t expected = 0; expected < 9; ++expected) EXPECT_EQ(ue.ReadUE(), expected);
  H264Bitstream se(data, sizeof(data));
  const int32_t signedValues[] = {0, 1, -1, 2, -2, 3, -3, 4, -4};
  for (int32_t expected : signedValues) EXPECT_EQ(se.ReadSE(), expected);
  EXPECT_FALSE(se.Failed());
}

TEST(H264BitstreamTest, SkipsEmulationPreventionBytes) {
  const BYTE data[] = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x03, 0x80};
  H264Bitstream bits(data, sizeof(data));
  // Ten bytes less the two 0x03 escapes leave eight, and the last one, 0x80, counts only up to its
  // stop bit.
  EXPECT_EQ(bits.BitsLeft(), 7 * 8 + 1);
  EXPECT_EQ(bits.ReadBits(24), 0x000001u);
  EXPECT_EQ(bits.ReadBits(24), 0x000000u);
  EXPECT_EQ(bits.ReadBits(8), 0x03u);  // not preceded by two zeros: data
  EXPECT_EQ(bits.ReadBits(1), 1u);
  EXPECT_FALSE(bits.Failed());
}

// A read beyond the payload yields zeros and marks the reader; an overlong
// Exp-Golomb code (33 leading zeros) is refused.
TEST(H264BitstreamTest, NeverReadsPastThePayload) {
  // The third byte is a sentinel: a read past the end would return 0xEE instead of 0.
  const std::vector<BYTE> storage = {0xFF, 0xFF, 0xEE};  // only the first 2 belong to the payload
  H264Bitstream bits(storage.data(), 2);
  EXPECT_EQ(bits.ReadBits(16), 0xFFFFu);
  EXPECT_FALSE(bits.Failed());
  EXPECT_EQ(bits.ReadBits(8), 0u);
  EXPECT_TRUE(bits.Failed());

  // Forty zero bits come before the first 1, so the code is too long and UINT32_MAX is returned.
  const BYTE zeros[] = {0, 0, 0, 0, 0, 0x80};
  H264Bitstream golomb(zeros, sizeof(zeros));
  EXPECT_EQ(golomb.ReadUE(), UINT32_MAX);
  EXPECT_TRUE(golomb.Failed());

  H264Bitstream empty(nullptr, 0);
  EXPECT_EQ(empty.ReadGolombCode(), 0u);
  EXPECT_TRUE(empty.Failed());
  EXPECT_EQ(empty.BitsLeft(), 0);
}

TEST(H264BitWriterTest, WritesCodesTheReaderReadsBack) {
  // UINT32_MAX - 1 is the largest value that fits, with 31 leading zeros and 32 further bits. The
  // signed list ends at INT32_MIN + 1 for the same reason, since it maps to that very code.
  const uint32_t unsignedValues[] = {0, 1, 2, 7, 254, 65535, 1u << 20, UINT32_MAX - 1};
  const int32_t signedValues[] = {0, 1, -1, 26, -26, 100000, -100000, INT32_MAX, INT32_MIN + 1};
  std::vector<BYTE> out(256);
  H264BitWriter writer(out.data(), static_cast<int>(out.size()));
  for (uint32_t value : unsignedValues) writer.WriteUE(value);
  for (int32_t value : signedValues) writer.WriteSE(value);
  // The stop bit marks the end of the payload for the reader; without it, BitsLeft would count
  // from the last 1 bit of the codes.
  writer.WriteBit(1);
  writer.AlignWith(0);
  ASSERT_FALSE(writer.Failed());
  H264Bitstream reader(out.data(), writer.BytesWritten());
  for (uint32_t value : unsignedValues) EXPECT_EQ(reader.ReadUE(), value);
  for (int32_t value : signedValues) EXPECT_EQ(reader.ReadSE(), value);
  EXPECT_EQ(reader.BitsLeft(), 1);
  EXPECT_FALSE(reader.Failed());
}

TEST(H264BitWriterTest, EscapesStartCodeEmulationAndRespectsCapacity) {
  std::vector<BYTE> out(8);
  H264BitWriter writer(out.data(), static_cast<int>(out.size()));
  // 00 00 01 needs an escape and takes four bytes; 00 00 04 needs none and takes three, because
  // only values up to 3 are escaped after two zeros.
  writer.WriteBits(0x000001, 24);
  writer.WriteBits(0x000004, 24);
  ASSERT_FALSE(writer.Failed());
  ASSERT_EQ(writer.BytesWritten(), 7);
  EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 7),
            (std::vector<BYTE>{0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x04}));
  writer.WriteBits(0xFFFF, 16);  // one byte of room left
  EXPECT_TRUE(writer.Failed());
  EXPECT_LE(writer.BytesWritten(), 8);
}

}  // namespace
