// End to end: the timing of x264's default GOP structures (B-pyramids, open
// GOPs, 1 and 60 fps) and of audio that starts before or after the video,
// written the way the sink writes (and with the source's decode times, as
// parsers that compute them give them), read back by ffprobe, ffmpeg,
// mediainfo and AtomicParsley.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using namespace e2e;

struct TimingCase {
  const char* name;
  std::string source;     // ffmpeg's arguments for the transport stream source
  const char* frameRate;  // as mediainfo prints it
};

void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.name; }

const char kAudio[] = " -f lavfi -t 4 -i sine=frequency=440:sample_rate=48000";
const char kCodecs[] = " -c:v libx264 -bf 3 -pix_fmt yuv420p -c:a aac -b:a 96k";

// The first AAC frame of ffmpeg's encoder is its priming: it decodes to the
// 1024 samples before the first input sample.
constexpr int64_t kAacPrimingSamples = 1024;

int64_t Milliseconds(int64_t us) { return std::llround(double(us) / 1000) * 1000; }

// The clip timed as a graph times it: 0 at the first input sample or picture
// (the AAC stream's first unit plus the priming), which the priming precedes.
Clip FromFirstInput(Clip clip) {
  int64_t first = INT64_MAX;
  for (const Unit& unit : clip.units) {
    const BS::TrackFormat& format = clip.formats[static_cast<size_t>(unit.stream)];
    const int64_t priming =
        format.codec_id == BS::kCodecAac ? kAacPrimingSamples * 1000000 / format.audio.sample_rate : 0;
    first = std::min(first, unit.pts + priming);
  }
  for (Unit& unit : clip.units) {
    unit.pts -= first;
    unit.dts -= first;
  }
  return clip;
}

// When the movie starts (microseconds, as the sink's whole milliseconds give
// it) with every time `offset` later: at 0, what lies before 0 (the priming)
// not shown; at the first unit when every unit comes later.
int64_t MovieStart(const Clip& clip, int64_t offset) {
  int64_t first = INT64_MAX;
  for (const Unit& unit : clip.units) first = std::min(first, Milliseconds(unit.pts + offset));
  return std::max<int64_t>(0, first);
}

// The source's presentation times of a stream with every time `offset`
// later, counted from the movie's start.
std::vector<int64_t> SourcePts(const Clip& clip, int stream, int64_t offset = 0) {
  std::vector<int64_t> pts;
  for (const Unit& unit : clip.units) {
    if (unit.stream == stream) pts.push_back(Milliseconds(unit.pts + offset) - MovieStart(clip, offset));
  }
  return pts;
}

// Equal to the millisecond, the precision of the sink's times.
void ExpectSameMilliseconds(const std::vector<int64_t>& ours, const std::vector<int64_t>& source) {
  ASSERT_EQ(ours.size(), source.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], source[i], 1000) << "unit " << i;
}

// The tables agree with the headers: media duration = the samples' durations,
// track duration = the edits'.
void ExpectDurationsOfTheTables(const std::string& path) {
  for (int trak = 1; trak <= 2; ++trak) {
    const TrackTiming timing = ReadTrackTiming(path, trak);
    EXPECT_EQ(timing.mediaDuration, timing.sampleDuration) << "track " << trak;
    EXPECT_EQ(timing.trackDuration, timing.editDuration) << "track " << trak;
  }
  EXPECT_EQ(ReadTrackTiming(path, 2).sttsRows, 1u) << "every AAC frame lasts 1024 samples";
}

// How long a track runs on the movie's timeline: from the movie's start to
// its last unit's end (the times count from the movie's start).
double SecondsToEnd(const std::vector<int64_t>& pts, int64_t lastLength) {
  return double(*std::max_element(pts.begin(), pts.end()) + lastLength) / 1e6;
}

