// The atom library over hand-made movies: sample tables, the track values
// the splitter relies on, the sample entries, and damaged boxes and tables
// (the track fails, never the reader).
#include <gtest/gtest.h>

#include "core/plugins/splitters/isoreader/atoms/iso_file.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_filter.h"
#include "movie_builder.h"

namespace {

using namespace isotest;

struct Opened {
  explicit Opened(Bytes bytes) : stream(std::move(bytes)), file(&stream) {}
  iso::IsoTrack& Track(std::size_t n = 0) { return *file.Tracks().at(n); }
  MemoryStream stream;
  iso::IsoFile file;
};

TEST(IsoAtomsTest, ReadsSamplesOfAChunk) {
  TrackSpec spec;
  spec.samples = 3;
  Opened opened(Movie({spec}, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_TRUE(opened.file.HasMovie());
  iso::IsoTrack& track = opened.Track();
  EXPECT_EQ(track.GetKind(), iso::IsoTrack::kAudio);
  EXPECT_EQ(track.Name(), "T");
  ASSERT_EQ(track.SampleCount(), 3u);
  iso::SampleInfo sample;
  std::vector<std::uint8_t> data;
  ASSERT_EQ(track.ReadSample(&opened.stream, 2, &sample, &data), iso::kSuccess);
  EXPECT_EQ(data, (std::vector<std::uint8_t>{9, 10, 11, 12}));
  EXPECT_EQ(sample.dts, 2u);
  EXPECT_EQ(sample.descriptionIndex, 0);
  EXPECT_EQ(track.GetSample(3, &sample), iso::kOutOfRange);
}

// Contiguous samples merge up to the byte count; a gap in the offsets ends the merge.
TEST(IsoAtomsTest, MergedReadGathersContiguousSamples) {
  TrackSpec spec;
  spec.samples = 20;
  spec.sampleSize = 4096;
  Opened contiguous(Movie({spec}, Bytes(20 * 4096, 0)));
  std::uint64_t index = 0;
  iso::SampleInfo sample;
  std::vector<std::uint8_t> data;
  ASSERT_EQ(contiguous.Track().ReadMergedSample(&contiguous.stream, &index, &sample, &data, 48000, 0), iso::kSuccess);
  EXPECT_EQ(index, 11u);  // the 12th sample
  EXPECT_EQ(data.size(), 49152u);

  // Chunks of 5 samples with a gap after the first.
  spec.samplesPerChunk = 5;
  spec.chunkOffsets = {0, 6 * 4096, 11 * 4096, 16 * 4096};
  const Bytes movie = Movie({spec}, Bytes(21 * 4096, 0));
  Opened gapped(movie);
  index = 0;
  ASSERT_EQ(gapped.Track().ReadMergedSample(&gapped.stream, &index, &sample, &data, 48000, 0), iso::kSuccess);
  EXPECT_EQ(index, 4u);
  EXPECT_EQ(data.size(), 5u * 4096);
}

TEST(IsoAtomsTest, FrameDurationFromTheTimeTable) {
  TrackSpec single;
  single.handler = "vide";
  single.timeScale = 30000;
  single.samples = 250;
  single.delta = 1001;
  single.sampleSize = 1;
  Opened one(Movie({single}, Bytes(250, 0)));
  EXPECT_EQ(one.Track().FrameDuration(), 333666);

  // 1200 samples in two runs: the first 1000 have deltas summing to 1,001,000.
  TrackSpec runs = single;
  runs.samples = 1200;
  runs.stts = Table("stts", 2, {500, 1000, 700, 1002});
  Opened two(Movie({runs}, Bytes(1200, 0)));
  EXPECT_EQ(two.Track().FrameDuration(), 333666);
}

TEST(IsoAtomsTest, EditOffsetOfTheFirstEdit) {
  struct Case {
    std::int32_t mediaTime;
    std::uint32_t offset;
  };
  for (const Case c : {Case{1000, 1000}, Case{-1, 0}, Case{0, 0}}) {
    TrackSpec spec;
    spec.edits = BoxOf("edts", {Table("elst", 1, {1000, static_cast<std::uint32_t>(c.mediaTime), 0x10000})});
    Opened opened(Movie({spec}, Bytes(16, 0)));
    EXPECT_EQ(opened.Track().EditOffset(), c.offset) << c.mediaTime;
  }
}

// Timecode entries: 19 bytes and 20 to 33 bytes are plain atoms, 34 bytes an entry.
TEST(IsoAtomsTest, TimecodeEntriesByLength) {
  const Bytes fields = Cat({Bytes(6, 0), Be16(1), Be32(0), Be32(1), Be32(30000), Be32(1001), Bytes{30, 0}});
  struct Case {
    std::size_t fieldBytes;
    bool entry;
  };
  for (const Case c : {Case{11, false}, Case{20, false}, Case{26, true}}) {
    TrackSpec spec;
    spec.handler = "tmcd";
    spec.entry = BoxOf("tmcd", {Bytes(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(c.fieldBytes))});
    Opened opened(Movie({spec}, Bytes(16, 0)));
    const auto description = opened.Track().Description(0);
    ASSERT_EQ(description.has_value(), c.entry) << c.fieldBytes;
    if (c.entry) {
      EXPECT_EQ(description->roundedBase, 30);
      EXPECT_TRUE(description->dropMode);
    }
  }
}

TEST(IsoAtomsTest, SoundEndiannessFromEnda) {
  TrackSpec little;
  little.entry = SoundEntry("in24", 2, 24, 48000, BoxOf("wave", {BoxOf("enda", {Be16(1)})}));
  Opened opened(Movie({little}, Bytes(16, 0)));
  EXPECT_FALSE(opened.Track().Description(0)->sound.bigEndian);
  TrackSpec big;
  big.entry = SoundEntry("in24", 2, 24, 48000);
  Opened plain(Movie({big}, Bytes(16, 0)));
  EXPECT_TRUE(plain.Track().Description(0)->sound.bigEndian);
}

TEST(IsoAtomsTest, KeyFrameIndexFromPartialSyncSamples) {
  TrackSpec spec;
  spec.handler = "vide";
  spec.samples = 40;
  spec.sampleSize = 1;
  spec.extraTables = Table("stps", 3, {1, 13, 25});
  Opened opened(Movie({spec}, Bytes(40, 0)));
  EXPECT_EQ(CMP4SplitterFilter::FindKeyFrameIndex(opened.Track(), 30), 12u);
  spec.extraTables = Table("stss", 3, {1, 11, 21});
  Opened synced(Movie({spec}, Bytes(40, 0)));
  EXPECT_EQ(CMP4SplitterFilter::FindKeyFrameIndex(synced.Track(), 30), 20u);
  EXPECT_EQ(CMP4SplitterFilter::FindKeyFrameIndex(synced.Track(), 5), 0u);
}

// Damaged tables and boxes: the track reports why and has no samples; the file still opens.
TEST(IsoAtomsTest, DamagedTablesFailTheirTrack) {
  struct Case {
    const char* name;
    TrackSpec spec;
  };
  TrackSpec sizes;  // 2^32 - 1 sizes announced, none there
  sizes.stsz = FullBoxOf("stsz", {Be32(0), Be32(0xFFFFFFFF)});
  TrackSpec scale0;
  scale0.timeScale = 0;
  TrackSpec oneByte;  // constant size 1, more samples than the file has bytes
  oneByte.sampleSize = 1;
  oneByte.samples = 0xFFFFFFFF;
  TrackSpec longSync;
  longSync.extraTables = Table("stss", 0x40000000, {1});
  for (const Case& c :
       {Case{"time scale 0", scale0}, Case{"size count beyond its box", sizes},
        Case{"constant sizes beyond the file", oneByte}, Case{"sync table count beyond its box", longSync}}) {
    SCOPED_TRACE(c.name);
    Opened opened(Movie({c.spec}, Bytes(64, 0)));
    ASSERT_TRUE(opened.file.HasMovie());
    EXPECT_EQ(opened.Track().SampleCount(), 0u);
    EXPECT_FALSE(opened.Track().Damage().empty());
  }
}

TEST(IsoAtomsTest, DamagedBoxesAreBounded) {
  TrackSpec spec;
  Bytes movie = Movie({spec}, Bytes(16, 0));
  // A box larger than its parent: "stsz" claims 1 MiB.
  const Bytes stsz = Code("stsz");
  auto at = std::search(movie.begin(), movie.end(), stsz.begin(), stsz.end()) - 4;
  Bytes grown = movie;
  const Bytes big = Be32(1 << 20);
  std::copy(big.begin(), big.end(), grown.begin() + (at - movie.begin()));
  Opened opened(grown);
  ASSERT_TRUE(opened.file.HasMovie());
  EXPECT_EQ(opened.Track().SampleCount(), 0u);

  // 10,000 nested containers inside the movie: parsing stops at its depth bound.
  Bytes nested = BoxOf("free", {});
  for (int i = 0; i < 10000; ++i) nested = BoxOf("udta", {nested});
  const Bytes deep = Cat({BoxOf("ftyp", {Code("isom"), Be32(0)}), BoxOf("moov", {nested})});
  Opened deepOpened(deep);
  EXPECT_TRUE(deepOpened.file.HasMovie());
  EXPECT_TRUE(deepOpened.file.Movie().AnyDamaged());

  // A cut file: the movie box reaches beyond the end.
  Opened cut(Bytes(movie.begin(), movie.end() - 10));
  EXPECT_FALSE(cut.file.HasMovie());
  EXPECT_FALSE(cut.file.Error().empty());
}

// A sample offset beyond the file and a 4 GiB sample are not read.
TEST(IsoAtomsTest, SamplesBeyondTheFileAreNotRead) {
  TrackSpec beyond;
  beyond.chunkOffsets = {1u << 30};
  Opened far(Movie({beyond}, Bytes(16, 0)));
  iso::SampleInfo sample;
  std::vector<std::uint8_t> data;
  EXPECT_NE(far.Track().ReadSample(&far.stream, 0, &sample, &data), iso::kSuccess);
  EXPECT_TRUE(data.empty());

  TrackSpec huge;
  huge.samples = 1;
  huge.stsz = FullBoxOf("stsz", {Be32(0), Be32(1), Be32(0xFFFFFFFF)});
  Opened big(Movie({huge}, Bytes(16, 0)));
  ASSERT_EQ(big.Track().SampleCount(), 1u);
  EXPECT_NE(big.Track().ReadSample(&big.stream, 0, &sample, &data), iso::kSuccess);
  EXPECT_TRUE(data.empty());
}

}  // namespace
