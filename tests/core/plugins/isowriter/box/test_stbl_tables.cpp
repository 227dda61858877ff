#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/core/plugins/isowriter/box/box_reader.h"

namespace mp4test {
namespace {

struct Sample {
  int64_t cts;  // microseconds
  uint32_t flags;
  uint32_t size = 100;
};

class StblTest : public ::testing::Test {
 protected:
  void SetUp() override { MP4Writer_Reset(&writer); }
  void TearDown() override { MP4Writer_Reset(&writer); }

  void Begin(uint32_t mode) { ASSERT_EQ(MP4Writer_Begin(&writer, mode, false), 0); }

  // Appends samples back to back from position `pos`, each lasting `duration`.
  void Append(MP4Track* track, const std::vector<Sample>& samples, uint64_t pos = 48, int64_t duration = 40000) {
    for (const Sample& s : samples) {
      ASSERT_EQ(AddSampleToStream(&writer, track, nullptr, pos, s.size, s.cts, duration, s.flags), 0);
      pos += s.size;
    }
  }

  // The converted stbl of one track.
  Bytes Stbl(MP4Track* track) {
    MP4Writer_BuildSampleTimes(&writer, track);
    return Take(MP4Writer_BuildStbl(&writer, track, 0));
  }

  static Box Child(const Bytes& stbl, const char* type) { return Find(stbl, type, 8); }

  // The 32-bit words of a full box's body after version and flags.
  static std::vector<uint32_t> Words(const Bytes& stbl, const char* type) {
    const Box box = Child(stbl, type);
    std::vector<uint32_t> words;
    for (size_t at = box.body + 4; at + 4 <= box.offset + box.size; at += 4) words.push_back(Be32(stbl, at));
    return words;
  }

  // Presentation times in time-scale units from stts and ctts, counted from
  // the first one shown (where the edit list starts the track).
  static std::vector<int64_t> PresentationTimes(const Bytes& stbl) {
    std::vector<int64_t> times;
    const std::vector<uint32_t> stts = Words(stbl, "stts");
    int64_t dts = 0;
    for (size_t row = 0; row < stts[0]; ++row) {
      for (uint32_t i = 0; i < stts[1 + 2 * row]; ++i, dts += stts[2 + 2 * row]) times.push_back(dts);
    }
    if (Child(stbl, "ctts").size != 0) {
      const std::vector<uint32_t> ctts = Words(stbl, "ctts");
      size_t sample = 0;
      for (size_t row = 0; row < ctts[0]; ++row) {
        for (uint32_t i = 0; i < ctts[1 + 2 * row]; ++i) times.at(sample++) += static_cast<int32_t>(ctts[2 + 2 * row]);
      }
    }
    const int64_t first = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
    for (int64_t& t : times) t -= first;
    return times;
  }

