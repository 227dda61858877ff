/*
 * Checks that two streams read through one SharedUnitReader get the same units as when each has a
 * MediaFileReader of its own. ReadApart produces the expected bytes with separate readers, and
 * Step advances one stream of the shared reader while noting its units and final result. The tests
 * vary how the two streams are asked: in turn, one far ahead, from two threads, with one released
 * early, and on a cut file.
 */
#include "dshow/filters/shared_unit_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "clip_fixture.h"
#include "reader_fixture.h"
#include "support/temp_dir.h"

namespace dshowfilters {
namespace {

using orvatest::OpenReaderOrFail;
using Result = MediaFileReader::Result;

// Keeps plain copies of the bytes, so that results of different readers can be compared with ==.
struct StreamRead {
  std::vector<std::vector<std::uint8_t>> units;  // each unit's bytes, in order
  Result last = Result::kUnit;
  std::string error;
};

// Every unit of each stream, from readers of their own.
std::map<int, StreamRead> ReadApart(const std::filesystem::path& path) {
  std::map<int, StreamRead> reads;
  for (int stream : {0, 1}) {
    auto reader = OpenReaderOrFail(path);
    // The empty map makes the callers' check for two streams fail, which stops the test before
    // at() is used.
    if (!reader) return {};
    const int selected[] = {stream};
    reader->SelectStreams(selected);
    // Refers to the map's own entry, so the final result and the error text end up in what is
    // returned.
    StreamRead& read = reads[stream];
    AccessUnit unit;
    while ((read.last = reader->ReadUnit(&unit, &read.error)) == Result::kUnit) {
      read.units.push_back(unit.data.ToVector());
    }
  }
  return reads;
}

// One step of a shared read: the stream's next unit, or its end or failure.
bool Step(SharedUnitReader& shared, int stream, StreamRead* read) {
  // A finished stream isn't asked again, which lets the loops below call Step freely without
  // overwriting the first end or error.
  if (read->last != Result::kUnit) return false;
  AccessUnit unit;
  read->last = shared.ReadUnit(stream, &unit, &read->error);
  if (read->last != Result::kUnit) return false;
  EXPECT_EQ(unit.streamIndex, stream);
  read->units.push_back(unit.data.ToVector());
  return true;
}

class SharedUnitReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvatest::TempDir;
    // With faststart the MP4 index comes before the media data, so the cut copy made in a later
    // test can still be opened.
    made_ = orvatest::MakeClip(
        "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-c:v libx264 -bf 3 -g 25 -c:a aac -movflags +faststart -t 2",
        Clip());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made_); }
  static std::filesystem::path Clip() { return *dir_ / "clip.mp4"; }

  std::unique_ptr<SharedUnitReader> OpenShared(const std::filesystem::path& path) {
    auto reader = OpenReaderOrFail(path);
    if (!reader) return nullptr;
    const int streams[] = {0, 1};
    // The shared reader takes over the file reader, so both streams draw on a single open file.
    return std::make_unique<SharedUnitReader>(std::move(reader), streams);
  }

  static orvatest::TempDir* dir_;
  static bool made_;
};
orvatest::TempDir* SharedUnitReaderTest::dir_ = nullptr;
bool SharedUnitReaderTest::made_ = false;

