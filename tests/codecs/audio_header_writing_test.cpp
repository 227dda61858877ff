// Writing MPEG audio and ADTS headers: what is written reads back field by
// field, and the table lookups find exactly the standard's entries.
#include <gtest/gtest.h>

#include "codecs/adts_header.h"
#include "codecs/bit_writer.h"
#include "codecs/mpeg_audio_header.h"

namespace {

// Sync is not set here, so the 11 one bits expected on reading must come from the header's default
// or from the writer. The last two checks decode the indices that were read: under MPEG-2 Layer I,
// bitrate index 9 is 144 kbps and sampling index 1 is 24000 Hz.
TEST(MpegAudioHeaderWritingTest, WrittenHeaderReadsBack) {
  MpegAudioHeader header;
  header.version = kMpegVersion2;
  header.layer = kMpegLayer1;
  header.protection = 1;
  header.bitrate_index = 9;
  header.sampling_frequency_index = 1;
  header.padding = 1;
  header.channel_mode = 3;
  header.original = 1;
  header.emphasis = 2;
  BYTE bytes[4];
  BitWriter out(bytes, sizeof bytes);
  ASSERT_TRUE(WriteMpegAudioHeader(header, &out));
  const MpegAudioHeader read = ReadMpegAudioHeader(bytes);
  EXPECT_EQ(read.sync, 0x7FF);
  EXPECT_EQ(read.version, header.version);
  EXPECT_EQ(read.layer, header.layer);
  EXPECT_EQ(read.bitrate_index, 9);
  EXPECT_EQ(read.sampling_frequency_index, 1);
  EXPECT_EQ(read.padding, 1);
  EXPECT_EQ(read.channel_mode, 3);
  EXPECT_EQ(read.original, 1);
  EXPECT_EQ(read.emphasis, 2);
  EXPECT_EQ(MpegAudioBitrateKbps(read), 144);
  EXPECT_EQ(MpegAudioSampleRate(read), 24000);
}

TEST(MpegAudioHeaderWritingTest, NoRoomWritesNothing) {
  // One byte short of the 32-bit header: the writer has room for 24 bits, and the failure must
  // reach the caller as false.
  BYTE bytes[3];
  BitWriter out(bytes, sizeof bytes);
  EXPECT_FALSE(WriteMpegAudioHeader(MpegAudioHeader{}, &out));
}

TEST(MpegAudioHeaderWritingTest, LookupsFindOnlyTheTablesEntries) {
  struct Case {
    int version, layer, kbps, index;
  };
  // The same rate can be valid in one layer and absent from another: 384 kbps is entry 14 of
  // MPEG-1 Layer II but is missing from Layer III, and 40 is in Layer III but not in Layer II. A
  // rate of 0 must give -1, not the free-format index 0.
  for (const Case& c : {Case{kMpegVersion1, kMpegLayer1, 448, 14}, Case{kMpegVersion1, kMpegLayer2, 384, 14},
                        Case{kMpegVersion1, kMpegLayer3, 320, 14}, Case{kMpegVersion1, kMpegLayer3, 384, -1},
                        Case{kMpegVersion1, kMpegLayer2, 40, -1}, Case{kMpegVersion2, kMpegLayer2, 8, 1},
                        Case{kMpegVersion2, kMpegLayer1, 144, 9}, Case{kMpegVersion1, kMpegLayer2, 0, -1},
                        Case{kMpegVersion1, kMpegLayerReserved, 128, -1}}) {
    EXPECT_EQ(MpegAudioBitrateIndex(c.version, c.layer, c.kbps), c.index)
        << c.version << " " << c.layer << " " << c.kbps;
  }
  EXPECT_EQ(MpegAudioSampleRateIndex(kMpegVersion1, 44100), 0);
  EXPECT_EQ(MpegAudioSampleRateIndex(kMpegVersion1, 32000), 2);
  EXPECT_EQ(MpegAudioSampleRateIndex(kMpegVersion2, 24000), 1);
  // 22050 Hz is an MPEG-2 rate, so the lookup must not find it under MPEG-1.
  EXPECT_EQ(MpegAudioSampleRateIndex(kMpegVersion1, 22050), -1);
  EXPECT_EQ(MpegAudioSampleRateIndex(kMpegVersionReserved, 44100), -1);
}

TEST(AdtsHeaderWritingTest, WrittenHeaderReadsBack) {
  AdtsHeader header;
  header.profile = 1;
  header.sampling_frequency_index = 4;
  header.channel_configuration = 2;
  // This length needs all 13 bits of its field, which ADTS spreads over three bytes as 11,
  // 01010111 and 100, so a wrong shift in any part changes the value read back.
  header.aac_frame_length = 0x1ABC;
  header.adts_buffer_fullness = 0x7FF;
  BYTE bytes[kAdtsHeaderSize];
  WriteAdtsHeader(header, bytes);
  ASSERT_TRUE(IsAdtsSync(bytes));
  const AdtsHeader read = ReadAdtsHeader(bytes);
  // The test leaves protection_absent and the raw block count unset; they must still read back as
  // 1 (no CRC) and 0.
  EXPECT_EQ(read.protection_absent, 1);
  EXPECT_EQ(read.profile, 1);
  EXPECT_EQ(read.sampling_frequency_index, 4);
  EXPECT_EQ(read.channel_configuration, 2);
  EXPECT_EQ(read.aac_frame_length, 0x1ABC);
  EXPECT_EQ(read.adts_buffer_fullness, 0x7FF);
  EXPECT_EQ(read.number_of_raw_data_blocks_in_frame, 0);
  EXPECT_EQ(AdtsSampleRateIndex(44100), 4);
  EXPECT_EQ(AdtsSampleRateIndex(7350), 12);
  // The lookup wants the exact rate: 44000 is close to 44100 but gives -1, not the nearest index.
  EXPECT_EQ(AdtsSampleRateIndex(44000), -1);
}

}  // namespace