  MP4Writer writer;
};

constexpr uint32_t kAraw = MP4_FOURCC('a', 'r', 'a', 'w');
constexpr uint32_t I = MP4_SAMPLE_SYNC, P = MP4_SAMPLE_P, B = MP4_SAMPLE_B;

TEST_F(StblTest, ReorderedFramesGetDecodeTimesAndOffsetsThatAreNeverNegative) {
  Begin(MP4MUXTYPE_MP4);
  MP4Track* video = AddTrack(&writer, VideoDescription(kH264, 25, 1));
  Append(video, {{0, I, 100}, {120000, P, 50}, {40000, B, 20}, {80000, B, 20}});
  const Bytes stbl = Stbl(video);

  EXPECT_EQ(Types(stbl, 8), "stsd stts stss stsc stsz stco ctts cslg");
  EXPECT_EQ(Words(stbl, "stts"), (std::vector<uint32_t>{1, 4, 1000}));
  EXPECT_EQ(Words(stbl, "stss"), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(Words(stbl, "stsc"), (std::vector<uint32_t>{1, 1, 4, 1}));
  EXPECT_EQ(Words(stbl, "stsz"), (std::vector<uint32_t>{0, 4, 100, 50, 20, 20}));
  EXPECT_EQ(Words(stbl, "stco"), (std::vector<uint32_t>{1, 48}));
  // Decoded one frame before the first is shown: offsets from 0, version 0.
  const Box ctts = Child(stbl, "ctts");
  EXPECT_EQ(stbl[ctts.body], 0);
  EXPECT_EQ(Words(stbl, "ctts"), (std::vector<uint32_t>{3, 1, 1000, 1, 3000, 2, 0}));
  // No shift needed; least and greatest offset; shown from 1000 to 5000.
  EXPECT_EQ(Words(stbl, "cslg"), (std::vector<uint32_t>{0, 0, 3000, 1000, 5000}));
  // The stco's first offset, as fast start finds it.
  EXPECT_EQ(Be32(stbl, video->stcoPos), 48u);
}

TEST_F(StblTest, PresentationOrderSurvivesExactly) {
  struct Case {
    const char* name;
    std::vector<int> frames;  // presentation frame of each sample, in decode order
    bool ctts;
  };
  std::vector<int> inOrder(50), swapped(1000);
  for (int i = 0; i < 50; ++i) inOrder[i] = i;
  for (int i = 0; i < 1000; ++i) swapped[i] = i == 500 ? 501 : i == 501 ? 500 : i;
  const Case cases[] = {
      {"sync frames only", inOrder, false},
      {"one reordered pair among 1000 frames", swapped, true},
      // x264 with three B-frames: a referenced B-frame between two others.
      {"B-pyramid", {0, 4, 2, 1, 3, 8, 6, 5, 7, 12, 10, 9, 11}, true},
      // An open GOP: B-frames after the second I-frame are shown before it.
      {"open GOP", {0, 3, 1, 2, 6, 4, 5}, true},
  };
  for (const Case& c : cases) {
    MP4Writer_Reset(&writer);
    Begin(MP4MUXTYPE_MP4);
    MP4Track* video = AddTrack(&writer, VideoDescription(kH264, 25, 1));
    std::vector<Sample> samples;
    std::vector<int64_t> expected;
    for (const int frame : c.frames) {
      samples.push_back({frame * 40000LL, P});
      expected.push_back(frame * 1000LL);
    }
    Append(video, samples);
    const Bytes stbl = Stbl(video);
    EXPECT_EQ(Child(stbl, "ctts").size != 0, c.ctts) << c.name;
    EXPECT_EQ(Child(stbl, "cslg").size != 0, c.ctts) << c.name;
    EXPECT_EQ(Words(stbl, "stts"), (std::vector<uint32_t>{1, uint32_t(c.frames.size()), 1000})) << c.name;
    EXPECT_EQ(PresentationTimes(stbl), expected) << c.name;
  }
}

// The sink's lengths (the next presentation time minus this one: negative
// before a B-frame, 0 for the last) and units without a time never reach the
// table: every frame lasts one frame and is shown at its time.
TEST_F(StblTest, SinkLengthsAndMissingTimesNeverMakeDurationsOrOffsets) {
  const int64_t none = kBlockNoTime;
  const struct {
    const char* name;
    std::vector<int64_t> pts;  // decode order
    std::vector<int64_t> lengths;
    std::vector<int64_t> shown;  // frames
  } cases[] = {
      {"sink lengths", {0, 120000, 40000, 80000}, {120000, -80000, 40000, 0}, {0, 3, 1, 2}},
      {"first length 0", {0, 40000, 80000}, {0, 40000, 0}, {0, 1, 2}},
      {"first unit without a time", {none, 40000, 80000, 120000}, {0, 40000, 40000, 0}, {0, 1, 2, 3}},
      {"a unit without a time later", {0, 40000, none, 120000}, {40000, 40000, 0, 0}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    MP4Writer_Reset(&writer);
    Begin(MP4MUXTYPE_MP4);
    MP4Track* video = AddTrack(&writer, VideoDescription(kH264, 25, 1));
    for (size_t i = 0; i < c.pts.size(); ++i) {
      ASSERT_EQ(AddSampleToStream(&writer, video, nullptr, 48 + 100 * i, 100, c.pts[i], c.lengths[i], P), 0);
    }
    const Bytes stbl = Stbl(video);
    EXPECT_EQ(Words(stbl, "stts"), (std::vector<uint32_t>{1, uint32_t(c.pts.size()), 1000})) << c.name;
    std::vector<int64_t> expected;
    for (int64_t frame : c.shown) expected.push_back(frame * 1000);
    EXPECT_EQ(PresentationTimes(stbl), expected) << c.name;
  }
}

// Audio frames are laid back to back from the track's start: the stamps'
// millisecond jitter, a bad stamp and a gap change no frame's length.
// Millisecond rounding and a single bad stamp change no frame's length; a gap
// in the stamps stays a gap, as a longer frame before it.
TEST_F(StblTest, AudioFramesLastTheirOwnLengthUnlessTheStampsLeaveAGap) {
  auto stamp = [](int frame) { return (frame * 64000LL + 1500) / 3000 * 1000; };  // 21.333 ms, in whole ms
  const struct {
    const char* name;
    int from, to;   // frames [from, to) are stamped `shift` away from their time
    int64_t shift;  // microseconds
    std::vector<uint32_t> stts;
  } cases[] = {
      {"millisecond stamps", 0, 0, 0, {1, 100, 1024}},
      {"one frame stamped 2 s early", 50, 51, -2000000, {1, 100, 1024}},
      {"the first frame stamped 2 s early", 0, 1, -2000000, {1, 100, 1024}},
      // The frame before the gap lasts 1 s longer, less the 16 units the millisecond stamps round to.
      {"a gap of one second", 50, 100, 1000000, {3, 49, 1024, 1, 1024 + 48000 - 16, 50, 1024}},
  };
  for (const auto& c : cases) {
    MP4Writer_Reset(&writer);
    Begin(MP4MUXTYPE_MP4);
    MP4Track* audio = AddTrack(&writer, AudioDescription(MP4_FOURCC('m', 'p', '4', 'a'), 48000, 2, 16));
    for (int i = 0; i < 100; ++i) {
      const int64_t cts = stamp(i) + (i >= c.from && i < c.to ? c.shift : 0);
      ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, 48 + 10 * i, 10, cts, 0, 0), 0);
    }
    EXPECT_EQ(Words(Stbl(audio), "stts"), c.stts) << c.name;
    EXPECT_EQ(audio->startTime, 0) << c.name;
  }
}

// Stamps that run 0.2 % slow or fast (a sound card's clock against the
// system's) are followed: every frame starts within a quarter frame (and the
// millisecond the stamps are rounded to) of its stamp.
TEST_F(StblTest, AudioFollowsStampsThatDrift) {
  for (const double rate : {1.002, 0.998}) {
    MP4Writer_Reset(&writer);
    Begin(MP4MUXTYPE_MP4);
    MP4Track* audio = AddTrack(&writer, AudioDescription(MP4_FOURCC('m', 'p', '4', 'a'), 48000, 2, 16));
    std::vector<int64_t> stamps;
    for (int i = 0; i < 2000; ++i) {
      stamps.push_back(std::llround(i * 1024 / 48.0 * rate) * 1000);  // whole milliseconds
      ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, 48 + 10 * i, 10, stamps.back(), 0, 0), 0);
    }
    const std::vector<uint32_t> stts = Words(Stbl(audio), "stts");
    int64_t start = 0;
    size_t frame = 0;
    for (size_t row = 0; row < stts[0]; ++row) {
      for (uint32_t n = 0; n < stts[1 + 2 * row]; ++n, ++frame) {
        ASSERT_NEAR(start, stamps[frame] * 48 / 1000, 256 + 48) << "rate " << rate << " frame " << frame;
        start += stts[2 + 2 * row];
      }
    }
    EXPECT_EQ(frame, 2000u);
  }
}

