// avcpack loaded from its module and set up as the engine sets it up with
// the desktop program's settings. testsrc2 pictures through it into the RTMP
// writer publishing to nginx, and into the MP4 box writer: ffprobe reads
// H.264 Main at level 3.1, the picture size and rate, a bit rate within 10%
// of the target, and the half rate asked for halfway through in the second
// half. (The synthetic camera's bars cost a few kbit/s at any quality, too
// little to measure a rate control by.) The camera itself feeds it too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "avcpack_graph.h"
#include "com/cocreate.h"
#include "core/plugins/isowriter/box/mp4_writer.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"
#include "strmbase/evcode.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"
#include "support/video_test_filters.h"
#include "support/wait_until.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace avcpacktest {
namespace {

// Sends pictures through the encoder module and measures what comes out, either with ffprobe on a
// finished file or on the samples a sink has collected. The fixture puts a configured encoder into
// the graph; a test then connects its input, connects a sink to its output and runs the graph. The
// source holds two halves of equal length and lowers the bit rate between them, so the rate checks
// depend on the picture count, the interval and the three-second windows agreeing.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr REFERENCE_TIME kInterval = 333333;  // 30 frames/s
// In bit/s, while the options record holds kbit/s, so it reads back as 400.
constexpr int kBitrate = 400000;
constexpr size_t kHalfFrames = 90;  // 3 seconds

// What ffprobe tells of the first video stream. When it prints nothing, the fields stay empty or
// zero and the expectations fail on them.
struct Probe {
  std::string codec;
  std::string profile;
  int level = 0;
  int width = 0;
  int height = 0;
  std::string frameRate;
  std::vector<std::pair<double, int>> packets;  // pts_time, size
};

Probe ProbeFile(const std::filesystem::path& file) {
  Probe probe;
  // nw=1 leaves out the section lines, so each field arrives as a line of the form key=value.
  std::istringstream stream(
      orvatest::RunCommandOutput("timeout -k 5 60 ffprobe -v error -select_streams v:0 -show_entries "
                                 "stream=codec_name,profile,level,width,height,r_frame_rate -of default=nw=1 '" +
                                 file.string() + "'"));
  for (std::string line; std::getline(stream, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "codec_name") probe.codec = value;
    if (key == "profile") probe.profile = value;
    if (key == "level") probe.level = std::stoi(value);
    if (key == "width") probe.width = std::stoi(value);
    if (key == "height") probe.height = std::stoi(value);
    if (key == "r_frame_rate") probe.frameRate = value;
  }
  // p=0 drops the section name, which leaves lines of time and size such as 0.033000,1650.
  std::istringstream packets(orvatest::RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size -of csv=p=0 '" +
      file.string() + "'"));
  for (std::string line; std::getline(packets, line);) {
    const size_t comma = line.find(',');
    // A packet without a time belongs to neither half, and std::stod would throw on N/A.
    if (comma == std::string::npos || line.substr(0, comma) == "N/A") continue;
    probe.packets.emplace_back(std::stod(line.substr(0, comma)), std::stoi(line.substr(comma + 1)));
  }
  return probe;
}

// Bits per second of the packets shown within [from, to).
double RateBetween(const Probe& probe, double from, double to) {
  double bits = 0;
  for (const auto& [time, size] : probe.packets) {
    // The window is half open, so a packet at exactly 3.0 s counts in the second half only. 150000
    // bytes within 3 seconds make 1200000 bits, or 400000 bit/s.
    if (time >= from && time < to) bits += 8.0 * size;
  }
  return bits / (to - from);
}

void ExpectH264MainAt31(const Probe& probe) {
  EXPECT_EQ(probe.codec, "h264");
  EXPECT_EQ(probe.profile, "Main");
  // ffprobe gives the level as ten times its number, so 31 is level 3.1.
  EXPECT_EQ(probe.level, 31);
  EXPECT_EQ(probe.width, kWidth);
  EXPECT_EQ(probe.height, kHeight);
  EXPECT_EQ(probe.frameRate, "30/1");
}

// The first three seconds at the engine's rate, the next three at half of it.
void ExpectRatesOfBothHalves(const Probe& probe) {
  const double first = RateBetween(probe, 0.0, 3.0);
  const double second = RateBetween(probe, 3.0, 6.0);
  EXPECT_NEAR(first, kBitrate, kBitrate * 0.1);
  // Measured against the first half, not against the target: anything from 0.4 to 0.6 of it
  // passes.
  EXPECT_NEAR(second / first, 0.5, 0.1);
}

