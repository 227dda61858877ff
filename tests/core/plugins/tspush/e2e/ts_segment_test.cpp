// graphrun writing numbered segment files from a 45 s clip: cut at key
// frames every 10 s, each starting with the program tables and a key frame,
// the oldest deleted so that the newest 3 remain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "graphrun_process.h"
#include "support/temp_dir.h"
#include "ts_clips.h"
#include "ts_e2e_support.h"

namespace tse2e {
namespace {

constexpr int kSegments = 5;  // cuts at 10, 20, 30 and 40 s

class TsSegmentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_ = ScratchDir() / "long.mp4";
    made_ = MakeClip(
        "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 45 "
        "-c:v libx264 -g 50 -pix_fmt yuv420p -c:a aac -ac 2",
        clip_);
  }
  void SetUp() override { ASSERT_TRUE(made_); }

  // Segments of 10 s into `folder`, keeping `kept`.
  static void WriteSegments(const std::filesystem::path& folder, int kept) {
    std::filesystem::create_directories(folder);
    const e2e::GraphrunResult run = e2e::RunGraphrun(
        "--source " + clip_.string() + " --sink " + kTsWriter + " --dest " + (folder / "seg%03d.ts").string() +
            " --prop PROPID_orvaHLSWriterSegmentSize=10 --prop PROPID_orvaHLSWriterDeleteSegments=" +
            std::to_string(kept),
        120);
    ASSERT_EQ(run.status, 0) << run.output;
  }

  static std::filesystem::path Segment(const std::filesystem::path& folder, int number) {
    char name[16];
    std::snprintf(name, sizeof name, "seg%03d.ts", number);
    return folder / name;
  }

  static inline std::filesystem::path clip_;
  static inline bool made_ = false;
};

// PAT, PMT, then the first video packet is a random access point that ffprobe decodes as a key frame.
void ExpectSegmentStart(const std::filesystem::path& segment) {
  const std::vector<TsPacket> packets = ReadPackets(ReadFile(segment));
  ASSERT_GT(packets.size(), 2u) << segment;
  EXPECT_EQ(packets[0].pid, 0) << segment;
  EXPECT_EQ(packets[1].pid, 768) << segment;
  const auto video = std::find_if(packets.begin(), packets.end(), [](const TsPacket& p) { return p.pid == 769; });
  ASSERT_NE(video, packets.end()) << segment;
  EXPECT_TRUE(video->unitStart && video->randomAccess) << segment;
  int status = -1;
  const std::string flags = orvatest::RunCommandOutput(
      "ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries packet=flags -of csv=p=0 '" +
          segment.string() + "'",
      &status);
  EXPECT_EQ(flags.substr(0, 1), "K") << segment;
}

TEST_F(TsSegmentTest, SegmentsStartWithTablesAndAKeyFrameAndHoldEveryFrame) {
  const auto folder = ScratchDir() / "all";
  WriteSegments(folder, 0);
  int videoPackets = 0;
  int audioPackets = 0;
  for (int number = 1; number <= kSegments; ++number) {
    const auto segment = Segment(folder, number);
    ASSERT_TRUE(std::filesystem::exists(segment)) << segment;
    ExpectSegmentStart(segment);
    videoPackets += CountPackets(segment, "v");
    audioPackets += CountPackets(segment, "a");
    EXPECT_EQ(DecodeWarnings(segment), "") << segment;
  }
  EXPECT_FALSE(std::filesystem::exists(Segment(folder, kSegments + 1)));
  EXPECT_EQ(videoPackets, CountPackets(clip_, "v"));
  EXPECT_EQ(audioPackets, CountPackets(clip_, "a"));
  // 10 s of video each but the last, by its frame count.
  EXPECT_EQ(CountPackets(Segment(folder, 2), "v"), 250);
}

TEST_F(TsSegmentTest, OnlyTheNewestSegmentsAreKept) {
  const auto folder = ScratchDir() / "kept";
  WriteSegments(folder, 3);
  for (int number = 1; number <= kSegments; ++number) {
    EXPECT_EQ(std::filesystem::exists(Segment(folder, number)), number > kSegments - 3) << number;
  }
}

// The second segment's folder does not exist: the run ends with the writer's
// error instead of completing, and the first segment is whole.
TEST(TsSegmentFailureTest, ASegmentFileThatCannotBeOpenedEndsTheRunWithAnError) {
  const auto clip = Clip(ClipKind::kMpeg2Mp2);  // a sequence header every 0.48 s
  ASSERT_FALSE(clip.empty());
  const auto folder = ScratchDir() / "failing";
  std::filesystem::create_directories(folder / "part1");
  const e2e::GraphrunResult run =
      e2e::RunGraphrun("--source " + clip.string() + " --sink " + kTsWriter + " --dest " +
                           (folder / "part%d" / "seg.ts").string() + " --prop PROPID_orvaHLSWriterSegmentSize=1",
                       60);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("EC_ERRORABORT"), std::string::npos) << run.output;
  EXPECT_EQ(DecodeWarnings(folder / "part1" / "seg.ts"), "");
  EXPECT_GT(CountPackets(folder / "part1" / "seg.ts", "v"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "part2"));
}

}  // namespace
}  // namespace tse2e
