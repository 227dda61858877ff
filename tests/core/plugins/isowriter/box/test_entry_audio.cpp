// Audio sample entries: sound descriptions per code and mux mode.
#include <gtest/gtest.h>

#include <bit>

#include "core/plugins/isowriter/box/mp4_sample_entry.h"
#include "tests/core/plugins/isowriter/box/entry_bytes.h"

namespace {

using namespace entrytest;

// Entry overwrites the mux mode and the basic format fields on each call but leaves extra,
// audioIndex and discreteAudio alone. A test therefore sets those before calling it, and they
// carry over to later calls in the same test.
struct AudioEntryTest : ::testing::Test {
  AudioEntryTest() { track.audioIndex = 1; }
  Bytes Entry(uint32_t fourcc, uint32_t rate, uint32_t channels, uint32_t bits, uint32_t muxMode) {
    MP4Writer_SetMuxMode(&writer, muxMode);
    track.trackId = 1;
    track.desc.kind = MP4TRACK_AUDIO;
    track.desc.fourcc = fourcc;
    track.desc.sampleRate = rate;
    track.desc.channels = channels;
    track.desc.bitsPerSample = bits;
    // Bytes of one sample across all channels: 24-bit stereo gives 2 * 24 / 8 = 6. A bit depth of
    // 0, as the AAC in MOV test passes, gives 0.
    track.desc.blockAlign = channels * bits / 8;
    return Take(MP4Writer_AudioEntry(&writer, &track));
  }
  MP4Writer writer;
  MP4Track track;
};

// The fields every sound description starts with, from the entry header on.
Bytes SoundHead(const char* type, uint16_t version, uint16_t channels, uint16_t sampleSize, uint16_t compression,
                uint32_t rate) {
  // The result is 36 bytes long, with a zero placeholder where the entry's size goes. The rate is
  // 16.16 fixed point with a zero fraction, so its whole part has 16 bits and a rate above 65535
  // can't be expressed.
  return {0, 0, 0, 0, static_cast<uint8_t>(type[0]), static_cast<uint8_t>(type[1]), static_cast<uint8_t>(type[2]),
          static_cast<uint8_t>(type[3]), 0, 0, 0, 0, 0, 0, 0, 1, 0, static_cast<uint8_t>(version), 0, 0, 0, 0, 0, 0,
          static_cast<uint8_t>(channels >> 8), static_cast<uint8_t>(channels), static_cast<uint8_t>(sampleSize >> 8),
          static_cast<uint8_t>(sampleSize), static_cast<uint8_t>(compression >> 8), static_cast<uint8_t>(compression),
          0, 0, static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate), 0, 0};
}

bool StartsWith(const Bytes& entry, const Bytes& head) {
  // The first four bytes, the size, are skipped because they depend on what follows the head. The
  // length test comes first so that the comparison can't read past a short entry.
  return entry.size() >= head.size() && std::equal(head.begin() + 4, head.end(), entry.begin() + 4);
}

TEST_F(AudioEntryTest, AacInMp4IsVersion0WithEsds) {
  track.desc.extra = {0x11, 0x90};
  const Bytes entry = Entry(MP4_FOURCC('m', 'p', '4', 'a'), 48000, 2, 16, MP4MUXTYPE_MP4);
  EXPECT_TRUE(StartsWith(entry, SoundHead("mp4a", 0, 2, 16, 0xFFFE, 48000)));
  EXPECT_EQ(Be32(entry, 0), entry.size());
  const size_t esds = FindBox(entry, "esds");
  ASSERT_EQ(esds, 36u);
  // Bytes 12 to 16 are the ES descriptor's tag, length, ID and flags, and 17 and 18 the decoder
  // configuration's tag and length, which puts the object type at 19. This holds while both
  // lengths fit in one byte.
  EXPECT_EQ(entry[esds + 19], 0x40);  // object type AAC
  EXPECT_EQ(entry[esds + 20], 0x15);  // audio stream
}