class TimingEndToEnd : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingEndToEnd, EveryUnitKeepsItsTimeAndEveryTrackItsDuration) {
  const TimingCase& c = GetParam();
  orvatest::TempDir dir("mp4timing");
  const Clip clip = FromFirstInput(Demux(MakeClip(dir, "source.ts", c.source)));
  ASSERT_EQ(clip.formats.size(), 2u) << "ffmpeg could not make the source clip";
  for (const bool decodeTimes : {false, true}) {
    SCOPED_TRACE(decodeTimes ? "the source's decode times" : "the sink's times");
    const std::string path = (dir / (decodeTimes ? "dts.mp4" : "pts.mp4")).string();
    ASSERT_TRUE(WriteClip(clip, path, {.decodeTimes = decodeTimes}));
    for (int stream = 0; stream < 2; ++stream) ExpectSameMilliseconds(ProbePts(path, stream), SourcePts(clip, stream));
    ExpectDurationsOfTheTables(path);
    EXPECT_EQ(DecodeErrors(path), "");
  }

  const std::string path = (dir / "pts.mp4").string();
  const double frame = 1.0 / std::stod(c.frameRate);
  const double video = SecondsToEnd(SourcePts(clip, 0), std::llround(frame * 1e6));
  const double audio = SecondsToEnd(SourcePts(clip, 1), 21333);
  std::istringstream info(MediaInfo(path, "Video;%Format% %FrameRate% %Duration%\\n") +
                          MediaInfo(path, "Audio;%Format% %SamplingRate% %Duration%\\n"));
  std::string videoFormat, videoRate, audioFormat, audioRate;
  double videoMs = 0, audioMs = 0;
  info >> videoFormat >> videoRate >> videoMs >> audioFormat >> audioRate >> audioMs;
  EXPECT_EQ(videoFormat + " " + videoRate, std::string("AVC ") + c.frameRate);
  EXPECT_NEAR(videoMs / 1000, video, 0.002);
  EXPECT_EQ(audioFormat + " " + audioRate, "AAC 48000");
  EXPECT_NEAR(audioMs / 1000, audio, 0.002);
  const std::string tracks = AtomicParsleyTracks(path);
  EXPECT_NE(tracks.find("avc1  und"), std::string::npos) << tracks;
  EXPECT_NE(tracks.find("AVC High Profile"), std::string::npos) << tracks;
  EXPECT_NE(tracks.find("mp4a  und"), std::string::npos) << tracks;
  EXPECT_NE(tracks.find("MPEG-4 AAC Low Complexity"), std::string::npos) << tracks;
}