TEST_F(StblTest, PcmBlocksLastTheirSampleFrames) {
  Begin(MP4MUXTYPE_MOV);
  MP4Track* audio = AddTrack(&writer, AudioDescription(kAraw, 48000, 2, 16));
  // Nine 10 ms units of 480 frames and a last one of 240.
  std::vector<Sample> units;
  for (int i = 0; i < 10; ++i) units.push_back({i * 10000LL, 0, i < 9 ? 1920u : 960u});
  Append(audio, units);
  EXPECT_EQ(Words(Stbl(audio), "stts"), (std::vector<uint32_t>{2, 9, 480, 1, 240}));
}

TEST_F(StblTest, SyncTableListsSyncSamplesAndIsLeftOutWithoutThem) {
  Begin(MP4MUXTYPE_MP4);
  MP4Track* video = AddTrack(&writer, VideoDescription(kH264, 25, 1));
  Append(video, {{0, I}, {40000, P}, {80000, P}, {120000, I}, {160000, P}});
  EXPECT_EQ(Words(Stbl(video), "stss"), (std::vector<uint32_t>{2, 1, 4}));

  MP4Track* noSync = AddTrack(&writer, VideoDescription(kH264, 25, 1));
  Append(noSync, {{0, P}, {40000, P}});
  EXPECT_EQ(Child(Stbl(noSync), "stss").size, 0u);
}

