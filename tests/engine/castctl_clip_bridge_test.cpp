// Clips and file sources end to end through castctl: ffmpeg-made clips (x264
// with B-pyramids, AAC with its priming, another size and frame rate than the
// live source, a white frame and a 20 ms beep at every whole second) put on
// air over the live synthetic devices through the clip bridge, the source
// file as the bridge's live entry looping, and the file source mode without
// the bridge; every recording read back with ffprobe and ffmpeg.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "castctl_run.h"
#include "engine_fixture.h"
#include "recording_probe.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace enginetest {
namespace {

constexpr double kLiveRate = 30;

std::string ShellQuoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A clip of `seconds` in a colour, with a white frame and a 20 ms beep at every whole second.
void MakeClip(const std::filesystem::path& file, const char* colour, const char* size, int rate, double seconds,
              const char* container = "mp4") {
  std::ostringstream command;
  command << "timeout -k 5 60 ffmpeg -v error -nostdin -y -f lavfi -i \"color=c=" << colour << ":s=" << size
          << ":r=" << rate << ":d=" << seconds << ",drawbox=c=white:t=fill:enable='lt(mod(n\\," << rate
          << ")\\,1)'\" -f lavfi -i \"aevalsrc='if(lt(mod(t\\,1)\\,0.02)\\,0.6*sin(2*PI*1000*t)\\,0)':s=48000:d="
          << seconds << "\" -c:v libx264 -bf 3 -x264-params b-pyramid=normal -pix_fmt yuv420p -c:a aac -b:a 96k "
          << "-shortest -f " << container << " " << ShellQuoted(file);
  ASSERT_EQ(orvatest::RunCommand(command.str()), 0) << command.str();
}

// Makes the splitters, decoders and the clip bridge findable by class and by intelligent connect.
void RegisterModules(const std::vector<std::string>& modules, bool unregister = false) {
  std::string command = std::string(ORVA_BUILD_BIN_DIR) + "/regmodule" + (unregister ? " -u" : "");
  for (const std::string& module : modules) command += " " + std::string(ORVA_BUILD_LIB_DIR) + "/" + module + ".so";
  ASSERT_EQ(orvatest::RunCommand(command + " >/dev/null 2>&1"), 0) << command;
}

const std::vector<std::string> kFileRoad = {"isoreader", "mpgreader", "avcunpack", "aacunpack", "clipbridge"};

struct Packet {
  double dts;
  double duration;
};

std::vector<Packet> Packets(const std::filesystem::path& file, const char* stream) {
  std::vector<Packet> packets;
  std::istringstream lines(orvatest::RunCommandOutput("ffprobe -v error -select_streams " + std::string(stream) +
                                                      " -show_entries packet=dts_time,duration_time -of csv=p=0 " +
                                                      ShellQuoted(file)));
  for (std::string line; std::getline(lines, line);) {
    Packet packet{};
    if (std::sscanf(line.c_str(), "%lf,%lf", &packet.dts, &packet.duration) >= 1) packets.push_back(packet);
  }
  return packets;
}

// The recording's streams: decoding prints nothing, times never go back,
// audio packets follow each other by one AAC frame, no video gap over two frames.
void ExpectContinuousStreams(const std::filesystem::path& file, double frameRate) {
  SCOPED_TRACE(file.string());
  EXPECT_EQ(orvatest::RunCommandOutput("ffmpeg -v error -nostdin -i " + ShellQuoted(file) + " -f null - 2>&1"), "");
  const std::vector<Packet> video = Packets(file, "v:0");
  const std::vector<Packet> audio = Packets(file, "a:0");
  ASSERT_GT(video.size(), 10u);
  ASSERT_GT(audio.size(), 10u);
  const double aacFrame =
      1024.0 / std::atof(orvatest::RunCommandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                                    "stream=sample_rate -of csv=p=0 " +
                                                    ShellQuoted(file))
                             .c_str());
  for (std::size_t i = 1; i < video.size(); ++i) {
    EXPECT_GE(video[i].dts, video[i - 1].dts) << "video dts at " << video[i].dts;
    EXPECT_LE(video[i].dts - video[i - 1].dts, 2.0 / frameRate + 0.001) << "video gap at " << video[i - 1].dts;
  }
  for (std::size_t i = 1; i < audio.size(); ++i) {
    EXPECT_NEAR(audio[i].dts - audio[i - 1].dts, aacFrame, 0.001) << "audio at " << audio[i - 1].dts;
  }
}

// What the pictures show, as runs of one colour ("live" for anything but the
// clips' red and blue; a white flash counts as the run it is in).
struct ColourRun {
  std::string colour;
  double start;
  int frames;
};

