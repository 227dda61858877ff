// A recording whose process is killed: the recovery journal beside the file
// lets isorecover rebuild a file that plays up to the last second written.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "mp4_graphrun_support.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace mp4e2e {
namespace {

// graphrun records a live-paced clip and is killed with SIGKILL once 3 s (75 frames) are
// written: the file holds only its head and media data, the journal the rest.
TEST(Mp4CrashTest, IsorecoverRebuildsAKilledRecording) {
  const std::string clip = (ScratchDir() / "crash-source.mp4").string();
  ASSERT_TRUE(
      MakeClip("-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 12 "
               "-c:v libx264 -bf 3 -g 50 -pix_fmt yuv420p -c:a aac",
               clip));
  const std::string out = (ScratchDir() / "crash.mp4").string();
  std::filesystem::remove(out);
  const e2e::GraphrunResult run =
      RecordUntilSignal("--live --source '" + clip + "' --sink '" + kMuxer + "' --dest '" + out + "'", 75, SIGKILL);
  ASSERT_EQ(run.status, 128 + SIGKILL) << "graphrun ended before it was killed\n" << run.output;
  const std::string journal = out + ".journal";
  ASSERT_TRUE(std::filesystem::exists(journal));
  EXPECT_EQ(e2e::ProbeStreams(out).size(), 0u) << "the killed recording is not readable before its rebuild";
  const double written = LastLoggedVideoTime(run.output);

  const std::string rebuilt = orvatest::RunCommandOutput(ORVA_BUILD_BIN_DIR "/isorecover '" + journal + "' 2>&1");
  EXPECT_NE(rebuilt.find(" rebuilt: "), std::string::npos) << rebuilt;
  EXPECT_FALSE(std::filesystem::exists(journal));
  const std::vector<e2e::ProbedStream> streams = e2e::ProbeStreams(out);
  ASSERT_EQ(streams.size(), 2u) << rebuilt;
  EXPECT_GE(streams[0].duration, written - 1.0) << "all but the last second written";
  EXPECT_GE(streams[1].duration, written - 1.5);
  EXPECT_EQ(e2e::DecodeErrors(out), "");
}

// Ctrl-C stops graphrun's graph: the file is finished and needs no journal.
TEST(Mp4CrashTest, AnInterruptFinishesTheRecording) {
  const std::string clip = Clip(ClipKind::kLongH264Aac);
  ASSERT_FALSE(clip.empty());
  const std::string out = (ScratchDir() / "interrupted.mp4").string();
  const e2e::GraphrunResult run =
      RecordUntilSignal("--live --source '" + clip + "' --sink '" + kMuxer + "' --dest '" + out + "'", 25, SIGINT);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(std::filesystem::exists(out + ".journal"));
  const std::vector<e2e::ProbedStream> streams = e2e::ProbeStreams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_GT(streams[0].frames, 0);
  EXPECT_EQ(e2e::DecodeErrors(out), "");
}

// Bad journals: a clear error, and the media file is left as it was.
TEST(Mp4CrashTest, IsorecoverRefusesWhatIsNoJournal) {
  const std::string media = (ScratchDir() / "not-recorded.mp4").string();
  const std::string journal = media + ".journal";
  orvatest::RunCommand("printf 'media' > '" + media + "' && printf 'nothing of the kind\\n' > '" + journal + "'");
  int status = 0;
  const std::string output =
      orvatest::RunCommandOutput(ORVA_BUILD_BIN_DIR "/isorecover '" + journal + "' 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("not a recording journal"), std::string::npos) << output;
  EXPECT_EQ(orvatest::RunCommandOutput("cat '" + media + "'"), "media");
  EXPECT_TRUE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace mp4e2e
