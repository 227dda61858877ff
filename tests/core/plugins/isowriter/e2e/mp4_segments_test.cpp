// graphrun writing numbered files: cut at the first key frame past each
// segment duration, every file starting with a key frame and decoding on its
// own, no frame lost or doubled across a cut; "%t" names and the small-files flag.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "mp4_graphrun_support.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace mp4e2e {
namespace {

void ExpectSegmentsHoldTheClip(const std::vector<std::string>& files, const std::string& clip) {
  int video = 0;
  int audio = 0;
  for (const std::string& file : files) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(e2e::FirstVideoFlags(file), "K") << file;
    EXPECT_EQ(e2e::DecodeErrors(file), "") << file;
    video += CountPackets(file, "v");
    audio += CountPackets(file, "a");
  }
  EXPECT_EQ(video, CountPackets(clip, "v"));
  EXPECT_EQ(audio, CountPackets(clip, "a"));
}

TEST(Mp4SegmentsTest, PatternWritesTenSecondFilesCutAtKeyFrames) {
  const std::string clip = Clip(ClipKind::kLongH264Aac);
  ASSERT_FALSE(clip.empty());
  const auto folder = ScratchDir() / "pattern";
  std::filesystem::create_directories(folder);
  const e2e::GraphrunResult run =
      Record(clip, kMuxer, (folder / "clip%03d.mp4").string(), "--prop PROPID_orvaMP4MuxerSegmentDuration=10000");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> files;
  for (const char* name : {"clip000.mp4", "clip001.mp4", "clip002.mp4", "clip003.mp4"}) {
    files.push_back((folder / name).string());
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "clip004.mp4"));
  // Status 0 at each open, 2 with the finished file at each cut.
  EXPECT_EQ(MuxStatuses(run.output), (std::vector<int>{0, 2, 0, 2, 0, 2, 0}));
  EXPECT_EQ(FinishedFiles(run.output), (std::vector<std::string>{files[0], files[1], files[2]}));
  ExpectSegmentsHoldTheClip(files, clip);
  // Key frames every 1.92 s: the first one past 10 s is at 11.52 s.
  EXPECT_EQ(CountPackets(files[0], "v"), 288);
}

TEST(Mp4SegmentsTest, SmallFilesFlagNumbersAPlainNameAndTimePlaceholderIsReplaced) {
  const std::string clip = Clip(ClipKind::kLongH264Aac);
  ASSERT_FALSE(clip.empty());
  const auto folder = ScratchDir() / "small";
  std::filesystem::remove_all(folder);  // the files of an earlier repetition
  std::filesystem::create_directories(folder);
  const e2e::GraphrunResult run = Record(clip, kMuxer, (folder / "show%t.mp4").string(),
                                         "--prop PROPID_orvaMP4MuxerMuxType=0x100 "
                                         "--prop PROPID_orvaMP4MuxerSegmentDuration=20000");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  const std::regex named(".*/show\\d{8}-\\d{6}_0000[01]\\.mp4");
  for (const std::string& file : files) EXPECT_TRUE(std::regex_match(file, named)) << file;
  ExpectSegmentsHoldTheClip(files, clip);
}

}  // namespace
}  // namespace mp4e2e