// However the streams' reads alternate, each stream gets what a reader of its own gives.
TEST_F(SharedUnitReaderTest, EachStreamGetsItsOwnUnitsInOrderWhateverTheOrderOfAsking) {
  const std::map<int, StreamRead> apart = ReadApart(Clip());
  ASSERT_EQ(apart.size(), 2u);
  struct Case {
    const char* name;
    int videoStepsPerRound;  // then one audio step
  };
  // With 1 the streams alternate. With 1000000 the first round reads video to its end before any
  // audio is asked for. With 0 audio runs to its end first, and only then does video advance, one
  // unit per round.
  const Case cases[] = {{"turn about", 1}, {"video far ahead", 1000000}, {"audio far ahead", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = OpenShared(Clip());
    ASSERT_TRUE(shared);
    StreamRead video;
    StreamRead audio;
    // Runs until both streams have finished. The bound on rounds makes a reader that never ends
    // fail the kEnd checks instead of hanging.
    for (int round = 0; round < 100000 && (video.last == Result::kUnit || audio.last == Result::kUnit); ++round) {
      for (int i = 0; i < c.videoStepsPerRound && Step(*shared, 0, &video); ++i) {
      }
      Step(*shared, 1, &audio);
      // Needed for the case with 0, where the loop above never reads video.
      if (c.videoStepsPerRound == 0 && audio.last != Result::kUnit) Step(*shared, 0, &video);
    }
    EXPECT_EQ(video.last, Result::kEnd) << video.error;
    EXPECT_EQ(audio.last, Result::kEnd) << audio.error;
    EXPECT_EQ(video.units, apart.at(0).units);
    EXPECT_EQ(audio.units, apart.at(1).units);
  }
}

TEST_F(SharedUnitReaderTest, StreamsReadFromTwoThreadsGetEveryUnit) {
  const std::map<int, StreamRead> apart = ReadApart(Clip());
  ASSERT_EQ(apart.size(), 2u);
  auto shared = OpenShared(Clip());
  ASSERT_TRUE(shared);
  // Both entries exist before the threads start, and each thread writes only to its own. The map
  // itself doesn't change meanwhile, so the test needs no lock; any locking is up to the shared
  // reader.
  std::map<int, StreamRead> reads{{0, {}}, {1, {}}};
  std::vector<std::thread> threads;
  for (auto& [stream, read] : reads) {
    threads.emplace_back([&shared, stream, &read] {
      for (int guard = 0; guard < 100000 && Step(*shared, stream, &read); ++guard) {
      }
    });
  }
  // The results may be read only after the join.
  for (std::thread& thread : threads) thread.join();
  for (const auto& [stream, read] : reads) {
    EXPECT_EQ(read.last, Result::kEnd) << read.error;
    EXPECT_EQ(read.units, apart.at(stream).units) << "stream " << stream;
  }
}

TEST_F(SharedUnitReaderTest, AReleasedStreamNoLongerHoldsTheOthersUnits) {
  const std::map<int, StreamRead> apart = ReadApart(Clip());
  ASSERT_EQ(apart.size(), 2u);
  auto shared = OpenShared(Clip());
  ASSERT_TRUE(shared);
  StreamRead audio;
  // One audio unit is taken first, so the stream is released in the middle of its reading, not
  // before it began.
  ASSERT_TRUE(Step(*shared, 1, &audio));
  shared->Release(1);
  StreamRead video;
  for (int guard = 0; guard < 100000 && Step(*shared, 0, &video); ++guard) {
  }
  // Video must still reach the end with all its units, although nobody reads the rest of the
  // audio.
  EXPECT_EQ(video.last, Result::kEnd) << video.error;
  EXPECT_EQ(video.units, apart.at(0).units);
}

// A cut file: each stream gets every whole unit before the cut, then the failure.
TEST_F(SharedUnitReaderTest, TheFailureReachesEveryStreamAfterItsUnits) {
  orvatest::TempDir dir;
  const auto cut = dir / "cut.mp4";
  std::filesystem::copy_file(Clip(), cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(Clip()) * 2 / 3);
  // The expected units come from the cut file itself, read one stream at a time, so the test needs
  // no knowledge of where the cut falls.
  const std::map<int, StreamRead> apart = ReadApart(cut);
  ASSERT_EQ(apart.size(), 2u);
  auto shared = OpenShared(cut);
  ASSERT_TRUE(shared);
  StreamRead video;
  StreamRead audio;
  // Video is read right up to the failure before audio is asked for once. Audio must still get its
  // units from before the cut first, and the error only after them.
  for (int guard = 0; guard < 100000 && Step(*shared, 0, &video); ++guard) {
  }
  for (int guard = 0; guard < 100000 && Step(*shared, 1, &audio); ++guard) {
  }
  for (const StreamRead* read : {&video, &audio}) {
    EXPECT_EQ(read->last, Result::kError);
    EXPECT_NE(read->error.find("cut.mp4"), std::string::npos) << read->error;
  }
  EXPECT_EQ(video.units, apart.at(0).units);
  EXPECT_EQ(audio.units, apart.at(1).units);
  // Equal lists could both be empty; this makes sure that there were audio units to deliver ahead
  // of the failure.
  EXPECT_GT(audio.units.size(), 0u);
}

}  // namespace
}  // namespace dshowfilters