std::vector<ColourRun> ColourRuns(const std::filesystem::path& file) {
  std::istringstream times(orvatest::RunCommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " + ShellQuoted(file)));
  const std::string pixels = orvatest::RunCommandOutput("ffmpeg -v error -nostdin -i " + ShellQuoted(file) +
                                                        " -map 0:v:0 -vf scale=1:1,format=rgb24 -f rawvideo -");
  std::vector<ColourRun> runs;
  std::string line;
  for (std::size_t at = 0; at + 3 <= pixels.size() && std::getline(times, line); at += 3) {
    const int r = static_cast<unsigned char>(pixels[at]), g = static_cast<unsigned char>(pixels[at + 1]),
              b = static_cast<unsigned char>(pixels[at + 2]);
    std::string colour = r > 150 && g < 90 && b < 90 ? "red" : b > 150 && r < 90 && g < 90 ? "blue" : "live";
    if (r > 200 && g > 200 && b > 200 && !runs.empty()) colour = runs.back().colour;  // a flash
    if (runs.empty() || runs.back().colour != colour) {
      runs.push_back({colour, std::atof(line.c_str()), 0});
    }
    ++runs.back().frames;
  }
  return runs;
}

// The times of white frames (a flash) in [from, to).
std::vector<double> WhiteFrames(const std::filesystem::path& file, double from, double to) {
  std::vector<double> found;
  for (double flash : FlashTimes(file)) {
    if (flash >= from && flash < to) found.push_back(flash);
  }
  return found;
}

// The clip commands and the run's end come on castctl's schedule (--at,
// --broadcast) while the file road plays in real time; under ThreadSanitizer on a
// loaded machine the road falls behind real time and the schedule overtakes the clips. The bridge's threads run
// under ThreadSanitizer in its own tests (test_clipbridge, SourceBridgeTest).
#if defined(__SANITIZE_THREAD__)
constexpr bool kScheduleOutrunsTheRoad = true;
#else
constexpr bool kScheduleOutrunsTheRoad = false;
#endif

class CastctlClipBridgeTest : public EngineTest {
 protected:
  std::filesystem::path Path(const char* name) const { return dir_.path() / name; }
  orvatest::TempDir dir_{"orva-clips"};
};

TEST_F(CastctlClipBridgeTest, ClipsGoOnAirOverTheLiveSourceAndBackWithoutABreakInTheStreams) {
  if (kScheduleOutrunsTheRoad) GTEST_SKIP() << "a timed schedule against clips played below real time";
  MakeClip(Path("A.mp4"), "red", "480x270", 25, 4);
  MakeClip(Path("B.mp4"), "blue", "352x288", 25, 4);
  RegisterModules(kFileRoad);
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const std::string a = Path("A.mp4").string(), b = Path("B.mp4").string();
  const CastctlOutcome run = RunCastctl(
      "--config UseSourceBridge=1 --put DestinationURL=" + nginx.Url() +
          "+clips --put VideoWidth=640 --put VideoHeight=360 --put VideoFrameRate=30"
          " --at 2 --call ControlCommand=Clip.Add," +
          a + " --at 2 --call ControlCommand=Clip.Add," + b + " --at 2.2 --call 'ControlCommand=Clip.SetBehaviour," +
          a + "\\,0'" + " --at 2.2 --call 'ControlCommand=Clip.SetBehaviour," + b + "\\,2'" +
          " --at 4 --call ControlCommand=Clip.Start," + a + " --at 6 --call GetCurrentStateInfo=Clip.Current" +
          " --at 14 --call GetCurrentStateInfo=Clip.Current --at 16 --call ControlCommand=Clip.Start," + a +
          " --at 18 --call ControlCommand=Clip.Stop,1 --broadcast 25",
      25);
  nginx.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(InOrder(run.output, {"result ControlCommand 4", "result GetCurrentStateInfo " + a, "event 111 0",
                                   "event 111 2", "result GetCurrentStateInfo \n", "result ControlCommand 4"}))
      << run.output;

  const std::filesystem::path recording = nginx.Recording("clips");
  ExpectContinuousStreams(recording, kLiveRate);
  const std::vector<ColourRun> runs = ColourRuns(recording);
  std::string shown;
  for (const ColourRun& r : runs) shown += r.colour + "(" + std::to_string(r.frames) + ") ";
  ASSERT_EQ(runs.size(), 6u) << shown;
  const char* expected[] = {"live", "red", "blue", "live", "red", "live"};
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].colour, expected[i]) << shown;
  EXPECT_NEAR(runs[1].frames, 4 * kLiveRate, 2) << shown;
  EXPECT_NEAR(runs[2].frames, 4 * kLiveRate, 2) << shown;

  // The flash-to-beep offset: the same in every clip segment and small.
  const std::vector<double> beeps = BeepTimes(recording);
  std::vector<double> offsets;
  for (std::size_t segment : {1u, 2u, 4u}) {
    const double from = runs[segment].start, to = runs[segment + 1].start;
    for (double flash : WhiteFrames(recording, from, to)) {
      const auto beep = std::find_if(beeps.begin(), beeps.end(), [&](double t) { return std::abs(t - flash) < 0.3; });
      if (beep != beeps.end()) offsets.push_back(*beep - flash);
    }
  }
  ASSERT_GE(offsets.size(), 5u) << shown;
  const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
  EXPECT_LE(*high - *low, 0.010);
  EXPECT_LT(std::max(std::abs(*low), std::abs(*high)), 0.060);
}

