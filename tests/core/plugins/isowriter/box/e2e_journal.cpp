// End to end: the recovery journal. A file taken as it stood before its
// movie box was written (a crash) is rebuilt from its journal into the file
// the writer would have finished; journals that are damaged, cut short or no
// journals at all give a clear error or leave out what they cannot vouch for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/plugins/isowriter/box/mp4_journal.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using namespace e2e;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class JournalEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvatest::TempDir("mp4journal");
    clip_ = new Clip(Demux(MakeClip(*dir_, "source.ts",
                                    "-f lavfi -t 3 -i testsrc2=size=160x120:rate=25 -f lavfi -t 3 "
                                    "-i sine=sample_rate=48000 -c:v libx264 -bf 3 -pix_fmt yuv420p -c:a aac")));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete dir_;
  }
  void SetUp() override { ASSERT_EQ(clip_->formats.size(), 2u) << "ffmpeg could not make the source clip"; }

  // Writes the clip with a journal; `crashed` receives the file as it stood
  // before the movie box. Answers the finished file's path.
  static std::string Record(uint32_t muxMode, const std::string& name, const std::string& crashed) {
    const std::string finished = (dir_->path() / name).string();
    WriteOptions options;
    options.muxMode = muxMode;
    options.journal = MP4Journal_PathFor(crashed);
    options.beforeFinish = [&] { std::filesystem::copy_file(finished, crashed); };
    EXPECT_TRUE(WriteClip(*clip_, finished, options));
    return finished;
  }

  static orvatest::TempDir* dir_;
  static Clip* clip_;
};

orvatest::TempDir* JournalEndToEnd::dir_ = nullptr;
Clip* JournalEndToEnd::clip_ = nullptr;

TEST_F(JournalEndToEnd, RebuildGivesTheFileTheWriterWouldHaveFinished) {
  for (const uint32_t mode : {uint32_t{MP4MUXTYPE_MP4}, uint32_t{MP4MUXTYPE_MOV}}) {
    SCOPED_TRACE(mode);
    const std::string crashed = (dir_->path() / ("crashed-" + std::to_string(mode))).string();
    const std::string finished = Record(mode, "finished-" + std::to_string(mode), crashed);
    EXPECT_TRUE(ProbeStreams(crashed).empty()) << "a file without its movie box is not readable";
    MP4RecoveryReport report;
    std::string error;
    ASSERT_TRUE(MP4Journal_Rebuild(MP4Journal_PathFor(crashed), crashed, &report, &error)) << error;
    EXPECT_EQ(report.samples, clip_->units.size());
    EXPECT_EQ(report.tracks, 2u);
    EXPECT_EQ(ReadText(crashed), ReadText(finished));
  }
}

// A crash can come at any moment: whatever the journal has put on the system
// lists only bytes the media file already holds, although the file layer
// gathers small writes before they reach the system.
TEST_F(JournalEndToEnd, TheJournalNeverListsBytesTheFileDoesNotHoldYet) {
  const std::string path = (dir_->path() / "moments.mp4").string();
  const std::string journal = (dir_->path() / "moments.mp4.journal").string();
  size_t listed = 0;
  WriteOptions options;
  options.journal = journal;
  options.afterSample = [&] {
    const uint64_t held = std::filesystem::file_size(path);
    std::istringstream lines(ReadText(journal));
    listed = 0;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string kind;
      uint64_t track = 0, pos = 0, size = 0;
      if (!(fields >> kind >> track >> pos >> size) || kind != "sample") continue;
      ++listed;
      ASSERT_LE(pos + size, held) << "listed sample " << listed << " is not in the file";
    }
  };
  ASSERT_TRUE(WriteClip(*clip_, path, options));
  EXPECT_GT(listed, 1u) << "the journal put no samples on the system while the clip was written";
}

TEST_F(JournalEndToEnd, DamagedJournalsAndFilesLoseOnlyWhatTheyCannotVouchFor) {
  const std::string crashed = (dir_->path() / "damaged.mp4").string();
  Record(MP4MUXTYPE_MP4, "damaged-finished.mp4", crashed);
  const std::string journal = ReadText(MP4Journal_PathFor(crashed));
  const std::string media = ReadText(crashed);
  const size_t lastLine = journal.rfind('\n', journal.size() - 2) + 1;
  const size_t firstSample = journal.find("\nsample ") + 1;
  const struct {
    const char* name;
    std::string journal;
    std::string media;
    size_t samplesLost;  // of the clip's units; SIZE_MAX: the rebuild fails
    const char* error;
  } cases[] = {
      {"the last line cut short", journal.substr(0, journal.size() - 5), media, 1, ""},
      {"the media file's last sample cut short", journal, media.substr(0, media.size() - 10), 1, ""},
      {"a damaged line ends the journal there", journal.substr(0, lastLine) + "sample x\n", media, 1, ""},
      {"no journal at all", "ftyp isom\n", media, SIZE_MAX, "not a recording journal"},
      {"no writer line", "orva-mp4-journal 1\nwriter 3\n", media, SIZE_MAX, "writer line"},
      {"a track line with bad bytes", journal.substr(0, journal.find("sps=") + 4) + "zz\n", media, SIZE_MAX,
       "no sample"},
      {"samples of a track never described",
       journal.substr(0, journal.find("\ntrack ") + 1) + journal.substr(firstSample), media, SIZE_MAX, "no sample"},
      {"no media file", journal, "", SIZE_MAX, "cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_->path() / "case.mp4").string();
    std::filesystem::remove(path);
    if (!c.media.empty()) WriteText(path, c.media);
    WriteText(MP4Journal_PathFor(path), c.journal);
    MP4RecoveryReport report;
    std::string error;
    const bool rebuilt = MP4Journal_Rebuild(MP4Journal_PathFor(path), path, &report, &error);
    if (c.samplesLost == SIZE_MAX) {
      EXPECT_FALSE(rebuilt);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      if (!c.media.empty()) EXPECT_EQ(ReadText(path), c.media) << "the media file is left as it was";
      continue;
    }
    ASSERT_TRUE(rebuilt) << error;
    EXPECT_EQ(report.samples, clip_->units.size() - c.samplesLost);
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

}  // namespace