TEST_F(StblTest, ChunksFollowContiguousDataAndStscRowsOnlyChangeWithTheCount) {
  Begin(MP4MUXTYPE_MP4);
  MP4Track* audio = AddTrack(&writer, AudioDescription(MP4_FOURCC('m', 'p', '4', 'a'), 48000, 2, 16));
  // Chunks of 2, 2 and 1 samples: gaps at 1200 and 2500.
  for (uint64_t pos : {1000, 1100, 1300, 1400, 2600}) {
    ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, pos, 100, int64_t(pos) * 10, 21333, 0), 0);
  }
  const Bytes stbl = Stbl(audio);
  EXPECT_EQ(Words(stbl, "stco"), (std::vector<uint32_t>{3, 1000, 1300, 2600}));
  EXPECT_EQ(Words(stbl, "stsc"), (std::vector<uint32_t>{2, 1, 2, 1, 3, 1, 1}));
  EXPECT_EQ(Child(stbl, "ctts").size, 0u);
}

TEST_F(StblTest, SixtyFourBitChunkOffsetsPastFourGibibytesOrWithTheReservedMovieBox) {
  const struct {
    uint64_t pos;
    bool advance;
    const char* type;
  } cases[] = {
      {(1ull << 32) - 1, false, "stco"},
      {1ull << 32, false, "co64"},
      {1000, true, "co64"},
  };
  for (const auto& c : cases) {
    MP4Writer_Reset(&writer);
    Begin(MP4MUXTYPE_MP4);
    MP4Track* audio = AddTrack(&writer, AudioDescription(MP4_FOURCC('m', 'p', '4', 'a'), 48000, 2, 16));
    ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, 0x123456789ull, 100, 0, 21333, 0), 0);
    writer.pos = c.pos;
    writer.moovInAdvance = c.advance;
    const Bytes stbl = Stbl(audio);
    const Box offsets = Child(stbl, c.type);
    ASSERT_NE(offsets.size, 0u) << c.type;
    EXPECT_EQ(audio->stcoPos, offsets.body + 8) << c.type;
    if (std::string(c.type) == "co64") {
      EXPECT_EQ(Be64(stbl, audio->stcoPos), 0x123456789ull);
    } else {
      EXPECT_EQ(Be32(stbl, audio->stcoPos), 0x23456789u);
    }
  }
}

TEST_F(StblTest, BroadcastPcmCountsFramesWithOneChunkPerBlock) {
  Begin(MP4MUXTYPE_XDCAM);
  MP4Track* audio = AddTrack(&writer, AudioDescription(kAraw, 48000, 2, 16));
  // Two whole seconds and a half, back to back: still one chunk each.
  Append(audio, {{0, 0, 192000}, {1000000, 0, 192000}, {2000000, 0, 96000}}, 48, 1000000);
  audio->duration = 2500000;
  const Bytes stbl = Stbl(audio);
  EXPECT_EQ(Words(stbl, "stts"), (std::vector<uint32_t>{1, 120000, 1}));
  EXPECT_EQ(Words(stbl, "stsz"), (std::vector<uint32_t>{1, 120000}));
  EXPECT_EQ(Words(stbl, "stsc"), (std::vector<uint32_t>{2, 1, 48000, 1, 3, 24000, 1}));
  EXPECT_EQ(Words(stbl, "stco"), (std::vector<uint32_t>{3, 48, 192048, 384048}));
  EXPECT_EQ(Child(stbl, "stss").size, 0u);
}

