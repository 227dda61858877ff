// End to end: H.264 with B-frames and AAC, made by ffmpeg, written as MP4, MOV,
// 3GP and M4V files and read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using namespace e2e;

// ffmpeg encodes one two-second clip for the whole suite, and the tests share it through the
// static clip_. They also write into one shared directory, so a new test needs a file name of its
// own to keep its output apart.
class H264AacEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvatest::TempDir("mp4e2e");
    const std::string source =
        MakeClip(*dir_, "source.ts",
                 "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                 "-t 2 -c:v libx264 -preset veryfast -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k");
    // A failed ffmpeg run gives an empty path, which Demux answers with an empty clip; SetUp then
    // reports it through the missing formats.
    clip_ = new Clip(Demux(source));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete dir_;
  }
  // A fatal failure here keeps gtest from running the test body. The count is checked before
  // formats[0] is read, and the tests build on this order: index 0 is the video, which leaves 1
  // for the audio.
  void SetUp() override {
    ASSERT_EQ(clip_->formats.size(), 2u) << "ffmpeg could not make the source clip";
    ASSERT_EQ(clip_->formats[0].kind, BS::kTrackVideo);
  }

  // A failed write is recorded without ending the test, and the path is returned all the same, so
  // the checks that follow still run on whatever was written.
  std::string Write(const std::string& name, uint32_t muxMode, bool fastStart = false) {
    const std::string path = (*dir_ / name).string();
    EXPECT_TRUE(WriteClip(*clip_, path, {.muxMode = muxMode, .fastStart = fastStart})) << name;
    return path;
  }

  static orvatest::TempDir* dir_;
  static Clip* clip_;
};

orvatest::TempDir* H264AacEndToEnd::dir_ = nullptr;
Clip* H264AacEndToEnd::clip_ = nullptr;

// Presentation times relative to the stream's first unit in decode order.
std::vector<int64_t> Relative(std::vector<int64_t> pts) {
  // Subtracting the first value cancels a constant shift between source and output, yet keeps the
  // reordering: 80, 200, 120 becomes 0, 120, 40. An empty list stays empty.
  const int64_t first = pts.empty() ? 0 : pts.front();
  for (int64_t& t : pts) t -= first;
  return pts;
}

// Times are in microseconds. The fatal checks leave only this helper, not the calling test; the
// size check comes first so that the index fits both lists.
void ExpectSameTimes(const std::vector<int64_t>& ours, const std::vector<int64_t>& source, int64_t tolerance) {
  ASSERT_EQ(ours.size(), source.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], source[i], tolerance) << "unit " << i;
}

TEST_F(H264AacEndToEnd, Mp4KeepsCodecsFramesDurationsAndPresentationOrder) {
  const std::string path = Write("out.mp4", MP4MUXTYPE_MP4);
  const std::vector<ProbedStream> streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codecName, "h264");
  EXPECT_EQ(streams[0].frames, static_cast<long>(clip_->UnitCount(0)));
  EXPECT_NEAR(streams[0].duration, 2.0, 0.05);
  EXPECT_EQ(streams[1].codecName, "aac");
  EXPECT_EQ(streams[1].packets, static_cast<long>(clip_->UnitCount(1)));
  // The first frame, the encoder's priming, lies before 0: decoded, never shown.
  EXPECT_EQ(streams[1].frames, static_cast<long>(clip_->UnitCount(1)) - 1);
  EXPECT_NEAR(streams[1].duration, 2.0, 0.05);

  // B-frames: presentation order differs from decode order and must survive.
  const std::vector<int64_t> sourcePts = Relative(clip_->Pts(0));
  // Without reordered pictures in the source, a writer that lost the presentation order would pass
  // the comparison below, so the clip itself is checked first.
  ASSERT_FALSE(std::is_sorted(sourcePts.begin(), sourcePts.end()));
  // WriteClip rounds times to whole milliseconds. Each can move by up to 500 us, so the difference
  // of two can be off by 1000.
  ExpectSameTimes(Relative(ProbePts(path, 0)), sourcePts, 1000);
  ExpectSameTimes(Relative(ProbePts(path, 1)), Relative(clip_->Pts(1)), 1000);
  EXPECT_EQ(DecodeErrors(path), "");
}