INSTANTIATE_TEST_SUITE_P(
    GopsAndStarts, TimingEndToEnd,
    ::testing::Values(
        // x264's defaults with three B-frames: B-pyramids.
        TimingCase{"Pyramid", std::string("-f lavfi -t 4 -i testsrc2=size=320x240:rate=25") + kAudio + kCodecs,
                   "25.000"},
        TimingCase{"OpenGop",
                   std::string("-f lavfi -t 4 -i testsrc2=size=320x240:rate=25") + kAudio + kCodecs +
                       " -x264-params open-gop=1:keyint=30",
                   "25.000"},
        TimingCase{"OneFps", std::string("-f lavfi -t 12 -i testsrc2=size=320x240:rate=1") + kAudio + kCodecs, "1.000"},
        TimingCase{"SixtyFps", std::string("-f lavfi -t 3 -i testsrc2=size=320x240:rate=60") + kAudio + kCodecs,
                   "60.000"},
        TimingCase{"AudioAfterVideo",
                   std::string("-f lavfi -t 6 -i testsrc2=size=320x240:rate=25 -itsoffset 2") + kAudio + kCodecs,
                   "25.000"},
        TimingCase{"AudioBeforeVideo",
                   std::string("-itsoffset 1 -f lavfi -t 3 -i testsrc2=size=320x240:rate=25") + kAudio + kCodecs,
                   "25.000"}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// Stamps that are all late, or one that is wrong, lose no unit and move no
// other: every unit is read back at its true time (all late: counted from the
// first unit, the priming shown, as nothing lies before 0).
TEST(BadStampsEndToEnd, NoUnitIsLostOrMoved) {
  orvatest::TempDir dir("mp4stamps");
  const Clip clip = Demux(
      MakeClip(dir, "source.ts", std::string("-f lavfi -t 4 -i testsrc2=size=320x240:rate=25") + kAudio + kCodecs));
  ASSERT_EQ(clip.formats.size(), 2u) << "ffmpeg could not make the source clip";
  const struct {
    const char* name;
    int stream;       // the stream whose units are restamped, -1 every stream
    size_t from, to;  // its units [from, to) in the stream's order
    int64_t shift;    // microseconds
  } cases[] = {
      {"every time 10 s later", -1, 0, SIZE_MAX, 10000000},
      {"one audio unit stamped 2 s early", 1, 100, 101, -2000000},
  };
  for (const auto& c : cases) {
    Clip restamped = clip;
    std::vector<size_t> seen(2, 0);
    for (Unit& unit : restamped.units) {
      const size_t n = seen[static_cast<size_t>(unit.stream)]++;
      if ((c.stream < 0 || unit.stream == c.stream) && n >= c.from && n < c.to) {
        unit.pts += c.shift;
        unit.dts += c.shift;
      }
    }
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "out.mp4").string();
    ASSERT_TRUE(WriteClip(restamped, path, {}));
    const int64_t offset = c.stream < 0 ? c.shift : 0;
    for (int stream = 0; stream < 2; ++stream) {
      ExpectSameMilliseconds(ProbePts(path, stream), SourcePts(clip, stream, offset));
    }
    ExpectDurationsOfTheTables(path);
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

// Audio whose stamps leave a gap (a second of sound lost at the source) or
// run slow against the video (a sound card's clock) keeps them: every AAC
// packet is read back within half a frame of the source's time, and the
// video is untouched.
TEST(AudioStampsEndToEnd, GapsAndDriftInTheStampsAreKept) {
  const struct {
    const char* name;
    int sampleRate;
    const char* filter;  // restamps the sound before it is encoded
  } cases[] = {
      {"a gap of one second", 48000, "asetpts='if(gte(T,1.5),PTS+1/TB,PTS)'"},
      {"stamps 0.5 % slow", 44100, "asetpts='PTS*1.005'"},
      {"a gap at 96 kHz", 96000, "asetpts='if(gte(T,1),PTS+0.3/TB,PTS)'"},
  };
  orvatest::TempDir dir("mp4audiostamps");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rate = std::to_string(c.sampleRate);
    const Clip clip =
        Demux(MakeClip(dir, "source.ts",
                       "-f lavfi -t 4 -i testsrc2=size=160x120:rate=25 -f lavfi -t 4 -i sine=sample_rate=" + rate +
                           " -af \"" + c.filter + "\"" + kCodecs));
    ASSERT_EQ(clip.formats.size(), 2u) << "ffmpeg could not make the source clip";
    const std::string path = (dir / "out.mp4").string();
    ASSERT_TRUE(WriteClip(clip, path, {}));
    ExpectSameMilliseconds(ProbePts(path, 0), SourcePts(clip, 0));
    const std::vector<int64_t> ours = ProbePts(path, 1), source = SourcePts(clip, 1);
    ASSERT_EQ(ours.size(), source.size());
    const double halfFrame = 1024 * 1e6 / c.sampleRate / 2;
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], source[i], halfFrame) << "packet " << i;
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

// Empty AAC blocks (an encoder's flush, a source's filler) are no samples:
// the audio around them keeps its times.
TEST(AudioStampsEndToEnd, EmptyBlocksAreSkipped) {
  orvatest::TempDir dir("mp4emptyaudio");
  const Clip clip = Demux(
      MakeClip(dir, "source.ts", std::string("-f lavfi -t 4 -i testsrc2=size=160x120:rate=25") + kAudio + kCodecs));
  ASSERT_EQ(clip.formats.size(), 2u) << "ffmpeg could not make the source clip";
  Clip padded = clip;
  padded.units.clear();
  size_t audio = 0;
  for (const Unit& unit : clip.units) {
    padded.units.push_back(unit);
    if (unit.stream != 1 || ++audio % 5 != 0) continue;
    Unit empty = unit;
    empty.data.clear();
    padded.units.push_back(empty);
  }
  const std::string path = (dir / "out.mp4").string();
  ASSERT_TRUE(WriteClip(padded, path, {}));
  for (int stream = 0; stream < 2; ++stream) ExpectSameMilliseconds(ProbePts(path, stream), SourcePts(clip, stream));
  EXPECT_EQ(DecodeErrors(path), "");
}

}  // namespace
