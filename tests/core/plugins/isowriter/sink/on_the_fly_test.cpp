// On-the-fly recording: the record control turned on, off and on again
// between units. Each recording is a file that starts at the first key frame
// after the control turned on and holds exactly the units the sink took while
// recording, as ffprobe reads them; the units before it and during the pause
// are dropped. With numbered files the segment rules cut a recording, the
// counter runs on across pauses, and a file is never opened while one is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "sink_run.h"
#include "winbase/text.h"

namespace sinktest {
namespace {

using e2e::Unit;

constexpr LONGLONG kOpenEnd = INT64_MAX;

// What one file must hold, times from its first key frame in microseconds.
struct Expected {
  std::vector<int64_t> video;  // decode order
  std::vector<int64_t> audio;
};

void ExpectTimes(const std::vector<int64_t>& read, const std::vector<int64_t>& expected, const char* kind) {
  ASSERT_EQ(read.size(), expected.size()) << kind;
  for (size_t i = 0; i < read.size(); ++i) EXPECT_NEAR(read[i], expected[i], 1000) << kind << " packet " << i;
}

void ExpectFileHolds(const std::filesystem::path& path, const Expected& expected) {
  SCOPED_TRACE(path.string());
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(e2e::FirstVideoFlags(path.string()), "K");
  ExpectTimes(e2e::ProbePts(path.string(), 0), expected.video, "video");
  ExpectTimes(e2e::ProbePts(path.string(), 1), expected.audio, "audio");
  EXPECT_EQ(e2e::DecodeErrors(path.string()), "");
}

// 6 s of H.264 with B-frames and a key frame every second, and AAC, in a
// transport stream: Annex B and ADTS units, as the pins deliver them.
class OnTheFlyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = new orvatest::TempDir("isowriter-otf");
    const std::string path = e2e::MakeClip(
        *source_, "source.ts",
        "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 "
        "-c:v libx264 -bf 2 -g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 2 -f mpegts");
    clip_ = new e2e::Clip(e2e::Demux(path));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete source_;
  }

  void SetUp() override {
    ASSERT_EQ(clip_->formats.size(), 2u);
    kMP4SinkSettings.SetDefaults(&settings_);
    settings_.recordOnTheFly = 1;
  }

  void Open(const std::string& name) {
    settings_.fileName = winbase::ToWide((dir_ / name).string());
    ASSERT_TRUE(run_.Open(settings_));
    for (const BS::TrackFormat& format : clip_->formats) ASSERT_TRUE(run_.AddTrack(format));
  }

  // Puts the clip's units from where the last call stopped up to the first
  // that decodes at `untilSeconds` or later, and drains: the units put.
  std::vector<const Unit*> Feed(double untilSeconds) {
    std::vector<const Unit*> put;
    for (; next_ < clip_->units.size() && clip_->units[next_].dts < untilSeconds * 1e6; ++next_) {
      put.push_back(&clip_->units[next_]);
      run_.Put(put.back()->stream, *put.back());
    }
    run_.Drain();
    return put;
  }

  // The file of a recording that starts at the first key frame among `units`
  // shown at `fromMs` or later and ends before the key frame shown at `toMs`:
  // its video from that key frame on in decode order, and the audio shown in between.
  static Expected Recorded(const std::vector<const Unit*>& units, LONGLONG fromMs, LONGLONG toMs) {
    auto isKey = [](const Unit* unit) { return unit->stream == 0 && (unit->flags & MP4_SAMPLE_SYNC); };
    const auto first = std::find_if(units.begin(), units.end(),
                                    [&](const Unit* unit) { return isKey(unit) && PinTime(unit->pts) >= fromMs; });
    if (first == units.end()) return {};
    const LONGLONG start = PinTime((*first)->pts);
    Expected expected;
    bool videoOn = false;
    for (auto it = units.begin(); it != units.end(); ++it) {
      const LONGLONG time = PinTime((*it)->pts);
      if (isKey(*it)) videoOn = it >= first && time < toMs;
      if ((*it)->stream == 0 && videoOn) expected.video.push_back((time - start) * 1000);
      if ((*it)->stream == 1 && time >= start && time < toMs) expected.audio.push_back((time - start) * 1000);
    }
    return expected;
  }