TEST_F(H264AacEndToEnd, ContainerFlavoursCarryTheirBrands) {
  const struct {
    uint32_t muxMode;
    const char* name;
    // The explicit lengths are needed because the text holds zero bytes, at which a plain C string
    // would end. The 3GP literal is split since a hex escape would otherwise swallow the digit 3
    // that follows it.
    std::string ftyp;  // major brand, minor version, compatible brands
  } cases[] = {
      {MP4MUXTYPE_MP4, "brand.mp4", std::string("isom\0\0\0\0isommp41", 16)},
      {MP4MUXTYPE_MOV, "brand.mov", std::string("qt  \x20\x05\x03\0qt  ", 12) + std::string(12, '\0')},
      {MP4MUXTYPE_3GP, "brand.3gp", std::string("3gp4\0\0\0\x00" "3gp4", 12)},
      {MP4MUXTYPE_M4V, "brand.m4v", std::string("M4V \0\0\0\0M4V mp42isom", 20)},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.muxMode);
    const std::vector<TopBox> boxes = TopLevelBoxes(path);
    ASSERT_FALSE(boxes.empty()) << c.name;
    EXPECT_EQ(boxes[0].type, "ftyp") << c.name;
    // The box adds 4 bytes of size and 4 of type to its payload: 16 bytes of MP4 brands make a box
    // of 24. The payload is therefore read from offset 8.
    EXPECT_EQ(boxes[0].size, c.ftyp.size() + 8) << c.name;
    const std::vector<uint8_t> ftyp = ReadBytes(path, 8, c.ftyp.size());
    EXPECT_EQ(std::string(ftyp.begin(), ftyp.end()), c.ftyp) << c.name;
    const std::vector<ProbedStream> streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u) << c.name;
    EXPECT_EQ(streams[0].codecName, "h264") << c.name;
    EXPECT_EQ(streams[0].frames, static_cast<long>(clip_->UnitCount(0))) << c.name;
    EXPECT_EQ(streams[1].codecName, "aac") << c.name;
    EXPECT_EQ(DecodeErrors(path), "") << c.name;
  }
}

TEST_F(H264AacEndToEnd, FastStartPutsTheMovieBoxFirstWithWorkingOffsets) {
  const std::string plain = Write("plain.mp4", MP4MUXTYPE_MP4);
  const std::string fast = Write("fast.mp4", MP4MUXTYPE_MP4, true);
  std::vector<std::string> plainOrder;
  std::vector<std::string> fastOrder;
  for (const TopBox& box : TopLevelBoxes(plain)) plainOrder.push_back(box.type);
  for (const TopBox& box : TopLevelBoxes(fast)) fastOrder.push_back(box.type);
  EXPECT_EQ(plainOrder, (std::vector<std::string>{"ftyp", "wide", "mdat", "moov"}));
  EXPECT_EQ(fastOrder, (std::vector<std::string>{"ftyp", "moov", "wide", "mdat"}));
  // Every sample is found where the moved offsets point: the decoded content is the same.
  const std::string digests = FrameDigests(plain);
  // Two empty outputs would also compare equal. A digest row begins with its stream index and a
  // comma, so this proves that frames of stream 0 were decoded.
  EXPECT_NE(digests.find("0,"), std::string::npos);
  EXPECT_EQ(FrameDigests(fast), digests);
  EXPECT_EQ(DecodeErrors(fast), "");
}

// Two encodings back to back (High profile with B-frames, then Baseline):
// the second SPS and PPS reuse the ids of the first with other content, stay
// in their sample and the second part decodes too.
TEST(ParameterSetChangeEndToEnd, ASecondEncodingInTheSameStreamDecodes) {
  orvatest::TempDir dir("mp4sets");
  const std::string encode = "-f lavfi -t 2 -i testsrc2=size=320x240:rate=25 -pix_fmt yuv420p -c:v libx264 ";
  const std::string first = MakeClip(dir, "first.ts", encode + "-profile:v high -bf 3");
  // Starts where the first ends (its times begin 1.48 s in, with the B-frame delay).
  const std::string second = MakeClip(dir, "second.ts", encode + "-profile:v baseline -output_ts_offset 2.08");
  // MakeClip returns an empty path on failure, and cat needs both files.
  ASSERT_FALSE(first.empty() || second.empty());
  const std::string source = (dir / "both.ts").string();
  ASSERT_EQ(orvatest::RunCommand("cat '" + first + "' '" + second + "' > '" + source + "'"), 0);
  const Clip clip = Demux(source);
  // Two seconds at 25 frames per second, twice: both encodings must arrive as units of the one
  // stream 0.
  ASSERT_EQ(clip.UnitCount(0), 100u);

  const std::string path = (dir / "out.mp4").string();
  ASSERT_TRUE(WriteClip(clip, path, {}));
  const std::vector<ProbedStream> streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  // 50 frames would mean that only one of the two encodings survived.
  EXPECT_EQ(streams[0].frames, 100);
  EXPECT_EQ(DecodeErrors(path), "");
}

TEST(AmrEndToEnd, NeedsAnAmrEncoder) {
  const std::string encoders = orvatest::RunCommandOutput("ffmpeg -hide_banner -encoders 2>/dev/null");
  // Both spellings are searched because "libopencore_amrnb" does not contain "amr_nb".
  if (encoders.find("amr_nb") == std::string::npos && encoders.find("libopencore_amrnb") == std::string::npos) {
    GTEST_SKIP() << "this ffmpeg has no AMR-NB encoder, so no AMR clip can be made";
  }
  orvatest::TempDir dir("amre2e");
  const std::string source = MakeClip(dir, "source.amr", "-f lavfi -i sine=sample_rate=8000 -t 2 -ar 8000 -ac 1");
  const Clip clip = Demux(source);
  // Also catches a failed encoding, since Demux gives no formats for an empty path.
  ASSERT_EQ(clip.formats.size(), 1u);
  const std::string path = (dir / "out.3gp").string();
  ASSERT_TRUE(WriteClip(clip, path, {.muxMode = MP4MUXTYPE_3GP}));
  const std::vector<ProbedStream> streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codecName, "amr_nb");
  EXPECT_EQ(DecodeErrors(path), "");
}

}  // namespace