// QuickTime files have one ctts, whose offsets are signed: the broadcast
// modes' B-frames, one frame early, keep version 0; the shift covers them.
TEST_F(StblTest, BroadcastOffsetsAreSignedInAVersion0Table) {
  Begin(MP4MUXTYPE_XDCAM);
  MP4Track* video = AddTrack(&writer, VideoDescription(MP4_FOURCC('m', 'p', 'g', 'v'), 25, 1));
  Append(video, {{0, I}, {120000, P}, {40000, B}, {80000, B}});
  const Bytes stbl = Stbl(video);
  EXPECT_EQ(stbl[Child(stbl, "ctts").body], 0);
  const uint32_t minusOne = static_cast<uint32_t>(-1);
  EXPECT_EQ(Words(stbl, "ctts"), (std::vector<uint32_t>{3, 1, 0, 1, 2, 2, minusOne}));
  EXPECT_EQ(Words(stbl, "cslg"), (std::vector<uint32_t>{1, minusOne, 2, 0, 4}));
}

TEST_F(StblTest, BroadcastVideoMarksOneSyncSampleAndListsTheOthersAsPartialSync) {
  Begin(MP4MUXTYPE_XDCAM);
  MP4Track* video = AddTrack(&writer, VideoDescription(MP4_FOURCC('m', 'p', 'g', 'v'), 25, 1));
  Append(video, {{0, I}, {40000, B}, {80000, P}, {120000, I}});
  const Bytes stbl = Stbl(video);
  EXPECT_EQ(Words(stbl, "stts"), (std::vector<uint32_t>{1, 4, 1}));
  EXPECT_EQ(Words(stbl, "stss"), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(Words(stbl, "stps"), (std::vector<uint32_t>{1, 4}));
  const Box sdtp = Child(stbl, "sdtp");
  EXPECT_EQ(Bytes(stbl.begin() + long(sdtp.body) + 4, stbl.begin() + long(sdtp.offset + sdtp.size)),
            (Bytes{0x40, 0x08, 0x40, 0x40}));
}

TEST_F(StblTest, ConvertedDurationsFollowTheExactRunningTotal) {
  Begin(MP4MUXTYPE_MP4);
  MP4Track* video = AddTrack(&writer, VideoDescription(kH264, 2997, 100));  // 29.97 fps, time scale 29970
  std::vector<Sample> samples;
  for (int i = 0; i < 1000; ++i) samples.push_back({i * 100000000LL / 2997, P});
  Append(video, samples, 48, 33367);
  MP4Writer_BuildSampleTimes(&writer, video);
  int64_t units = 0;
  for (uint32_t i = 0; i < 999; ++i) units += video->entries[i].duration;
  // The first 999 frames span 999 frames of 1000 units; truncating each
  // frame on its own would lose one unit per frame.
  EXPECT_NEAR(units, 999000, 1);
}

TEST_F(StblTest, TableGrowsByAThousandEntriesOrATenth) {
  Begin(MP4MUXTYPE_MP4);
  MP4Track* audio = AddTrack(&writer, AudioDescription(kAraw, 48000, 2, 16));
  EXPECT_EQ(audio->entryCapacity, 1000u);
  for (int i = 0; i < 998; ++i) ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, 0, 4, 0, 0, 0), 0);
  EXPECT_EQ(audio->entryCapacity, 1000u);
  ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, 0, 4, 0, 0, 0), 0);
  EXPECT_EQ(audio->entryCapacity, 2000u);

  // A table of 20000 entries grows by a tenth when it fills.
  audio->entries = static_cast<MP4Entry*>(std::realloc(audio->entries, 20000 * sizeof(MP4Entry)));
  audio->entryCapacity = 20000;
  audio->entryCount = 19998;
  ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, 0, 4, 0, 0, 0), 0);
  EXPECT_EQ(audio->entryCapacity, 22000u);
  EXPECT_EQ(audio->entryCount, 19999u);
}

}  // namespace
}  // namespace mp4test
