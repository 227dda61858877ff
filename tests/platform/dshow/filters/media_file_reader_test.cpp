/*
 * Reads clips made by ffmpeg through MediaFileReader and compares the access units with what
 * ffprobe counts and with what the H.264 and AAC formats require. Most tests open a file, drain it
 * with ReadEverything into lists per stream, and then check the codecs, byte layout, times or
 * counts of those lists. Further tests cover files that can't be opened and a file cut in half,
 * where the whole units must come before a lasting error.
 */
#include "dshow/filters/media_file_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "clip_fixture.h"
#include "reader_fixture.h"
#include "dshow/filters/aac_config.h"
#include "support/temp_dir.h"

namespace dshowfilters {
namespace {

using orvatest::MakeClip;
using orvatest::OpenReaderOrFail;
using orvatest::ProbePacketCounts;
using orvatest::TempDir;

// Two seconds at 25 fps make 50 frames, and -g 25 puts key frames at frames 0 and 25. The IDR
// count and the reordering checks below rely on these options.
const char kAvClip[] =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
    "-c:v libx264 -bf 3 -g 25 -c:a aac -t 2";

// Everything one reader handed out, with the result that ended the reading; error has a meaning
// only when last is kError.
struct ReadAll {
  std::map<int, std::vector<AccessUnit>> units;  // by stream index
  MediaFileReader::Result last = MediaFileReader::Result::kUnit;
  std::string error;
};

ReadAll ReadEverything(MediaFileReader& reader) {
  ReadAll result;
  AccessUnit unit;
  // The guard turns a reader that never ends into a failed test: the loop stops with last still at
  // kUnit, which the checks for kEnd or kError reject.
  for (int guard = 0; guard < 100000; ++guard) {
    result.last = reader.ReadUnit(&unit, &result.error);
    if (result.last != MediaFileReader::Result::kUnit) break;
    // The stream index picks the list before push_back moves the unit away; the next ReadUnit then
    // fills the same variable again.
    result.units[unit.streamIndex].push_back(std::move(unit));
  }
  return result;
}

// A stream that gave no unit has no entry here, so comparing whole maps also catches missing and
// unexpected streams.
std::map<int, int> CountsOf(const ReadAll& read) {
  std::map<int, int> counts;
  for (const auto& [index, units] : read.units) counts[index] = static_cast<int>(units.size());
  return counts;
}

// The NAL unit types of an Annex B access unit, in order.
std::vector<int> NalTypes(const std::vector<std::uint8_t>& data) {
  std::vector<int> types;
  // The bound keeps the byte after the start code in range. A four-byte start code 00 00 00 01 is
  // matched from its second byte, so both lengths count once.
  for (std::size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      // The low five bits of the NAL header are its type: 0x65 & 0x1F is 5, an IDR slice.
      types.push_back(data[i + 3] & 0x1F);
      // Together with the loop's own increment this moves on to the byte after the NAL header.
      i += 3;
    }
  }
  return types;
}

TEST(MediaFileReader, DeliversEveryPacketOfEachHandledFormat) {
  struct Case {
    const char* file;
    const char* arguments;
    // The expected codecs in stream order; the length is also the number of streams the reader
    // must report.
    std::vector<StreamCodec> codecs;
  };
  const Case cases[] = {
      {"avc_aac.mp4", kAvClip, {StreamCodec::kH264, StreamCodec::kAac}},
      {"m2v_mp2.ts",
       "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=sample_rate=44100 -c:v mpeg2video -c:a mp2 -t 1",
       {StreamCodec::kMpeg2Video, StreamCodec::kMpegAudio}},
      {"avc_adts.ts", "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine -c:v libx264 -c:a aac -t 1",
       {StreamCodec::kH264, StreamCodec::kAac}},
      {"pcm.wav", "-f lavfi -i sine=sample_rate=32000 -c:a pcm_s16le -t 1", {StreamCodec::kPcm}},
      {"adts.aac", "-f lavfi -i sine -c:a aac -t 1", {StreamCodec::kAac}},
      {"layer3.mp3", "-f lavfi -i sine -c:a libmp3lame -t 1", {StreamCodec::kMpegAudio}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(MakeClip(c.arguments, dir / c.file));
    auto reader = OpenReaderOrFail(dir / c.file);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->Streams().size(), c.codecs.size());
    for (std::size_t i = 0; i < c.codecs.size(); ++i) EXPECT_EQ(reader->Streams()[i].codec, c.codecs[i]);

    const ReadAll read = ReadEverything(*reader);
    EXPECT_EQ(read.last, MediaFileReader::Result::kEnd) << read.error;
    EXPECT_EQ(CountsOf(read), ProbePacketCounts(dir / c.file));
    for (const ElementaryStream& stream : reader->Streams()) {
      // MP4 stores AAC packets without ADTS headers while .ts and .aac files carry them, so this
      // check holds the reader to one form whatever the container.
      if (stream.codec != StreamCodec::kAac) continue;
      for (const AccessUnit& unit : read.units.at(stream.index)) {
        const std::vector<std::uint8_t> bytes = unit.data.ToVector();
        ASSERT_TRUE(StartsWithAdtsHeader(bytes));
        // The ADTS frame length covers the header and the whole payload.
        const std::size_t length = (bytes[3] & 3) << 11 | bytes[4] << 3 | bytes[5] >> 5;
        // The 13-bit length takes 2 bits from byte 3, 8 from byte 4 and 3 from byte 5. With low
        // bits 0 and the bytes 0x2E and 0x5F that is 0 + 368 + 2 = 370.
        ASSERT_EQ(length, bytes.size());
      }
    }
  }
}

// One H.264 + AAC clip shared by the tests of the suite.
class AvClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // Only stores the outcome; SetUp asserts it before each test, so no test body runs without the
    // clip.
    made_ = MakeClip(kAvClip, *dir_ / "clip.mp4");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made_); }
  static std::filesystem::path Clip() { return *dir_ / "clip.mp4"; }

  static TempDir* dir_;
  static bool made_;
};
TempDir* AvClipTest::dir_ = nullptr;
bool AvClipTest::made_ = false;

