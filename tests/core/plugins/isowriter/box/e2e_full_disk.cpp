// End to end on a full disk: a small tmpfs fills while a clip is written or
// while fast start moves the media data. Needs the right to mount.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/event_callback.h"
#include "core/plugins/isowriter/box/mp4_journal.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using namespace e2e;

std::vector<std::wstring>* g_errors = nullptr;

LONG CollectError(LONG_PTR, BSTR name, const wchar_t* text) {
  if (std::wstring(name) == L"error") g_errors->push_back(text);
  return 0;
}

// Writes zeros into a new file until the file system refuses more.
void FillUp(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::vector<char> block(4096, 0);
  for (int i = 0; i < 1 << 20 && out.write(block.data(), long(block.size())) && out.flush(); ++i) {
  }
}

// Video and audio packets ffprobe reads.
size_t CountVideoAndAudioPackets(const std::string& path) {
  size_t count = 0;
  for (int stream = 0; stream < 2; ++stream) count += ProbePts(path, stream).size();
  return count;
}

class FullDiskEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvatest::TempDir("mp4full");
    // Ten seconds of video and sound: about 700 KB of media data.
    clip_ = new Clip(Demux(MakeClip(*dir_, "source.ts",
                                    "-f lavfi -t 10 -i testsrc2=size=320x240:rate=25 -f lavfi -t 10 "
                                    "-i sine=sample_rate=48000 -c:v libx264 -bf 3 -pix_fmt yuv420p -c:a aac")));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete dir_;
  }
  void SetUp() override { ASSERT_EQ(clip_->formats.size(), 2u) << "ffmpeg could not make the source clip"; }
  void TearDown() override {
    if (mounted_) orvatest::RunCommand("umount '" + disk_.path().string() + "'");
  }

  // Mounts a tmpfs of `size` on a fresh folder; skips the test when that is
  // not permitted.
  void Mount(const std::string& size) {
    mounted_ = orvatest::RunCommand("mount -t tmpfs -o size=" + size + " tmpfs '" + disk_.path().string() +
                                    "' 2>/dev/null") == 0;
    if (!mounted_) GTEST_SKIP() << "mounting a tmpfs is not permitted here, so no disk can be filled";
  }

  static orvatest::TempDir* dir_;
  static Clip* clip_;
  orvatest::TempDir disk_{"mp4disk"};
  bool mounted_ = false;
};

orvatest::TempDir* FullDiskEndToEnd::dir_ = nullptr;
Clip* FullDiskEndToEnd::clip_ = nullptr;

// The disk fills while samples are written: the file layer reports it once
// (two "error" events, one pause), every later sample fails at once, and the
// file is finished with the samples it took, in the room kept for its movie box.
TEST_F(FullDiskEndToEnd, WritingStopsAtTheFirstFailedWriteAndTheFileIsFinished) {
  Mount("256k");
  const std::string path = (disk_ / "out.mp4").string();
  std::vector<std::wstring> errors;
  g_errors = &errors;
  RegisterEventCallback(0, CollectError);
  std::vector<HRESULT> results;
  WriteOptions options;
  options.sampleResults = &results;
  const bool written = WriteClip(*clip_, path, options);
  UnregisterEventCallback(0, CollectError);

  EXPECT_FALSE(written);
  const auto firstFailure = std::find(results.begin(), results.end(), E_FAIL);
  ASSERT_NE(firstFailure, results.end());
  EXPECT_TRUE(std::all_of(firstFailure, results.end(), [](HRESULT r) { return r == E_FAIL; }));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], L"WriteFile failed - trying one more time");
  const uint64_t fileSize = std::filesystem::file_size(path);
  const std::vector<TopBox> boxes = TopLevelBoxes(path);
  for (const TopBox& box : boxes) EXPECT_LE(box.offset + box.size, fileSize) << box.type;
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().type, "moov");
  const auto taken = static_cast<size_t>(firstFailure - results.begin());
  EXPECT_EQ(CountVideoAndAudioPackets(path), taken) << "every sample the disk took";
  EXPECT_EQ(DecodeErrors(path), "");
}

// Writes inside the room kept ahead wait in the file layer's buffer. When
// passing them on fails all the same (here: a file size limit, which the room
// kept does not see), the samples they held must not be listed by a movie
// box: the file stays unfinished, and its journal rebuilds it with the
// samples the file holds.
TEST_F(FullDiskEndToEnd, BufferedBytesThatCannotBeWrittenLeaveTheFileToItsJournal) {
  const std::string path = (dir_->path() / "limited.mp4").string();
  const std::string journal = MP4Journal_PathFor(path);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 300 << 10;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  WriteOptions options;
  options.journal = journal;
  options.beforeFinish = [&] { setrlimit(RLIMIT_FSIZE, &saved); };  // the movie box could be written
  const bool written = WriteClip(*clip_, path, options);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  const std::vector<TopBox> boxes = TopLevelBoxes(path);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().type, "moov") << "a movie box would list samples the file does not hold";
  MP4RecoveryReport report;
  std::string error;
  ASSERT_TRUE(MP4Journal_Rebuild(journal, path, &report, &error)) << error;
  EXPECT_GT(report.samples, 0u);
  EXPECT_EQ(CountVideoAndAudioPackets(path), report.samples);
  EXPECT_EQ(DecodeErrors(path), "");
}

// The disk fills up (another writer) before the file is finished: the room
// kept for the movie box takes it, and fast start moves the media data
// within the file, so the file comes out as it does on an empty disk.
TEST_F(FullDiskEndToEnd, FastStartOnAFullDiskFinishesInTheRoomKept) {
  const std::string reference = (dir_->path() / "reference.mp4").string();
  ASSERT_TRUE(WriteClip(*clip_, reference, {.fastStart = true}));

  Mount("2m");
  const std::string path = (disk_ / "out.mp4").string();
  WriteOptions options;
  options.fastStart = true;
  options.beforeFinish = [this] { FillUp((disk_ / "filler").string()); };
  EXPECT_TRUE(WriteClip(*clip_, path, options));
  const uint64_t size = std::filesystem::file_size(reference);
  ASSERT_EQ(std::filesystem::file_size(path), size);
  EXPECT_TRUE(ReadBytes(path, 0, size) == ReadBytes(reference, 0, size));
}

}  // namespace