// testsrc2 pictures (moving shapes over gradients, content that takes its bit rate).
std::vector<videotest::Frame> TestsrcFrames(const orvatest::TempDir& dir, size_t count) {
  const auto file = dir / "testsrc.yuv";
  // The size and rate are written out here and have to match kWidth, kHeight and kInterval. Raw
  // video has no headers, so the pictures can be cut from the file by their size alone.
  orvatest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v " +
                       std::to_string(count) + " -pix_fmt yuv420p -f rawvideo '" + file.string() + "'");
  std::ifstream in(file, std::ios::binary);
  // A full luma plane and two quarter-size chroma planes: 320 x 240 x 3 / 2 = 115200 bytes.
  const size_t bytes = kWidth * kHeight * 3 / 2;
  std::vector<videotest::Frame> frames;
  for (size_t i = 0; i < count; ++i) {
    videotest::Frame frame;
    frame.bytes.resize(bytes);
    // A short read ends the list, so if ffmpeg fails the caller gets fewer pictures or none.
    if (!in.read(reinterpret_cast<char*>(frame.bytes.data()), bytes)) break;
    // Times are multiplied out from the index, so each picture starts where the one before it
    // stops: picture 1 runs from 333333 to 666666.
    frame.start = static_cast<REFERENCE_TIME>(i) * kInterval;
    frame.stop = frame.start + kInterval;
    frames.push_back(std::move(frame));
  }
  return frames;
}

class AvcpackEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    encoder_ = CreateAvcpack();
    ASSERT_TRUE(encoder_);
    ASSERT_EQ(SetUpLikeTheEngine(encoder_, kBitrate), S_OK);
    ASSERT_EQ(graph_.Add(encoder_, L"orvantis H.264 Video Encoder"), S_OK);
  }

  // testsrc2 into the encoder; halfway through, the engine halves the bit rate on the fly.
  void AddSource(bool live) {
    const CMediaType type = videotest::VideoType(MEDIASUBTYPE_I420, kWidth, kHeight, false, kInterval);
    // The callback gets the number of a picture and acts on number 90 alone, the first of the
    // second half. It uses the encoder held by the fixture, which outlives the run.
    source_ = new videotest::FrameSource(type, TestsrcFrames(dir_, 2 * kHalfFrames), [this](size_t n) {
      if (n != kHalfFrames) return;
      CComPtr<IOrvaCodecOpts2> options;
      ASSERT_EQ(encoder_->QueryInterface(IID_IOrvaCodecOpts2, reinterpret_cast<void**>(&options)), S_OK);
      // Halves the rate and turns bit/s into kbit/s in one division: 400000 / 2000 = 200.
      const int kbps = kBitrate / 2000;
      EXPECT_EQ(options->SetBitrate(&kbps, kCodecOptionsVersion), S_OK);
    });
    source_->SetLive(live);
    // This reference keeps the filter alive; source_ is only a typed pointer to the same object.
    sourceRef_ = source_;
    ASSERT_EQ(graph_.Add(sourceRef_, L"source"), S_OK);
    ASSERT_EQ(graph_.Connect(source_->Output(), FreePin(encoder_, PINDIR_INPUT), &type), S_OK);
  }

  // Every test connects the encoder's input before it calls this for the output.
  void ConnectSink(IBaseFilter* sink) {
    ASSERT_EQ(graph_.Add(sink, L"sink"), S_OK);
    ASSERT_EQ(graph_.Connect(FreePin(encoder_, PINDIR_OUTPUT), FreePin(sink, PINDIR_INPUT)), S_OK);
  }

  videotest::VideoGraph graph_;
  CComPtr<IBaseFilter> encoder_;
  videotest::FrameSource* source_ = nullptr;
  CComPtr<IBaseFilter> sourceRef_;
  orvatest::TempDir dir_{"orva-avcpack"};
};

TEST_F(AvcpackEndToEndTest, PublishedToNginxThroughTheRtmpWriter) {
  orvatest::NginxRtmpServer server;
  ASSERT_TRUE(server.Started()) << server.ErrorLog();
  AddSource(true);
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> writer(static_cast<CRenderer*>(CRenderer::CreateInstance(nullptr, &hr)));
  CComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
  // The last part of the address names the stream, and the recording is looked up below by the
  // same name.
  ASSERT_EQ(sink->SetFileName(winbase::ToWide(server.Url() + "/avc").c_str(), nullptr), S_OK);
  ConnectSink(writer);
  ASSERT_EQ(graph_.RunToEnd(60000), S_OK);
  // The server is stopped before the probe, so the recording is not read while it is still being
  // written.
  server.Stop();
  const Probe probe = ProbeFile(server.Recording("avc"));
  ExpectH264MainAt31(probe);
  ExpectRatesOfBothHalves(probe);
}