TEST_F(AvClipTest, DescribesH264AndAacStreams) {
  auto reader = OpenReaderOrFail(Clip());
  ASSERT_TRUE(reader);
  const ElementaryStream& video = reader->Streams()[0];
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 240);
  // Compares the quotient, so 25/1 and 50/2 are equally good.
  EXPECT_EQ(video.frameRateNum / video.frameRateDen, 25);
  const ElementaryStream& audio = reader->Streams()[1];
  EXPECT_EQ(audio.sampleRate, 48000);
  EXPECT_EQ(audio.channels, 1);
  // As bits the two bytes are 00010 0011 0001 000: object type 2, sampling rate index 3, one
  // channel, and three zero bits.
  EXPECT_EQ(audio.codecPrivate, (std::vector<std::uint8_t>{0x11, 0x88}));  // LC, 48 kHz, mono
}

TEST_F(AvClipTest, GivesAnnexBUnitsWithParameterSetsBeforeEveryIdr) {
  auto reader = OpenReaderOrFail(Clip());
  ASSERT_TRUE(reader);
  const ReadAll read = ReadEverything(*reader);
  const std::vector<AccessUnit>& video = read.units.at(0);
  int idrCount = 0;
  for (const AccessUnit& unit : video) {
    const std::vector<int> types = NalTypes(unit.data.ToVector());
    // An empty list means that no start code was found, as would happen if the unit weren't in
    // Annex B form.
    ASSERT_FALSE(types.empty());
    const auto idr = std::find(types.begin(), types.end(), 5);
    // Holds both ways: a unit with an IDR must be a sync point, and a unit without one must not
    // be.
    EXPECT_EQ(idr != types.end(), unit.syncPoint);
    if (idr == types.end()) continue;
    ++idrCount;
    // The search stops at the IDR, so getting idr back means the parameter set is absent or comes
    // too late. MP4 files made this way keep the sets in the file header, and a decoder starting
    // at this unit needs them in front.
    EXPECT_NE(std::find(types.begin(), idr, 7), idr) << "SPS before the IDR";
    EXPECT_NE(std::find(types.begin(), idr, 8), idr) << "PPS before the IDR";
  }
  EXPECT_EQ(idrCount, 2);  // a key frame every 25 frames over 2 s
}