TEST_F(AudioEntryTest, AacInMovIsVersion1WithWave) {
  // The bit depth is passed as 0, yet the sample size field must read 16.
  const Bytes entry = Entry(MP4_FOURCC('m', 'p', '4', 'a'), 44100, 2, 0, MP4MUXTYPE_MOV);
  EXPECT_TRUE(StartsWith(entry, SoundHead("mp4a", 1, 2, 16, 0xFFFE, 44100)));
  // The four version 1 words, 16 bytes, follow the 36-byte head, which is why the wave box starts
  // at 52.
  EXPECT_EQ(Slice(entry, 36, 16), (Bytes{0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 2, 0, 0, 0, 2}));
  const size_t wave = FindBox(entry, "wave");
  ASSERT_EQ(wave, 52u);
  EXPECT_EQ(Slice(entry, wave + 8, 24),
            (Bytes{0, 0, 0, 12, 'f', 'r', 'm', 'a', 'm', 'p', '4', 'a', 0, 0, 0, 12, 'm', 'p', '4', 'a', 0, 0, 0, 0}));
  // The esds comes after the wave header (8) and the frma and inner mp4a boxes (12 each): 8 + 12 +
  // 12 = 32.
  const size_t esds = wave + 32;
  EXPECT_EQ(Text(entry, esds + 4, 4), "esds");
  // The esds length varies with the decoder info, so the next box is found from the size it
  // states. The 20 bytes compared there are the 12-byte srcq box and the 8-byte terminator, which
  // must end the entry.
  const size_t srcq = esds + Be32(entry, esds);
  EXPECT_EQ(Slice(entry, srcq, 20), (Bytes{0, 0, 0, 12, 's', 'r', 'c', 'q', 0, 0, 0, 0x40, 0, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(srcq + 20, entry.size());
}

TEST_F(AudioEntryTest, PcmEntryTypesAndVersion1Fields) {
  const struct {
    uint32_t bits;
    uint32_t muxMode;
    const char* type;
    uint16_t sampleSize;
    uint32_t bytesPerSample;
    bool wave;
  } cases[] = {
      {8, MP4MUXTYPE_MOV, "raw ", 8, 1, false},  {16, MP4MUXTYPE_MOV, "sowt", 16, 2, false},
      {24, MP4MUXTYPE_MOV, "in24", 16, 3, true}, {32, MP4MUXTYPE_MOV, "in32", 32, 4, true},
      {24, MP4MUXTYPE_XDCAM, "in24", 16, 2, true},
  };
  for (const auto& c : cases) {
    const Bytes entry = Entry(MP4_FOURCC('a', 'r', 'a', 'w'), 48000, 2, c.bits, c.muxMode);
    ASSERT_TRUE(StartsWith(entry, SoundHead(c.type, 1, 2, c.sampleSize, 0xFFFF, 48000))) << c.type;
    // The version 1 words are samples per packet, bytes per packet of one channel, bytes per frame
    // and bytes per sample. For 24-bit stereo they start 1, 3, 6. The last one has its own column
    // because it doesn't always follow the bit depth: 24 bits give 3 in MOV but 2 in XDCAM.
    const uint32_t bytes = c.bits / 8;
    EXPECT_EQ(Be32(entry, 36), 1u) << c.type;
    EXPECT_EQ(Be32(entry, 40), bytes) << c.type;
    EXPECT_EQ(Be32(entry, 44), bytes * 2) << c.type;
    EXPECT_EQ(Be32(entry, 48), c.bytesPerSample) << c.type;
    if (!c.wave) {
      // Without a wave box the entry ends after the 36-byte head and the 16 bytes of version 1
      // fields.
      EXPECT_EQ(entry.size(), 52u) << c.type;
      continue;
    }
    // 8 + 12 (frma) + 10 (enda) + 8 (terminator) = 38. The enda value 1 marks the samples as
    // little-endian, which the in24 and in32 codes don't say by themselves.
    const Bytes wave = {0, 0, 0, 38, 'w', 'a', 'v', 'e', 0, 0, 0, 12, 'f', 'r', 'm', 'a',
                        static_cast<uint8_t>(c.type[0]), static_cast<uint8_t>(c.type[1]),
                        static_cast<uint8_t>(c.type[2]), static_cast<uint8_t>(c.type[3]),
                        0, 0, 0, 10, 'e', 'n', 'd', 'a', 0, 1, 0, 0, 0, 8, 0, 0, 0, 0};
    EXPECT_EQ(Slice(entry, 52, entry.size() - 52), wave) << c.type;
  }
}

TEST_F(AudioEntryTest, DiscreteAudioNamesTheChannelByAudioIndex) {
  writer.discreteAudio = true;
  track.audioIndex = 3;
  const Bytes entry = Entry(MP4_FOURCC('a', 'r', 'a', 'w'), 48000, 1, 16, MP4MUXTYPE_XDCAM);
  const size_t chan = FindBox(entry, "chan");
  ASSERT_EQ(chan, 52u);
  // The layout tag and bitmap are 0 and one channel description follows: 12 + 12 + 20 = 44 bytes.
  // Its label is 0x00010000 plus the audio index less one, so index 3 gives 0x00010002.
  const Bytes expected = {0, 0, 0, 44, 'c', 'h', 'a', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                          0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Slice(entry, chan, entry.size() - chan), expected);
}

// 96000 is 0x17700, and its low 16 bits alone would read as 30464 Hz. The version 2 description
// avoids this by storing the rate as a 64-bit float, with fixed values in the old fields and 72 as
// the size of the whole description.
TEST_F(AudioEntryTest, RatesOf65536HzAndAboveAreCarriedWhole) {
  const Bytes entry = Entry(MP4_FOURCC('a', 'r', 'a', 'w'), 96000, 2, 16, MP4MUXTYPE_MOV);
  const uint64_t rate = std::bit_cast<uint64_t>(96000.0);
  Bytes expected = {0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 16, 0xFF, 0xFE, 0, 0, 0, 1, 0, 0, 0, 0, 0, 72};
  for (int shift = 56; shift >= 0; shift -= 8) expected.push_back(static_cast<uint8_t>(rate >> shift));
  // Channels, a fixed marker, bits per channel, format flags, bytes per packet (2 channels * 2
  // bytes) and frames per packet, which is 1 for PCM.
  const Bytes tail = {0, 0, 0, 2, 0x7F, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x0C, 0, 0, 0, 4, 0, 0, 0, 1};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(Text(entry, 4, 4), "sowt");
  EXPECT_EQ(Slice(entry, 16, entry.size() - 16), expected);

  // AAC at 96000 Hz: the ISO entry with rate field 0 in ISO files (the esds
  // carries the rate); QuickTime's version 2 fields in MOV files.
  track.desc.extra = {0x10, 0x08};
  for (const uint32_t mode : {MP4MUXTYPE_MP4, MP4MUXTYPE_M4V, MP4MUXTYPE_3GP}) {
    const Bytes aac = Entry(MP4_FOURCC('m', 'p', '4', 'a'), 96000, 2, 16, mode);
    EXPECT_TRUE(StartsWith(aac, SoundHead("mp4a", 0, 2, 16, 0xFFFE, 0))) << mode;
    EXPECT_EQ(FindBox(aac, "esds"), 36u) << mode;
  }
  const Bytes mov = Entry(MP4_FOURCC('m', 'p', '4', 'a'), 96000, 2, 16, MP4MUXTYPE_MOV);
  EXPECT_EQ(Be16(mov, 16), 2u);
  // The expected bytes start at entry offset 16, so their index 24 is offset 40, where the rate's
  // float sits. AAC must carry the same eight bytes as PCM.
  EXPECT_EQ(Slice(mov, 40, 8), Slice(expected, 24, 8));
  EXPECT_EQ(Be32(mov, 68), 1024u);  // frames per packet
  EXPECT_EQ(FindBox(mov, "wave"), 72u);
}

TEST_F(AudioEntryTest, OtherCodesPickTheirEntryAndConfiguration) {
  const struct {
    uint32_t fourcc;
    uint32_t muxMode;
    const char* type;
    const char* config;  // nullptr: no configuration box
  } cases[] = {
      {MP4_FOURCC('m', 'p', 'g', 'a'), MP4MUXTYPE_MOV, ".mp3", nullptr},
      {MP4_FOURCC('m', 'p', 'g', 'a'), MP4MUXTYPE_MP4, "mp4a", "esds"},
      {MP4_FOURCC('s', 'a', 'm', 'r'), MP4MUXTYPE_3GP, "samr", "damr"},
      {MP4_FOURCC('s', 'a', 'w', 'b'), MP4MUXTYPE_3GP, "sawb", nullptr},
  };
  for (const auto& c : cases) {
    // All cases expect a version 0 head, even the MP3 one in MOV, where AAC gets version 1.
    const Bytes entry = Entry(c.fourcc, 8000, 1, 16, c.muxMode);
    EXPECT_TRUE(StartsWith(entry, SoundHead(c.type, 0, 1, 16, 0xFFFE, 8000))) << c.type;
    if (c.config == nullptr) {
      EXPECT_EQ(entry.size(), 36u) << c.type;
    } else {
      // The configuration box follows the 36-byte head directly, so its type is at 36 + 4.
      EXPECT_EQ(Text(entry, 40, 4), c.config) << c.type;
    }
  }
}

}  // namespace
