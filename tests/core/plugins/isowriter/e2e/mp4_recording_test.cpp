// graphrun recording ffmpeg-made H.264 (B pyramid) and AAC into one file:
// ffprobe reads the source's codecs, frames, durations and packet times, the
// file decodes cleanly, and the container follows the extension or the mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "mp4_graphrun_support.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace mp4e2e {
namespace {

// The expected values are read from the clip itself, not written down, so they hold whatever the
// local encoder makes of it. Its B pyramid and late audio make the packet times a check of both
// the frame reordering and the gap before the sound.
TEST(Mp4RecordingTest, H264AndAacAreReadBackAsTheSourceWithFastStart) {
  const std::string clip = Clip(ClipKind::kH264Aac);
  ASSERT_FALSE(clip.empty());
  const std::string out = (ScratchDir() / "fast.mp4").string();
  const e2e::GraphrunResult run = Record(clip, kMuxer, out, "--prop PROPID_orvaMP4MuxerFastStart=true");
  ASSERT_EQ(run.status, 0) << run.output;
  // One open, and neither a cut to a next file (2) nor a failed write (1).
  EXPECT_EQ(MuxStatuses(run.output), std::vector<int>{0});

  const std::vector<e2e::ProbedStream> source = e2e::ProbeStreams(clip);
  const std::vector<e2e::ProbedStream> ours = e2e::ProbeStreams(out);
  ASSERT_EQ(ours.size(), 2u);
  // Streams are compared by index, so the writer has to keep the clip's order of tracks.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ours[i].codecName, source[i].codecName) << i;
    EXPECT_EQ(ours[i].frames, source[i].frames) << i;
    EXPECT_NEAR(ours[i].duration, source[i].duration, 0.002) << i;
    const std::vector<int64_t> sourcePts = e2e::ProbePts(clip, static_cast<int>(i));
    const std::vector<int64_t> ourPts = e2e::ProbePts(out, static_cast<int>(i));
    // Must hold before the loop below, which indexes both lists by the same k.
    ASSERT_EQ(ourPts.size(), sourcePts.size()) << i;
    // A frame at 29.97 fps lasts 33.367 ms, so a time kept in whole milliseconds may differ from
    // the source's by a fraction of one; the limit allows for that.
    for (size_t k = 0; k < ourPts.size(); ++k) {
      EXPECT_NEAR(ourPts[k], sourcePts[k], 1000) << "stream " << i << " packet " << k;  // millisecond times
    }
  }
  EXPECT_EQ(e2e::DecodeErrors(out), "");
  const std::vector<e2e::TopBox> boxes = e2e::TopLevelBoxes(out);
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].type, "moov");  // fast start: the movie box before the media data
  // Two readers besides ffprobe have to recognise the video track as H.264.
  EXPECT_NE(e2e::AtomicParsleyTracks(out).find("avc1"), std::string::npos);
  EXPECT_NE(e2e::MediaInfo(out, "Video;%Format%").find("AVC"), std::string::npos);
}

// Mode 0 leaves the choice to the extension, whose case does not matter (c.M4V). Another mode wins
// over the extension: e.mp4 with mode 1 becomes a QuickTime file, and f.mov with mode 4 gets the
// M4V brand.
TEST(Mp4RecordingTest, ContainerByExtensionOrMode) {
  const std::string clip = Clip(ClipKind::kH264Aac);
  ASSERT_FALSE(clip.empty());
  struct Case {
    const char* name;
    int muxType;
    // Exactly four characters, as stored in the file: shorter brands are padded with spaces.
    const char* brand;
  };
  for (const Case& c : {Case{"a.mov", 0, "qt  "}, Case{"b.3gp", 0, "3gp4"}, Case{"c.M4V", 0, "M4V "},
                        Case{"d.mp4", 0, "isom"}, Case{"e.mp4", 1, "qt  "}, Case{"f.mov", 4, "M4V "}}) {
    const std::string out = (ScratchDir() / c.name).string();
    const e2e::GraphrunResult run =
        Record(clip, kMuxer, out, "--prop PROPID_orvaMP4MuxerMuxType=" + std::to_string(c.muxType));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(MajorBrand(out), c.brand) << c.name;
    // The container must not change what is recorded: each variant holds as many video packets as
    // the clip.
    EXPECT_EQ(CountPackets(out, "v"), CountPackets(clip, "v")) << c.name;
    EXPECT_EQ(e2e::DecodeErrors(out), "") << c.name;
  }
}

// The first two values are numbers the property does not accept, the third is no value at all and
// gets another message. Each message repeats the value as it was typed, so 0x203 is not turned
// into 515.
TEST(Mp4RecordingTest, PropertyErrorsNameTheProperty) {
  const std::string clip = Clip(ClipKind::kH264Aac);
  ASSERT_FALSE(clip.empty());
  const std::string out = (ScratchDir() / "refused.mp4").string();
  struct Case {
    std::string arguments;
    std::string message;
  };
  for (const Case& c : {
           Case{"--prop PROPID_orvaMP4MuxerMuxType=6", "the property PROPID_orvaMP4MuxerMuxType=6 is refused"},
           Case{"--prop PROPID_orvaMP4MuxerMuxType=0x203", "the property PROPID_orvaMP4MuxerMuxType=0x203 is refused"},
           Case{"--prop PROPID_orvaMP4MuxerFastStart=maybe", "PROPID_orvaMP4MuxerFastStart=maybe: not a value"},
       }) {
    const e2e::GraphrunResult run = Record(clip, kMuxer, out, c.arguments);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // The three runs share this name, so its absence shows that each refusal came before the file
  // was opened.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// "%t" names hold the second the recording starts: one started in the same
// second as a finished recording never replaces it, it takes the next
// numbered name. (Files for every second the run may start in stand for the
// recordings made before it.)
TEST(Mp4RecordingTest, ATimeStampedNameNeverReplacesARecording) {
  const std::string clip = Clip(ClipKind::kH264Aac);
  ASSERT_FALSE(clip.empty());
  const std::filesystem::path folder = ScratchDir() / "stamped";
  std::filesystem::create_directories(folder);
  // Builds the name the writer is expected to give a recording started at `when`. Format and local
  // time must agree with the writer's own "%t", or the search for "_1" files below finds nothing.
  auto stamped = [&](std::time_t when, const std::string& suffix) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return folder / ("rec" + std::string(text) + suffix + ".mp4");
  };
  const std::time_t now = std::time(nullptr);
  // Covers 60 seconds from now, so graphrun has to open its file within that time; later the plain
  // name would be free and no "_1" file would appear. Each temporary stream is closed at the end
  // of its statement, so the files are complete before the run.
  for (std::time_t t = now; t < now + 60; ++t) std::ofstream(stamped(t, "")) << "an earlier recording";
  const e2e::GraphrunResult run = Record(clip, kMuxer, (folder / "rec%t.mp4").string());
  ASSERT_EQ(run.status, 0) << run.output;
  int recordings = 0;
  for (std::time_t t = now; t < now + 60; ++t) {
    std::ifstream earlier(stamped(t, ""));
    // The exact text shows that the file was neither truncated nor appended to.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier recording");
    if (std::filesystem::exists(stamped(t, "_1"))) {
      ++recordings;
      EXPECT_EQ(e2e::DecodeErrors(stamped(t, "_1").string()), "");
    }
  }
  // The second of the start is not known, so every stamp is tried, and just one may have a
  // numbered file.
  EXPECT_EQ(recordings, 1);
  EXPECT_NE(run.output.find("exists already: this recording goes to"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace mp4e2e
