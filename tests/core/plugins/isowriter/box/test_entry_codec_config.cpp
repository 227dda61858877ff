// Codec configuration boxes: avcC, esds, damr.
#include <gtest/gtest.h>

#include "core/plugins/isowriter/box/mp4_codec_config.h"
#include "tests/core/plugins/isowriter/box/entry_bytes.h"

namespace {

using namespace entrytest;

// The low five bits of the first byte give the unit type: 0x67 is 7 (SPS), 0x68 is 8 (PPS) and
// 0x06 is 6 (SEI). The three bytes after the SPS's first are its profile, compatibility flags and
// level, which avcC repeats.
const Bytes kSps = {0x67, 0x4D, 0x40, 0x1E, 0x9A};
const Bytes kPps = {0x68, 0xEE, 0x3C, 0x80};
const Bytes kSei = {0x06, 0x05, 0x02, 0xAA, 0xBB};

// Each unit gets a two-byte big-endian length, so kSps becomes 0, 5, 0x67 and so on. A unit must
// stay below 65536 bytes.
Bytes LengthPrefixed(std::initializer_list<Bytes> units) {
  Bytes all;
  for (const Bytes& unit : units) {
    all.push_back(static_cast<uint8_t>(unit.size() >> 8));
    all.push_back(static_cast<uint8_t>(unit.size()));
    all.insert(all.end(), unit.begin(), unit.end());
  }
  return all;
}

TEST(AvcC, CodecPrivateSpsSeiPpsGiveThatSpsAndPps) {
  MP4Track track;
  track.desc.fourcc = MP4_FOURCC('h', '2', '6', '4');
  track.desc.sps = {0x67, 0x42, 0x00, 0x0A};  // from the first unit; the private data wins
  track.desc.extra = LengthPrefixed({kSps, kSei, kPps});
  // The SEI is left out. 0xFF holds six reserved ones and the NAL length size less one (3, so 4
  // bytes), and 0xE1 three reserved ones and an SPS count of 1.
  const Bytes expected = {0, 0, 0, 28, 'a', 'v', 'c', 'C', 1, 0x4D, 0x40, 0x1E, 0xFF, 0xE1, 0, 5,
                          0x67, 0x4D, 0x40, 0x1E, 0x9A, 1, 0, 4, 0x68, 0xEE, 0x3C, 0x80};
  EXPECT_EQ(Take(MP4Writer_AvcC(&track)), expected);
}

TEST(AvcC, DamagedPrivateDataEndsTheListAndKeepsWhatWasFound) {
  const struct {
    const char* name;
    Bytes extra;
    Bytes sps;
    Bytes pps;
  } cases[] = {
      // A length past the end is cut to what remains.
      {"long length", Bytes{0, 9, 0x67, 0x64, 0x00, 0x28}, {0x67, 0x64, 0x00, 0x28}, {}},
      // A zero length ends the list before the PPS.
      {"zero length", [] {
         Bytes b = LengthPrefixed({kSps});
         // The first two zeros are the length that stops the walk. The 0, 4 entry behind them
         // would be taken as a PPS if reading went on.
         b.insert(b.end(), {0, 0, 0, 4, 0x68, 1, 2, 3});
         return b;
       }(), kSps, {}},
      // Start-code data is not a list: the first unit's SPS stays.
      {"annex b", Bytes{0, 0, 0, 1, 0x67, 0x4D}, {0x67, 0x42, 0x00, 0x0A}, {}},
  };
  for (const auto& c : cases) {
    MP4Track track;
    track.desc.sps = {0x67, 0x42, 0x00, 0x0A};
    track.desc.extra = c.extra;
    // Building the box also stores the parameter sets it found in the track, so the track is
    // checked after this call and must be a fresh one for each case.
    const Bytes avcC = Take(MP4Writer_AvcC(&track));
    EXPECT_EQ(track.desc.sps, c.sps) << c.name;
    EXPECT_EQ(track.desc.pps, c.pps) << c.name;
    EXPECT_EQ(avcC[9], c.sps[1]) << c.name;  // profile from the SPS
    // With no PPS the box must end in a zero count.
    EXPECT_EQ(avcC.back(), c.pps.empty() ? 0 : c.pps.back()) << c.name;
  }
}

TEST(AvcC, ListsEveryParameterSetAndTheHighProfileChromaFormatAndBitDepths) {
  // x264's SPS for High 4:2:2 at 10 bits (profile 122), as it escapes it.
  const Bytes sps = {0x67, 0x7A, 0x00, 0x0A, 0xB6, 0xCD, 0x94, 0x42, 0x6C, 0x04, 0x40, 0x00,
                     0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x0C, 0x83, 0xC4, 0x89, 0x65, 0x80};
  const Bytes secondPps = {0x68, 0x4E, 0xE3, 0xCB};
  MP4Track track;
  track.desc.sps = sps;
  track.desc.avcProfile = 122;
  track.desc.pps = kPps;
  track.desc.extraPps = {secondPps};
  const Bytes avcC = Take(MP4Writer_AvcC(&track));
  Bytes expected = {1, 122, 0x00, 0x0A, 0xFF, 0xE1, 0, static_cast<uint8_t>(sps.size())};
  expected.insert(expected.end(), sps.begin(), sps.end());
  expected.insert(expected.end(), {2, 0, 4});
  expected.insert(expected.end(), kPps.begin(), kPps.end());
  expected.insert(expected.end(), {0, 4});
  expected.insert(expected.end(), secondPps.begin(), secondPps.end());
  // After the level byte the SPS goes on with 0xB6 0xCD, in bits 1 011 011 011...: ID 0, chroma
  // format 2, then 2 and 2 for the bit depths less 8. Under the reserved ones these become 0xFE
  // and 0xFA. The SPS itself is copied with its escape bytes in place.
  expected.insert(expected.end(), {0xFE, 0xFA, 0xFA, 0});  // 4:2:2, 10-bit luma and chroma, no extensions
  EXPECT_EQ(Slice(avcC, 8, avcC.size() - 8), expected);
}

TEST(AvcC, WithoutParameterSetsTheCountsAreZero) {
  MP4Track track;
  // 0xE0 is the three reserved ones with an SPS count of 0, and the last byte is the PPS count.
  // Profile, compatibility and level stay 0 as there is no SPS to take them from.
  EXPECT_EQ(Take(MP4Writer_AvcC(&track)), (Bytes{0, 0, 0, 15, 'a', 'v', 'c', 'C', 1, 0, 0, 0, 0xFF, 0xE0, 0}));
}

// An AAC track of two frames of 1024 samples (durations in time-scale units).
struct EsdsTest : ::testing::Test {
  // The two samples hold 300 and 500 bytes. At 48000 Hz each lasts 1024 / 48000 s, about 21333
  // microseconds.
  EsdsTest() {
    track.trackId = 2;
    track.desc.kind = MP4TRACK_AUDIO;
    track.desc.fourcc = MP4_FOURCC('m', 'p', '4', 'a');
    track.desc.sampleRate = 48000;
    track.desc.channels = 2;
    track.desc.extra = {0x11, 0x90};
    entries[0] = {0, 0, 1024, 300, 0, -1, 0, 0};
    entries[1] = {300, 21333, 1024, 500, 0, -1, 0, 21333};
    track.entries = entries;
    track.entryCount = 2;
  }
  // The entries array belongs to the fixture, not to the track, so the track's pointer to it is
  // cleared before the members are destroyed.
  ~EsdsTest() override { track.entries = nullptr; }
  MP4Writer writer;
  MP4Track track;
  MP4Entry entries[2];
};

TEST_F(EsdsTest, AacDescriptorCarriesObjectTypeRatesAndDecoderInfo) {
  // The peak comes from the larger sample: 500 * 8 * 48000 / 1024 = 187500. The average takes
  // both: 800 * 8 * 48000 / 2048 = 150000. Lengths nest: 13 + 4 = 17 for the decoder
  // configuration, 3 + 19 + 3 = 25 for the ES descriptor.
  const Bytes expected = {0,    0,    0,    39,   'e',  's',  'd',  's',  0, 0, 0, 0,  // full box
                          0x03, 25,   0x00, 0x02, 0x1F,                                // ES descriptor
                          0x04, 17,   0x40, 0x15, 0,    0,    0,                       // decoder configuration
                          0x00, 0x02, 0xDC, 0x6C,                                      // peak 187500 bit/s
                          0x00, 0x02, 0x49, 0xF0,                                      // average 150000 bit/s
                          0x05, 2,    0x11, 0x90,                                      // decoder-specific info
                          0x06, 1,    2};                                              // SL configuration
  EXPECT_EQ(Take(MP4Writer_Esds(&writer, &track)), expected);
}

TEST_F(EsdsTest, ObjectAndStreamTypesFollowTheTrackCode) {
  // The same MPEG audio code gives 0x6B (MPEG-1) at 32000 Hz and 0x69 (MPEG-2) at 24000 Hz, so the
  // object type depends on the rate too. The stream type byte is the type shifted left by two plus
  // a reserved one: video 4 gives 0x11, audio 5 gives 0x15.
  const struct {
    uint32_t fourcc;
    MP4TrackKind kind;
    uint32_t sampleRate;
    uint8_t objectType;
    uint8_t streamType;
  } cases[] = {
      {MP4_FOURCC('m', 'p', '4', 'v'), MP4TRACK_VIDEO, 0, 0x20, 0x11},
      {MP4_FOURCC('m', 'p', 'g', 'v'), MP4TRACK_VIDEO, 0, 0x60, 0x11},
      {MP4_FOURCC('m', 'p', 'g', 'a'), MP4TRACK_AUDIO, 32000, 0x6B, 0x15},
      {MP4_FOURCC('m', 'p', 'g', 'a'), MP4TRACK_AUDIO, 24000, 0x69, 0x15},
      {MP4_FOURCC('s', 'a', 'm', 'r'), MP4TRACK_AUDIO, 8000, 0x00, 0x15},
  };
  for (const auto& c : cases) {
    track.desc.fourcc = c.fourcc;
    track.desc.kind = c.kind;
    track.desc.sampleRate = c.sampleRate;
    track.desc.extra.clear();
    const Bytes esds = Take(MP4Writer_Esds(&writer, &track));
    // The full 39 bytes less the four of the decoder info, whose tag and length go as well.
    ASSERT_EQ(esds.size(), 35u);  // no decoder-specific info
    EXPECT_EQ(esds[19], c.objectType);
    EXPECT_EQ(esds[20], c.streamType);
  }
}

TEST_F(EsdsTest, LongDecoderInfoUsesWiderDescriptorLengths) {
  track.desc.extra.assign(200, 0x5A);
  const Bytes esds = Take(MP4Writer_Esds(&writer, &track));
  // Decoder info 200 + 3, configuration 13 + 203 = 216 (two length bytes), ES 219 + 6.
  EXPECT_EQ(Slice(esds, 12, 3), (Bytes{0x03, 0x81, 0x61}));
  EXPECT_EQ(Slice(esds, 18, 3), (Bytes{0x04, 0x81, 0x58}));
  EXPECT_EQ(Slice(esds, 34, 3), (Bytes{0x05, 0x81, 0x48}));
  EXPECT_EQ(esds.size(), 12u + 3 + 225);
}

// A rate divides by the duration, so samples without one must give 0 for both the peak (offset 24)
// and the average (offset 28).
TEST_F(EsdsTest, SamplesWithoutDurationGiveNoRates) {
  track.entries[0].duration = 0;
  track.entries[1].duration = 0;
  const Bytes esds = Take(MP4Writer_Esds(&writer, &track));
  EXPECT_EQ(Be32(esds, 24), 0u);
  EXPECT_EQ(Be32(esds, 28), 0u);
}

TEST(Damr, EveryModeOneFramePerSample) {
  // After the vendor code come version 0, the mode set 0x81FF, whose low nine bits cover the eight
  // speech modes and comfort noise, a mode change period of 0 and one frame per sample.
  EXPECT_EQ(Take(MP4Writer_Damr()), (Bytes{0, 0, 0, 17, 'd', 'a', 'm', 'r', 'R', 'E', 'F', 'C', 0, 0x81, 0xFF, 0, 1}));
}

}  // namespace