TEST_F(AvClipTest, GivesPresentationTimesFromTheFileStart) {
  auto reader = OpenReaderOrFail(Clip());
  ASSERT_TRUE(reader);
  const ReadAll read = ReadEverything(*reader);

  // Video in decode order: presentation times of 40 ms frames, reordered by B frames.
  std::vector<std::int64_t> starts;
  for (const AccessUnit& unit : read.units.at(0)) {
    ASSERT_NE(unit.start, kNoTime);
    // Times are in units of 100 ns, so 400000 is the 40 ms of one frame at 25 fps.
    EXPECT_EQ(unit.stop - unit.start, 400000);
    starts.push_back(unit.start);
  }
  EXPECT_EQ(starts.front(), 0);
  // Unsorted starts show that units come in decode order and that the clip really has reordered
  // frames.
  EXPECT_FALSE(std::is_sorted(starts.begin(), starts.end()));
  std::sort(starts.begin(), starts.end());
  // After sorting, the starts must be 0, 400000, 800000 and so on, which rules out gaps and
  // duplicates.
  for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], static_cast<std::int64_t>(i) * 400000);

  // Audio: the encoder's priming frame comes first, before time 0, as preroll.
  const std::vector<AccessUnit>& audio = read.units.at(1);
  EXPECT_TRUE(audio[0].preroll);
  EXPECT_LT(audio[0].start, 0);
  EXPECT_FALSE(audio[1].preroll);
  EXPECT_EQ(audio[1].start, 0);
  // An AAC frame holds 1024 samples: 10240000000 / 48000 is 213333 after integer division, about
  // 21.3 ms.
  EXPECT_EQ(audio[2].start, 1024 * 10000000LL / 48000);
}

TEST_F(AvClipTest, ReadsOnlyTheSelectedStreams) {
  const auto expected = ProbePacketCounts(Clip());
  for (int index : {0, 1}) {
    auto reader = OpenReaderOrFail(Clip());
    ASSERT_TRUE(reader);
    reader->SelectStreams(std::vector<int>{index});
    const ReadAll read = ReadEverything(*reader);
    EXPECT_EQ(read.last, MediaFileReader::Result::kEnd);
    // The whole map is compared, so a single unit of the stream that wasn't selected would fail
    // the test.
    EXPECT_EQ(CountsOf(read), (std::map<int, int>{{index, expected.at(index)}}));
  }
}

TEST(MediaFileReader, RefusesUnreadableFilesWithAReason) {
  TempDir dir;
  {
    std::ofstream garbage(dir / "garbage.mp4", std::ios::binary);
    // A fixed pattern rather than random bytes, so the case is the same on each run.
    for (int i = 0; i < 4096; ++i) garbage.put(static_cast<char>(i * 37));
  }
  // This file is a valid one, but its only stream is FLAC, so it must be refused for its content
  // and with a different reason from the unreadable ones.
  ASSERT_TRUE(MakeClip("-f lavfi -i sine -c:a flac -t 1", dir / "other.flac"));
  struct Case {
    std::filesystem::path path;
    const char* reason;
  };
  const Case cases[] = {
      {dir / "missing.mp4", "cannot open"},
      {dir / "garbage.mp4", "cannot open"},
      {dir / "other.flac", "holds no"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(MediaFileReader::Open(c.path.string(), &error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find(c.path.filename().string()), std::string::npos) << error;
  }
}

TEST(MediaFileReader, HandsOutWholeUnitsOfACutFileThenReportsTheDamage) {
  TempDir dir;
  // The faststart flag puts the MP4 index ahead of the media data. With the index at the end, the
  // cut would remove it and the file wouldn't open at all.
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine -c:v libx264 -crf 10 -c:a aac "
                       "-movflags +faststart -t 2",
                       dir / "whole.mp4"));
  const auto size = std::filesystem::file_size(dir / "whole.mp4");
  std::filesystem::copy_file(dir / "whole.mp4", dir / "cut.mp4");
  std::filesystem::resize_file(dir / "cut.mp4", size / 2);

  auto whole = OpenReaderOrFail(dir / "whole.mp4");
  auto cut = OpenReaderOrFail(dir / "cut.mp4");
  ASSERT_TRUE(whole && cut);
  const ReadAll wholeRead = ReadEverything(*whole);
  const ReadAll cutRead = ReadEverything(*cut);
  EXPECT_EQ(cutRead.last, MediaFileReader::Result::kError);
  EXPECT_NE(cutRead.error.find("cut.mp4"), std::string::npos) << cutRead.error;
  // Every unit handed out is a whole unit of the file, in order.
  for (const auto& [index, units] : cutRead.units) {
    ASSERT_GT(units.size(), 0u);
    // The cut must cost each stream something; otherwise the comparison below would say nothing
    // about damage.
    ASSERT_LT(units.size(), wholeRead.units.at(index).size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      // Compares bytes, so a last unit shortened by the cut would be noticed even though its
      // position is right.
      EXPECT_EQ(units[i].data.ToVector(), wholeRead.units.at(index)[i].data.ToVector())
          << "stream " << index << " unit " << i;
    }
  }
  // The failure stays.
  AccessUnit unit;
  std::string error;
  EXPECT_EQ(cut->ReadUnit(&unit, &error), MediaFileReader::Result::kError);
}

}  // namespace
}  // namespace dshowfilters