TEST_F(CastctlClipBridgeTest, TheSourceFileIsTheLiveEntryAndLoopsWithTimesGoingOn) {
  if (kScheduleOutrunsTheRoad) GTEST_SKIP() << "a timed schedule against clips played below real time";
  MakeClip(Path("loop.mp4"), "red", "320x240", 25, 2);
  RegisterModules(kFileRoad);
  const CastctlOutcome run = RunCastctl(
      "--config UseSourceBridge=1 --put VideoSource=101 --put FileSourceFilename=" + Path("loop.mp4").string() +
          " --put DestinationURL=" + Path("looped.mp4").string() + " --broadcast 7",
      7);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::filesystem::path recording = Path("looped.mp4");
  ExpectContinuousStreams(recording, 25);
  // Played again and again: flashes (one a second of the file) long after the file's two seconds.
  const std::vector<double> flashes = WhiteFrames(recording, 0, 1e9);
  ASSERT_GE(flashes.size(), 4u);
  EXPECT_GT(flashes.back() - flashes.front(), 3.0);
  EXPECT_GE(PacketSpan(recording, "v:0").Length(), 4.0);
}

TEST_F(CastctlClipBridgeTest, AClipThatCannotBeOpenedIsRefusedAndTheBroadcastGoesOn) {
  RegisterModules(kFileRoad);
  std::filesystem::path broken = Path("broken.mp4");
  orvatest::RunCommand("head -c 5000 /dev/urandom > " + ShellQuoted(broken));
  const CastctlOutcome run =
      RunCastctl("--config UseSourceBridge=1 --put DestinationURL=" + Path("live.mp4").string() +
                     " --at 1 --call ControlCommand=Clip.Add," + Path("missing.mp4").string() +
                     " --at 1 --call ControlCommand=Clip.Add," + broken.string() + " --broadcast 3",
                 3);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Mentions(run.output, "result ControlCommand -2147024894")) << run.output;  // file not found
  EXPECT_FALSE(Mentions(run.output, "result ControlCommand 0")) << run.output;
  EXPECT_GE(PacketSpan(Path("live.mp4"), "v:0").Length(), 2.0);
}

TEST_F(CastctlClipBridgeTest, WithoutTheComponentTheStartFailsWithItsReason) {
  const CastctlOutcome run =
      RunCastctl("--config UseSourceBridge=1 --put DestinationURL=" + Path("none.mp4").string() + " --broadcast 1", 1);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Mentions(run.output, "The clip bridge component could not be created")) << run.output;
}

class CastctlFileSourceTest : public CastctlClipBridgeTest {};

// File source mode without the bridge: an MP4 and an MPEG transport stream
// (.mpg), each to nginx and into an MP4 file, whole and with both streams.
// The graph ends with the file (castctl sees the control stop by itself).
TEST_F(CastctlFileSourceTest, FilesAreBroadcastWholeWithBothStreams) {
  MakeClip(Path("in.mp4"), "red", "480x270", 25, 3);
  MakeClip(Path("in.mpg"), "blue", "480x270", 25, 3, "mpegts");
  RegisterModules(kFileRoad);
  for (const char* input : {"in.mp4", "in.mpg"}) {
    SCOPED_TRACE(input);
    orvatest::NginxRtmpServer nginx;
    ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
    const std::filesystem::path mp4 = Path((std::string(input) + ".out.mp4").c_str());
    const CastctlOutcome run = RunCastctl("--put VideoSource=101 --put FileSourceFilename=" + Path(input).string() +
                                              " --put DestinationURL=" + nginx.Url() +
                                              "+file --put DestinationURL2=" + mp4.string() + " --broadcast 10",
                                          10);
    nginx.Stop();
    ASSERT_TRUE(Mentions(run.output, "stop ")) << run.output;
    for (const std::filesystem::path& file : {nginx.Recording("file"), mp4}) {
      SCOPED_TRACE(file.string());
      EXPECT_EQ(orvatest::RunCommandOutput("ffmpeg -v error -nostdin -i " + ShellQuoted(file) + " -f null - 2>&1"), "");
      EXPECT_EQ(Codec(file, "v:0"), "h264");
      EXPECT_EQ(Codec(file, "a:0"), "aac");
      EXPECT_NEAR(PacketSpan(file, "v:0").Length(), 3.0, 0.5);
      EXPECT_NEAR(PacketSpan(file, "a:0").Length(), 3.0, 0.5);
    }
  }
}

TEST_F(CastctlFileSourceTest, AnUnregisteredDecoderFailsTheStartWithItsText) {
  MakeClip(Path("in.mp4"), "red", "480x270", 25, 2);
  RegisterModules(kFileRoad);
  RegisterModules({"avcunpack"}, true);
  const CastctlOutcome run = RunCastctl("--put VideoSource=101 --put FileSourceFilename=" + Path("in.mp4").string() +
                                            " --put DestinationURL=" + Path("out.mp4").string() + " --broadcast 2",
                                        2);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Mentions(run.output, "last error 0x80040402 connect decoder")) << run.output;
}

}  // namespace
}  // namespace enginetest
