// Files that cannot be written: a missing folder fails the open with status
// 1, a full disk (a small tmpfs the test mounts) stops the recording with
// status 1; either way the run ends with the graph's error.
#include <gtest/gtest.h>

#include <filesystem>

#include "mp4_graphrun_support.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace mp4e2e {
namespace {

TEST(Mp4FailuresTest, MissingFolderSendsStatusOneAndStopsTheRun) {
  const std::string clip = Clip(ClipKind::kH264Aac);
  ASSERT_FALSE(clip.empty());
  const e2e::GraphrunResult run = Record(clip, kMuxer, (ScratchDir() / "missing" / "a.mp4").string());
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(MuxStatuses(run.output), std::vector<int>{1}) << run.output;
  EXPECT_NE(run.output.find("EC_ERRORABORT"), std::string::npos);
}

class Mp4FullDiskTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mounted_) orvatest::RunCommand("umount '" + disk_.path().string() + "'");
  }
  void Mount(const std::string& size) {
    mounted_ = orvatest::RunCommand("mount -t tmpfs -o size=" + size + " tmpfs '" + disk_.path().string() +
                                    "' 2>/dev/null") == 0;
    if (!mounted_) GTEST_SKIP() << "mounting a tmpfs is not permitted here, so no disk can be filled";
  }
  orvatest::TempDir disk_{"isowriter-full"};
  bool mounted_ = false;
};

// The clip's media data is about 1.4 MB; the disk takes 512 KB. The file is
// finished with what the disk took and plays up to there.
TEST_F(Mp4FullDiskTest, FullDiskStopsTheRecordingWithStatusOne) {
  const std::string clip = Clip(ClipKind::kLongH264Aac);
  ASSERT_FALSE(clip.empty());
  Mount("512k");
  const std::string out = (disk_.path() / "full.mp4").string();
  const e2e::GraphrunResult run = Record(clip, kMuxer, out);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(MuxStatuses(run.output), (std::vector<int>{0, 1})) << run.output;
  EXPECT_NE(run.output.find("EC_ERRORABORT"), std::string::npos);
  const std::vector<e2e::ProbedStream> streams = e2e::ProbeStreams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_GT(streams[0].duration, 5.0) << "seconds of video the disk took";
  EXPECT_GT(streams[0].frames, 125);
  EXPECT_EQ(e2e::DecodeErrors(out), "");
}

// With the movie box reserved in advance the file stays whole up to the
// last frame the disk took.
TEST_F(Mp4FullDiskTest, FullDiskKeepsAReservedMovieReadable) {
  const std::string source = (ScratchDir() / "full-source.mov").string();
  ASSERT_TRUE(
      MakeClip("-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 "
               "-c:v mpeg2video -b:v 5M -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -c:a pcm_s16le",
               source));
  Mount("1m");
  const std::string out = (disk_.path() / "full.mov").string();
  const e2e::GraphrunResult run = Record(source, kBroadcastWriter, out,
                                         "--prop PROPID_orvaMP4MuxerMuxType=0x208 "
                                         "--prop PROPID_orvaMP4MuxerAdvanceDuration=5");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(MuxStatuses(run.output), (std::vector<int>{0, 1})) << run.output;
  const std::vector<e2e::ProbedStream> streams = e2e::ProbeStreams(out);
  ASSERT_GE(streams.size(), 1u);
  EXPECT_GT(streams[0].frames, 0);
  EXPECT_EQ(e2e::DecodeErrors(out), "");
}

// A movie box reserved for less than the recording lasts ends the recording
// where it is full, reported as a failed write (status 1, the graph's
// error); the file holds the reserved second whole.
TEST(Mp4ReservedMovieTest, AFullReservationStopsTheRecordingWithStatusOne) {
  const std::string source = (ScratchDir() / "reserved-source.mov").string();
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 "
                       "-c:v mpeg2video -b:v 5M -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -c:a pcm_s16le",
                       source));
  const std::string out = (ScratchDir() / "reserved.mov").string();
  const e2e::GraphrunResult run = Record(source, kBroadcastWriter, out,
                                         "--prop PROPID_orvaMP4MuxerMuxType=0x208 "
                                         "--prop PROPID_orvaMP4MuxerAdvanceDuration=1");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(MuxStatuses(run.output), (std::vector<int>{0, 1})) << run.output;
  EXPECT_NE(run.output.find("EC_ERRORABORT"), std::string::npos);
  const std::vector<e2e::ProbedStream> streams = e2e::ProbeStreams(out);
  ASSERT_GE(streams.size(), 1u);
  EXPECT_GE(streams[0].frames, 20);  // the second reserved, less what the GOP analysis holds back
  EXPECT_LE(streams[0].frames, 25);
  EXPECT_EQ(e2e::DecodeErrors(out), "");
}

}  // namespace
}  // namespace mp4e2e