  static orvatest::TempDir* source_;
  static e2e::Clip* clip_;
  orvatest::TempDir dir_{"isowriter-otf-out"};
  MP4SinkSettings settings_;
  SinkRun run_;
  size_t next_ = 0;
};

orvatest::TempDir* OnTheFlyTest::source_ = nullptr;
e2e::Clip* OnTheFlyTest::clip_ = nullptr;

// Recording under the same name twice: the first file is renamed out of the way.
TEST_F(OnTheFlyTest, RecordPauseRecordWritesAFileForEachRecording) {
  Open("rec.mp4");
  Feed(0.5);
  run_.sink().SetRecordControl(true);
  const std::vector<const Unit*> first = Feed(2.5);  // starts at the key frame at 1 s
  run_.sink().SetRecordControl(false);
  Feed(3.5);
  run_.sink().SetRecordControl(true);
  const std::vector<const Unit*> second = Feed(6);  // starts at the key frame at 4 s
  run_.Finish();

  ExpectFileHolds(dir_ / "rec_1.mp4", Recorded(first, 0, kOpenEnd));
  ExpectFileHolds(dir_ / "rec.mp4", Recorded(second, 0, kOpenEnd));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);
  const std::string name = (dir_ / "rec.mp4").string();
  EXPECT_EQ(run_.Events(),
            (std::vector<std::string>{"info: File recording starts to: " + name, "info: File recording ends",
                                      "info: File recording starts to: " + name, "info: File recording ends"}));
  EXPECT_EQ(run_.Statuses(), (std::vector<LONG>{kMP4StatusOpened, kMP4StatusOpened}));
}

// The next name given while recording names the next recording; the
// numbered files' counter runs on.
TEST_F(OnTheFlyTest, WithNumberedFilesARecordingIsCutAtKeyFramesAndNoFileOpensWhileOneIsOpen) {
  settings_.muxMode = MP4MUXTYPE_MP4_SMALL_FILES;
  settings_.segmentDuration = 1500;
  run_.sink().SetRecordControl(true);
  Open("seg.mp4");
  const std::vector<const Unit*> first = Feed(3.2);  // cut at the key frame at 2 s
  run_.sink().SetRecordControl(false);
  Feed(3.6);
  ASSERT_TRUE(run_.sink().SetNextFileName(winbase::ToWide((dir_ / "take2.mp4").string()).c_str()));
  run_.sink().SetRecordControl(true);
  const std::vector<const Unit*> second = Feed(6);  // starts at the key frame at 4 s
  run_.Finish();

  ExpectFileHolds(dir_ / "seg_00000.mp4", Recorded(first, 0, 2000));
  ExpectFileHolds(dir_ / "seg_00001.mp4", Recorded(first, 2000, kOpenEnd));
  ExpectFileHolds(dir_ / "take2_00002.mp4", Recorded(second, 0, kOpenEnd));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 3);
  // Every file ends before the next starts.
  std::vector<std::string> expected;
  for (const char* name : {"seg_00000.mp4", "seg_00001.mp4", "take2_00002.mp4"}) {
    expected.push_back("info: File recording starts to: " + (dir_ / name).string());
    expected.push_back("info: File recording ends");
  }
  EXPECT_EQ(run_.Events(), expected);
  // A cut reports the finished segment; a pause and the stop report nothing.
  EXPECT_EQ(run_.Statuses(),
            (std::vector<LONG>{kMP4StatusOpened, kMP4StatusSegmentDone, kMP4StatusOpened, kMP4StatusOpened}));
}

}  // namespace
}  // namespace sinktest
