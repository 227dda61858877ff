// graphrun against real files: a demux source feeding the null renderer module.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "../filters/clip_fixture.h"
#include "support/temp_dir.h"

namespace {

using orvatest::MakeClip;
using orvatest::ProbePacketCounts;
using orvatest::TempDir;

// Has to match the "-t 2" the shared clip is made with; the live run's time is measured against
// it.
constexpr double kClipSeconds = 2.0;
// A module file name, a colon and the class id in braces. Leaving out the class id is a usage
// error, as the last test shows.
const std::string kNullRenderer = "nullrender.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}";

// The process's whole time is never shorter than its graph's, and a busy
// machine only adds to it: it serves only to show that a run took long.
struct RunResult {
  // Stays -1 when the process could not be started, and is set to -1 when it did not exit
  // normally, so it never looks like one of graphrun's own exit codes.
  int status = -1;
  std::string output;
  double seconds = 0;
};

RunResult RunGraphrun(const std::string& arguments) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  RunResult run;
  // `timeout` ends a hanging run after 60 seconds and kills it 5 seconds later if it is still
  // there, so a stuck graph fails its test instead of blocking the suite. Standard error joins
  // standard output because the tests search both for messages. The shell splits `arguments` into
  // words, so one string can carry several options.
  const std::string command = "timeout -k 5 60 " ORVA_BUILD_BIN_DIR "/graphrun " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) run.output += line;
  // The loop above has read to the end of the output, so the child cannot be blocked on a full
  // pipe while pclose waits for it. The clock is read after this, so the time includes the
  // process's exit.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

// Samples per kind ("video", "audio") as graphrun prints the null renderer's pins.
std::map<std::string, int> SamplesByKind(const std::string& output) {
  std::map<std::string, int> samples;
  // Only pins that report eos=1 match. A pin that never got its end of stream is missing from the
  // map, and comparing whole maps then fails.
  const std::regex line(R"(pin "[^"]*" (\w+) samples=(\d+) bytes=\d+ eos=1)");
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    // Adds up, so several pins of one kind give one total: two video pins with 50 and 10 samples
    // count as 60.
    samples[(*it)[1]] += std::stoi((*it)[2]);
  }
  return samples;
}

// Encoding is slow, so one clip is made for the whole suite and shared through static members.
// Tests must not change it; those that need another file write it beside the clip in the same
// directory.
class GraphrunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to come first, because Clip() builds its path from this directory.
    dir_ = new TempDir;
    // 2 seconds at 25 frames a second are 50 video frames; B-frames make decoding order differ
    // from presentation order. The outcome is only stored here and asserted in SetUp, where a
    // failure keeps the test body from running.
    made_ = MakeClip(
        "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-c:v libx264 -bf 3 -c:a aac -t 2",
        Clip());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made_); }
  static std::string Clip() { return (*dir_ / "clip.mp4").string(); }

  static TempDir* dir_;
  static bool made_;
};
TempDir* GraphrunTest::dir_ = nullptr;
bool GraphrunTest::made_ = false;

TEST_F(GraphrunTest, DeliversEveryPacketFfprobeCounts) {
  const RunResult run = RunGraphrun("--source " + Clip() + " --sink " + kNullRenderer);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("event 0x1 EC_COMPLETE 0x0 0x0\n"), std::string::npos) << run.output;
  const auto counts = ProbePacketCounts(Clip());
  // Exactly two streams, with index 0 taken as the video and 1 as the audio in the comparison
  // below.
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(SamplesByKind(run.output), (std::map<std::string, int>{{"video", counts.at(0)}, {"audio", counts.at(1)}}))
      << run.output;
}

TEST_F(GraphrunTest, LiveRunTakesTheClipsDurationAndDeliversWhatAFastRunDoes) {
  const RunResult live = RunGraphrun("--live --source " + Clip() + " --sink " + kNullRenderer);
  const RunResult fast = RunGraphrun("--source " + Clip() + " --sink " + kNullRenderer);
  ASSERT_EQ(live.status, 0) << live.output;
  ASSERT_EQ(fast.status, 0) << fast.output;
  EXPECT_EQ(SamplesByKind(fast.output), SamplesByKind(live.output));
  // Leaves a fifth of slack: at least 1.6 of the 2 seconds. There is no upper limit, since a
  // loaded machine may take longer.
  EXPECT_GE(live.seconds, 0.8 * kClipSeconds);
}

