// Video sample entries: plain entries and the XDCAM HD422 and IMX D-10 entries.
#include <gtest/gtest.h>

#include "core/plugins/isowriter/box/mp4_sample_entry.h"
#include "tests/core/plugins/isowriter/box/entry_bytes.h"

namespace {

using namespace entrytest;

// The writer and the track live for the whole test, so a field set on track.desc before Entry,
// such as interlaced, bitrate or sps, stays in force for each later call until the test changes
// it.
struct VideoEntryTest : ::testing::Test {
  // Overwrites the mode, code, size and rate and leaves the rest of the description alone. The
  // default rate 25/1 is 25 fps.
  Bytes Entry(uint32_t fourcc, uint32_t muxMode, uint32_t width, uint32_t height, uint32_t rateNum = 25,
              uint32_t rateBase = 1) {
    MP4Writer_SetMuxMode(&writer, muxMode);
    track.trackId = 1;
    track.desc.kind = MP4TRACK_VIDEO;
    track.desc.fourcc = fourcc;
    track.desc.width = width;
    track.desc.height = height;
    track.desc.frameRateNum = rateNum;
    track.desc.frameRateBase = rateBase;
    return Take(MP4Writer_VideoEntry(&writer, &track));
  }
  MP4Writer writer;
  MP4Track track;
};

TEST_F(VideoEntryTest, H264EntryIsPlainAvc1WithAvcC) {
  track.desc.sps = {0x67, 0x64, 0x00, 0x28};
  track.desc.pps = {0x68, 0xEE};
  const Bytes entry = Entry(MP4_FOURCC('h', '2', '6', '4'), MP4MUXTYPE_MP4, 1280, 720);
  // 86 bytes are the 8-byte box header and 78 bytes of fixed video fields. The avcC box adds 25: 8
  // of header, 6 up to the SPS count, 2 + 4 for the SPS, 1 for the PPS count and 2 + 2 for the
  // PPS.
  Bytes expected = {0, 0, 0, 86 + 25, 'a', 'v', 'c', '1', 0, 0, 0, 0, 0, 0, 0, 1};
  expected.resize(expected.size() + 16);  // version, revision, vendor, qualities
  // 0x0500 x 0x02D0 is 1280 x 720, then 72 dpi twice as 16.16 fixed point, a zero data size and
  // one frame per sample.
  const Bytes fields = {0x05, 0x00, 0x02, 0xD0, 0, 0x48, 0, 0, 0, 0x48, 0, 0, 0, 0, 0, 0, 0, 1};
  expected.insert(expected.end(), fields.begin(), fields.end());
  expected.resize(expected.size() + 32);  // no compressor name
  // Depth 24 and colour table -1 (none) close the fixed fields. In avcC the bytes after the
  // version repeat bytes 1 to 3 of the SPS; 0xFF says that NAL lengths take four bytes, and the
  // low bits of 0xE1 count one SPS.
  const Bytes tail = {0, 24, 0xFF, 0xFF, 0, 0, 0, 25, 'a', 'v', 'c', 'C', 1, 0x64, 0x00, 0x28, 0xFF, 0xE1,
                      0, 4, 0x67, 0x64, 0x00, 0x28, 1, 0, 2, 0x68, 0xEE};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(entry, expected);
}

// One code can yield different entry types: mpgv is stored as mp4v in MP4 and MOV mode and keeps
// its own type only in MPEG2_MOV mode.
TEST_F(VideoEntryTest, EntryTypeAndConfigurationByCodeAndMode) {
  const struct {
    uint32_t fourcc;
    uint32_t muxMode;
    const char* type;
    const char* config;  // nullptr: none
  } cases[] = {
      {MP4_FOURCC('m', 'p', '4', 'v'), MP4MUXTYPE_MP4, "mp4v", "esds"},
      {MP4_FOURCC('M', 'J', 'P', 'G'), MP4MUXTYPE_MOV, "mjpa", nullptr},
      {MP4_FOURCC('m', 'p', 'g', 'v'), MP4MUXTYPE_MP4, "mp4v", "esds"},
      {MP4_FOURCC('m', 'p', 'g', 'v'), MP4MUXTYPE_MOV, "mp4v", "esds"},
      {MP4_FOURCC('m', 'p', 'g', 'v'), MP4MUXTYPE_MPEG2_MOV, "mpgv", "esds"},
      {MP4_FOURCC('m', '4', 's', '2'), MP4MUXTYPE_MP4, "m4s2", nullptr},
  };
  for (const auto& c : cases) {
    const Bytes entry = Entry(c.fourcc, c.muxMode, 720, 576);
    EXPECT_EQ(Text(entry, 4, 4), c.type) << c.type;
    if (c.config == nullptr) {
      EXPECT_EQ(entry.size(), 86u) << c.type;
      continue;
    }
    // The configuration box starts at 86 with its size, so its type lies at 90 to 93.
    ASSERT_GT(entry.size(), 94u) << c.type;
    EXPECT_EQ(Text(entry, 90, 4), c.config) << c.type;
    if (c.fourcc == MP4_FOURCC('m', 'p', 'g', 'v')) {
      // Byte 19 of esds is the object type: 12 bytes of header, version and flags, 5 of the ES
      // descriptor's start, then the tag and length of the decoder configuration. 0x60 belongs to
      // MPEG-2 video.
      EXPECT_EQ(entry[86 + 19], 0x60) << c.muxMode;
    }
  }
}

// Rate and scan type together pick the entry: 25 fps interlaced is xd5c, but progressive it is
// xd5e without a name. 30/1 progressive gets the same entry as 25 fps interlaced. The NTSC names
// stop at "(50 MB" because the 32-byte name field holds a length byte and 31 characters.
TEST_F(VideoEntryTest, XdcamEntriesByFrameRate) {
  const struct {
    uint32_t rateNum;
    uint32_t rateBase;
    uint32_t interlaced;
    const char* type;
    const char* name;  // nullptr: a plain entry
  } cases[] = {
      {25, 1, 1, "xd5c", "XDCAM HD422 1080i50 (50 MBit/s)"},
      {25, 1, 0, "xd5e", nullptr},
      {50, 1, 0, "xdh2", "XDCAM HD422 1080p50 (50 MBit/s)"},
      {2398, 100, 1, "xd5d", "XDCAM HD422 1080i24 NTSC (50 MB"},
      {2997, 100, 1, "xd5b", "XDCAM HD422 1080i60 NTSC (50 MB"},
      {5994, 100, 0, "xdh2", "XDCAM HD422 1080p60 NTSC (50 MB"},
      {30, 1, 0, "xd5c", "XDCAM HD422 1080i50 (50 MBit/s)"},
  };
  for (const auto& c : cases) {
    track.desc.interlaced = c.interlaced;
    const Bytes entry = Entry(MP4_FOURCC('m', 'p', 'g', 'v'), MP4MUXTYPE_XDCAM, 1920, 1080, c.rateNum, c.rateBase);
    EXPECT_EQ(Text(entry, 4, 4), c.type) << c.type;
    if (c.name == nullptr) {
      EXPECT_EQ(entry.size(), 86u);
      EXPECT_EQ(Be16(entry, 16), 0u);
      continue;
    }
    // Version 1, vendor appl and both qualities 0x200 mark a named entry; the plain one above has
    // version 0.
    EXPECT_EQ(Slice(entry, 16, 16), (Bytes{0, 1, 0, 0, 'a', 'p', 'p', 'l', 0, 0, 2, 0, 0, 0, 2, 0})) << c.type;
    EXPECT_EQ(entry[50], 31) << c.type;
    EXPECT_EQ(Text(entry, 51, 31), c.name) << c.type;
  }
}

TEST_F(VideoEntryTest, XdcamEntryEndsWithApertureAspectColourAndFields) {
  track.desc.interlaced = 1;
  const Bytes entry = Entry(MP4_FOURCC('m', 'p', 'g', 'v'), MP4MUXTYPE_XDCAM, 1920, 1080);
  // The boxes take 40 + 16 + 18 + 10 bytes and four zero bytes end the list. Comparing up to the
  // end of the entry fixes their order and rules out anything after them.
  const Bytes expected = {
      0, 0, 0, 40, 'c', 'l', 'a', 'p', 0, 0, 0x07, 0x60, 0, 0, 0, 1, 0, 0, 0x04, 0x26, 0, 0, 0, 1,
      0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1,                    // 1888/1, 1062/1, 0/1, 0/1
      0, 0, 0, 16, 'p', 'a', 's', 'p', 0, 0, 0, 1, 0, 0, 0, 1,           // square pixels
      0, 0, 0, 18, 'c', 'o', 'l', 'r', 'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1,
      0, 0, 0, 10, 'f', 'i', 'e', 'l', 2, 9, 0, 0, 0, 0};
  EXPECT_EQ(Slice(entry, 86, entry.size() - 86), expected);
}

// The digit in the type follows the bit rate and the last letter the line standard, p for 625/50
// and n for 525/60. A bit rate of 0 counts as 50 Mb/s. The coded 608 and 512 lines are shown as
// 576 and 486, while 480 stays as it is.
TEST_F(VideoEntryTest, ImxEntriesByBitRateAndLineCount) {
  const struct {
    uint32_t bitrate;
    uint32_t height;
    uint32_t rateNum;
    uint32_t rateBase;
    const char* type;
    uint16_t shownHeight;
    const char* name;
  } cases[] = {
      {50000000, 608, 25, 1, "mx5p", 576, "MPEG IMX 625/50 (50 Mb/s)"},
      {0, 608, 25, 1, "mx5p", 576, "MPEG IMX 625/50 (50 Mb/s)"},
      {40000000, 608, 25, 1, "mx4p", 576, "MPEG IMX 625/50 (40 Mb/s)"},
      {30000000, 512, 2997, 100, "mx3n", 486, "MPEG IMX 525/60 (30 Mb/s)"},
      {30000000, 480, 2997, 100, "mx3n", 480, "MPEG IMX 525/60 (30 Mb/s)"},
  };
  for (const auto& c : cases) {
    track.desc.bitrate = c.bitrate;
    const Bytes entry = Entry(MP4_FOURCC('m', 'p', 'g', 'v'), MP4MUXTYPE_IMX, 720, c.height, c.rateNum, c.rateBase);
    EXPECT_EQ(Text(entry, 4, 4), c.type) << c.type;
    ASSERT_EQ(entry.size(), 86u) << c.type;
    EXPECT_EQ(Slice(entry, 16, 16), (Bytes{0, 1, 0, 0, 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 0, 4, 0})) << c.type;
    EXPECT_EQ(Be16(entry, 34), c.shownHeight) << c.type;
    EXPECT_EQ(entry[50], 25) << c.type;
    EXPECT_EQ(Text(entry, 51, 25), c.name) << c.type;
    // The name takes bytes 51 to 75 after its length byte, so six zero bytes fill the field up to
    // 32.
    EXPECT_EQ(Slice(entry, 76, 6), Bytes(6, 0)) << c.type;
  }
}

}  // namespace