TEST_F(AvcpackEndToEndTest, RecordedThroughTheMp4BoxWriter) {
  AddSource(false);
  auto* collector = new videotest::SampleSink([](const CMediaType& type) { return type.subtype == MEDIASUBTYPE_H264; });
  // Owns the sink; the plain pointer stays usable for reading the samples after the run.
  CComPtr<IBaseFilter> collectorRef(collector);
  ConnectSink(collectorRef);
  ASSERT_EQ(graph_.RunToEnd(60000), S_OK);

  const std::vector<videotest::Received> samples = collector->Samples();
  // 180 pictures in, 180 samples out: the rate change halfway through must not drop any either.
  ASSERT_EQ(samples.size(), 2 * kHalfFrames);  // every frame, the held ones drained
  ASSERT_TRUE(samples.front().sync);
  e2e::Clip clip;
  BS::TrackFormat format;
  format.kind = BS::kTrackVideo;
  format.codec_id = BS::kCodecH264;
  format.video.width = kWidth;
  format.video.height = kHeight;
  format.video.frame_rate = 30.0;
  format.video.frame_rate_num = 30;
  format.video.frame_rate_den = 1;
  clip.formats.push_back(format);
  for (const videotest::Received& sample : samples) {
    e2e::Unit unit;
    unit.data = sample.bytes;
    // Times go from 100 ns units to microseconds, so a frame lasts 333333 / 10 = 33333. One value
    // serves for both decoding and presentation.
    unit.pts = unit.dts = sample.start / 10;
    unit.duration = (sample.stop - sample.start) / 10;
    unit.flags = sample.sync ? MP4_SAMPLE_SYNC : 0;
    clip.units.push_back(std::move(unit));
  }
  const auto file = dir_ / "avcpack.mp4";
  ASSERT_TRUE(e2e::WriteClip(clip, file.string(), {}));
  const Probe probe = ProbeFile(file);
  ExpectH264MainAt31(probe);
  ExpectRatesOfBothHalves(probe);
  EXPECT_EQ(e2e::DecodeErrors(file.string()), "");
}

TEST_F(AvcpackEndToEndTest, TheEnginesOptionsAndInterfacesReachTheModule) {
  CComPtr<IOrvaCodecOpts> options;
  ASSERT_EQ(encoder_->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options)), S_OK);
  H264CodecOptions record{};
  ASSERT_EQ(options->GetOptions(&record, kCodecOptionsVersion), S_OK);
  // 77 is the profile number of H.264 Main.
  EXPECT_EQ(record.profile, 77);
  EXPECT_EQ(record.level, 31);
  EXPECT_EQ(record.common.bitrate, kBitrate / 1000);
  EXPECT_EQ(record.iDistance, 50);
  EXPECT_EQ(record.quality, 3);
  EXPECT_EQ(record.pDistance, 1);
  int version = 0;
  EXPECT_EQ(options->GetVersion(&version), S_OK);
  EXPECT_EQ(version, 30);
  for (const IID* iid : {&IID_IOrvaCodecOpts2, &IID_IOrvaDeinterlacing, &IID_IOrvaThreading}) {
    // IUnknown can hold any of the three, and the pointer releases each one at the end of its
    // turn.
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(encoder_->QueryInterface(*iid, reinterpret_cast<void**>(&unknown)), S_OK);
  }
}

// The synthetic camera, live: IDRs open with their parameter sets behind
// 4-byte start codes, and the output type tells the writers the coded size,
// the frame duration and the bit rate.
TEST_F(AvcpackEndToEndTest, TheSyntheticCameraFeedsIt) {
  CComPtr<IBaseFilter> camera = TestPattern(kWidth, kHeight, kInterval);
  ASSERT_TRUE(camera);
  ASSERT_EQ(graph_.Add(camera, L"camera"), S_OK);
  ASSERT_EQ(graph_.Connect(FreePin(camera, PINDIR_OUTPUT), FreePin(encoder_, PINDIR_INPUT)), S_OK);
  auto* collector = new videotest::SampleSink([](const CMediaType& type) { return type.subtype == MEDIASUBTYPE_H264; });
  CComPtr<IBaseFilter> collectorRef(collector);
  ConnectSink(collectorRef);
  CComPtr<IMediaControl> control;
  graph_.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // The camera runs until it is stopped, so the test waits for enough samples. If the wait gives
  // up early, the size check below fails.
  orvatest::WaitUntil([&] { return collector->Samples().size() >= 20; });
  control->Stop();

  const CMediaType type = collector->ConnectionType();
  // The format block may be read as a VIDEOINFOHEADER only after its type has been checked.
  ASSERT_EQ(type.formattype, FORMAT_VideoInfo);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, kWidth);
  EXPECT_EQ(info->bmiHeader.biHeight, kHeight);
  EXPECT_EQ(info->AvgTimePerFrame, kInterval);
  EXPECT_EQ(info->dwBitRate, static_cast<DWORD>(kBitrate));
  const std::vector<videotest::Received> samples = collector->Samples();
  ASSERT_GE(samples.size(), 20u);
  // 0x67 is the header byte of a sequence parameter set: its low five bits are 7, the unit type.
  const std::vector<BYTE> idrStart = {0, 0, 0, 1, 0x67};
  EXPECT_TRUE(std::equal(idrStart.begin(), idrStart.end(), samples.front().bytes.begin()));
  EXPECT_TRUE(samples.front().sync);
  for (size_t i = 1; i < samples.size(); ++i) {
    // Has to hold both ways: a sample that opens with a parameter set is marked as sync, and no
    // other one is. The length is tested first so that byte 4 exists.
    EXPECT_EQ(samples[i].sync, samples[i].bytes.size() > 4 && (samples[i].bytes[4] & 0x1F) == 7) << i;
    EXPECT_EQ(samples[i].stop - samples[i].start, kInterval) << i;
  }
}

}  // namespace
}  // namespace avcpacktest