// A clip of a minute with one frame a second: paced by the clock it would
// outlast the 20-second stop, unpaced it ends at once (a busy machine is
// still far from that stop).
TEST_F(GraphrunTest, FastRunDoesNotWaitForTheClock) {
  const auto longClip = *dir_ / "minute.mp4";
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc=size=160x120:rate=1 -c:v libx264 -t 60", longClip));
  // The 20-second stop serves as the detector: a paced run would print "stopping after" and no
  // EC_COMPLETE, and both are checked.
  const RunResult fast = RunGraphrun("--seconds 20 --source " + longClip.string() + " --sink " + kNullRenderer);
  ASSERT_EQ(fast.status, 0) << fast.output;
  EXPECT_NE(fast.output.find("event 0x1 EC_COMPLETE"), std::string::npos) << fast.output;
  EXPECT_EQ(fast.output.find("stopping after"), std::string::npos) << fast.output;
}

TEST_F(GraphrunTest, SecondsStopsTheGraphEarly) {
  // Needs --live: unpaced, the 2-second clip could be finished before half a second is over.
  // Stopping by time still counts as success, so the status is 0.
  const RunResult run = RunGraphrun("--live --seconds 0.5 --source " + Clip() + " --sink " + kNullRenderer);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("EC_COMPLETE"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("stopping after 0.5 seconds"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" eos=0"), std::string::npos) << run.output;
}

TEST_F(GraphrunTest, FailsWithTheHresultWhenTheSourceBreaksMidStream) {
  // faststart moves the index to the front of the file, so the halved file still opens and the
  // graph gets built; the source fails only when it reaches the media data that was cut off.
  // Without it the index would be lost, and this would test a failure to open.
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc=size=640x480:rate=25 -c:v libx264 -crf 10 -movflags +faststart -t 2",
                       *dir_ / "whole.mp4"));
  const auto cut = *dir_ / "cut.mp4";
  std::filesystem::copy_file(*dir_ / "whole.mp4", cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  const RunResult run = RunGraphrun("--source " + cut.string() + " --sink " + kNullRenderer);
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("event 0x3 EC_ERRORABORT 0x8004022F"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("hr=0x8004022F"), std::string::npos) << run.output;
}

TEST_F(GraphrunTest, FailsWithTheHresultWhenTheGraphCannotBeBuilt) {
  struct Case {
    std::string arguments;
    const char* expected;
  };
  // One row for each stage that can fail: opening the source, loading the module, creating its
  // class, giving a file name to a sink that takes none, and connecting a sink behind a renderer,
  // which has no output to offer.
  const Case cases[] = {
      {"--source " + (*dir_ / "missing.mp4").string() + " --sink " + kNullRenderer, "hr=0x80070002"},
      {"--source " + Clip() + " --sink nosuchmodule.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}", "hr=0x8007007E"},
      {"--source " + Clip() + " --sink nullrender.so:{00000000-0000-0000-0000-000000000001}", "hr=0x80040111"},
      {"--source " + Clip() + " --sink " + kNullRenderer + " --dest out.mp4", "hr=0x80004002"},
      {"--source " + Clip() + " --filter " + kNullRenderer + " --sink " + kNullRenderer, "no free output pin"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunGraphrun(c.arguments);
    // Status 1 means the command line was understood but the graph failed; a wrong command line
    // gives 2.
    EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.arguments << "\n" << run.output;
    // Events come from a running graph, so none may be printed when building it failed.
    EXPECT_EQ(run.output.find("event "), std::string::npos) << run.output;
  }
}

// Needs no clip and no fixture: the command line is refused before the files and modules it names
// matter, so they need not exist.
TEST(Graphrun, RefusesAWrongCommandLine) {
  const char* cases[] = {
      "",
      "--sink nullrender.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}",
      "--source a.mp4",
      "--source a.mp4 --sink nullrender.so",
      "--source a.mp4 --sink nullrender.so:{not-a-clsid}",
      "--source a.mp4 --sink x.so:{C1F400A4-3F08-11D3-9F0B-006008039E37} --sink y.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}",
      "--seconds 0 --source a.mp4 --sink x.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}",
      "--seconds soon --source a.mp4 --sink x.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}",
      "--source",
      "--loop --source a.mp4 --sink x.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}",
      // --pages names a filter of the command line, once.
      "--source a.mp4 --sink x.so:{C1F400A4-3F08-11D3-9F0B-006008039E37} --pages y.so",
      "--source a.mp4 --sink x.so:{C1F400A4-3F08-11D3-9F0B-006008039E37} --pages sink --pages-before sink",
  };
  for (const char* arguments : cases) {
    const RunResult run = RunGraphrun(arguments);
    EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("usage: graphrun"), std::string::npos) << arguments;
  }
}

}  // namespace
