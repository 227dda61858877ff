// avcpack as the engine sets it up, fed pictures a new user's sources give:
// 4K noise whose IDR passes 5 MiB, a bit rate change at an average rate,
// pictures without times or with times that start again, picture sizes the
// configured level cannot hold, and an odd picture size. ffprobe and ffmpeg
// read what came out.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <numeric>

#include "avcpack_graph.h"
#include "encoded_media.h"
#include "strmbase/evcode.h"
#include "support/temp_dir.h"
#include "support/video_test_filters.h"

namespace avcpacktest {
namespace {

constexpr REFERENCE_TIME k30Fps = 333333;

struct EncoderSetup {
  int width = 320;
  int height = 240;
  int kbps = 400;
  int rateControlMode = 1;  // 1 constant rate, 0 average rate
  int level = 31;
  int quality = 3;
};

struct Encoded {
  HRESULT result = E_FAIL;
  std::vector<videotest::Received> samples;
  CMediaType type;  // the connection's at the end
};

std::vector<videotest::Frame> Timed(std::vector<encodertest::RawFrame> pictures) {
  std::vector<videotest::Frame> frames;
  for (size_t i = 0; i < pictures.size(); ++i) {
    videotest::Frame frame;
    frame.bytes = std::move(pictures[i]);
    frame.start = static_cast<REFERENCE_TIME>(i) * k30Fps;
    frame.stop = frame.start + k30Fps;
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The frames through avcpack (set up as the engine does, then `setup`) into a sink.
Encoded Encode(const EncoderSetup& setup, std::vector<videotest::Frame> frames,
           const std::function<void(IBaseFilter* encoder, size_t n)>& beforeFrame = {}) {
  Encoded run;
  CComPtr<IBaseFilter> encoder = CreateAvcpack();
  if (!encoder || SetUpLikeTheEngine(encoder, setup.kbps * 1000) != S_OK) return run;
  CComPtr<IOrvaCodecOpts> options;
  encoder->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options));
  H264CodecOptions record{};
  options->GetOptions(&record, kCodecOptionsVersion);
  record.rateControlMode = setup.rateControlMode;
  record.level = setup.level;
  record.quality = setup.quality;
  if (options->SetOptions(&record, kCodecOptionsVersion) != S_OK) return run;
  const CMediaType type = videotest::VideoType(MEDIASUBTYPE_I420, setup.width, setup.height, false, k30Fps);
  IBaseFilter* raw = encoder;
  auto* source = new videotest::FrameSource(type, std::move(frames), [raw, beforeFrame](size_t n) {
    if (beforeFrame) beforeFrame(raw, n);
  });
  CComPtr<IBaseFilter> sourceRef(source);
  auto* sink = new videotest::SampleSink([](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_H264; });
  CComPtr<IBaseFilter> sinkRef(sink);
  videotest::VideoGraph graph;
  graph.Add(sourceRef, L"source");
  graph.Add(encoder, L"encoder");
  graph.Add(sinkRef, L"sink");
  if (FAILED(graph.Connect(source->Output(), FreePin(encoder, PINDIR_INPUT), &type)) ||
      FAILED(graph.Connect(FreePin(encoder, PINDIR_OUTPUT), FreePin(sinkRef, PINDIR_INPUT)))) {
    return run;
  }
  run.result = graph.RunToEnd(120000);
  run.samples = sink->Samples();
  run.type = sink->ConnectionType();
  return run;
}

std::filesystem::path WriteStream(const orvatest::TempDir& dir, const std::string& name, const Encoded& run) {
  std::vector<BYTE> bytes;
  for (const auto& sample : run.samples) bytes.insert(bytes.end(), sample.bytes.begin(), sample.bytes.end());
  const auto file = dir / name;
  encodertest::WriteFile(file, bytes);
  return file;
}

double KilobitsPerSecond(const std::vector<videotest::Received>& samples, size_t from, size_t to, double fps = 30.0) {
  size_t bytes = 0;
  for (size_t i = from; i < to && i < samples.size(); ++i) bytes += samples[i].bytes.size();
  return 8.0 * bytes * fps / 1000.0 / static_cast<double>(to - from);
}

// 4K noise at 60 Mbit/s: the first IDR is about 6 MB, more than the 4 MiB
// samples and the 5 MiB buffer the encoder once had. Every frame arrives whole.
TEST(AvcpackStreamTest, A4kNoiseIdrLargerThanFiveMebibytesArrivesWhole) {
  orvatest::TempDir dir("orva-avcpack-4k");
  const auto raw = dir / "noise.yuv";
  ASSERT_EQ(orvatest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=3840x2160:r=30 "
                                 "-vf noise=alls=100:allf=t+u -frames:v 3 -pix_fmt yuv420p -f rawvideo '" +
                                 raw.string() + "'"),
            0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<encodertest::RawFrame> pictures(3, encodertest::RawFrame(3840 * 2160 * 3 / 2));
  for (auto& picture : pictures) ASSERT_TRUE(in.read(reinterpret_cast<char*>(picture.data()), picture.size()));
  const Encoded run = Encode({.width = 3840, .height = 2160, .kbps = 60000, .rateControlMode = 0, .level = 51,
                          .quality = 0},
                         Timed(std::move(pictures)));
  ASSERT_EQ(run.result, S_OK);
  ASSERT_EQ(run.samples.size(), 3u);
  EXPECT_GT(run.samples[0].bytes.size(), 5u << 20);
  const auto file = WriteStream(dir, "noise.264", run);
  EXPECT_EQ(encodertest::ProbeVideo(file).frames, 3);
  EXPECT_EQ(encodertest::DecodeErrors(file), "");
}

// At an average rate a new bit rate starts a new sequence: what came out
// before the change is the same as without it, the rest codes at the new rate.
TEST(AvcpackStreamTest, ABitRateChangeAtAnAverageRateTakesEffect) {
  orvatest::TempDir dir("orva-avcpack-abr");
  const auto frames = Timed(encodertest::TestsrcFrames(dir.path(), "yuv420p", 320, 240, 180, "30"));
  const EncoderSetup average{.kbps = 400, .rateControlMode = 0};
  const Encoded plain = Encode(average, frames);
  const Encoded changed = Encode(average, frames, [&](IBaseFilter* encoder, size_t n) {
    if (n != 90) return;
    CComPtr<IOrvaCodecOpts2> options;
    encoder->QueryInterface(IID_IOrvaCodecOpts2, reinterpret_cast<void**>(&options));
    const int kbps = 200;
    EXPECT_EQ(options->SetBitrate(&kbps, kCodecOptionsVersion), S_OK);
  });
  ASSERT_EQ(plain.result, S_OK);
  ASSERT_EQ(changed.result, S_OK);
  ASSERT_EQ(changed.samples.size(), 180u);
  // x264 holds a few frames in its look-ahead: the first 60 left before the change.
  for (size_t i = 0; i < 60; ++i) EXPECT_EQ(changed.samples[i].bytes, plain.samples[i].bytes) << i;
  EXPECT_NEAR(KilobitsPerSecond(changed.samples, 0, 90) / KilobitsPerSecond(plain.samples, 0, 90), 1.0, 0.1);
  // The new rate holds from the change on (within a GOP of 50 frames).
  EXPECT_NEAR(KilobitsPerSecond(changed.samples, 100, 180) / KilobitsPerSecond(plain.samples, 100, 180), 0.5, 0.1);
  EXPECT_EQ(encodertest::DecodeErrors(WriteStream(dir, "changed.264", changed)), "");
}

// The rate control needs time to pass: pictures without times, and times
// that start again at 0 after a discontinuity, code at the rate asked for.
TEST(AvcpackStreamTest, TheRateHoldsWhenPictureTimesAreMissingOrStartAgain) {
  orvatest::TempDir dir("orva-avcpack-times");
  const auto frames = Timed(encodertest::TestsrcFrames(dir.path(), "yuv420p", 320, 240, 120, "30"));
  struct Case {
    const char* name;
    std::function<void(std::vector<videotest::Frame>*)> change;
  };
  const Case cases[] = {
      {"timed", [](std::vector<videotest::Frame>*) {}},
      {"untimed", [](std::vector<videotest::Frame>* f) { for (auto& frame : *f) frame.timed = false; }},
      {"restart at 0",
       [](std::vector<videotest::Frame>* f) {
         for (size_t i = 60; i < f->size(); ++i) {
           (*f)[i].start = static_cast<REFERENCE_TIME>(i - 60) * k30Fps;
           (*f)[i].stop = (*f)[i].start + k30Fps;
         }
         (*f)[60].discontinuity = true;
       }},
  };
  for (const Case& c : cases) {
    std::vector<videotest::Frame> changed = frames;
    c.change(&changed);
    const Encoded run = Encode({.kbps = 400, .rateControlMode = 0}, changed);
    ASSERT_EQ(run.result, S_OK) << c.name;
    ASSERT_EQ(run.samples.size(), frames.size()) << c.name;
    EXPECT_NEAR(KilobitsPerSecond(run.samples, 0, run.samples.size()), 400, 60) << c.name;
    const auto file = WriteStream(dir, "times.264", run);
    const double psnr = encodertest::AveragePsnr(encodertest::DecodeFrames(file, 320, 240),
                                                 encodertest::TestsrcFrames(dir.path(), "yuv420p", 320, 240, 120, "30"));
    EXPECT_GT(psnr, 30.0) << c.name;
  }
}

// The engine's level 3.0 cannot hold 720p30 nor 1080p30: the lowest level
// that can is coded. The stream's timing tells the frame rate, so a raw
// stream reads as 30 frames a second.
TEST(AvcpackStreamTest, TheLevelHoldsThePictureAndTheTimingTellsTheFrameRate) {
  orvatest::TempDir dir("orva-avcpack-level");
  struct Case {
    int width;
    int height;
    int level;
  };
  for (const Case& c : {Case{320, 240, 30}, Case{1280, 720, 31}, Case{1920, 1080, 40}}) {
    const Encoded run = Encode({.width = c.width, .height = c.height, .kbps = 2000, .level = 30, .quality = 0},
                           Timed(encodertest::TestsrcFrames(dir.path(), "yuv420p", c.width, c.height, 4, "30")));
    ASSERT_EQ(run.result, S_OK) << c.width;
    const auto file = WriteStream(dir, "level.264", run);
    const encodertest::VideoProbe probe = encodertest::ProbeVideo(file);
    EXPECT_EQ(probe.level, c.level) << c.width;
    EXPECT_EQ(probe.frameRate, "30/1") << c.width;
    EXPECT_EQ(orvatest::RunCommandOutput("ffmpeg -nostdin -v warning -i '" + file.string() + "' -f null - 2>&1"), "")
        << c.width;
  }
}

// The planes of a 4:2:0 picture without its last column and row (odd sizes round chroma up).
encodertest::RawFrame CropToEven(const encodertest::RawFrame& picture, int width, int height) {
  encodertest::RawFrame cropped;
  const BYTE* plane = picture.data();
  for (int shift : {0, 1, 1}) {
    const int pitch = (width + shift) >> shift;
    const int rows = (height + shift) >> shift;
    for (int row = 0; row < ((height - height % 2) >> shift); ++row) {
      cropped.insert(cropped.end(), plane + row * pitch, plane + row * pitch + ((width - width % 2) >> shift));
    }
    plane += static_cast<size_t>(pitch) * rows;
  }
  return cropped;
}

// 641 x 361 cannot be coded in 4:2:0: the last column and row are left out
// (a crop, not a resampled picture).
TEST(AvcpackStreamTest, AnOddPictureSizeIsCroppedToTheEvenSize) {
  orvatest::TempDir dir("orva-avcpack-odd");
  const auto raw = dir / "odd.yuv";
  ASSERT_EQ(orvatest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=641x361:rate=30 "
                                 "-vf scale=641:361 -frames:v 3 -pix_fmt yuv420p -f rawvideo '" + raw.string() + "'"),
            0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<encodertest::RawFrame> pictures(3, encodertest::RawFrame(641 * 361 + 2 * 321 * 181));
  std::vector<encodertest::RawFrame> expected;
  for (auto& picture : pictures) {
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(picture.data()), picture.size()));
    expected.push_back(CropToEven(picture, 641, 361));
  }
  const Encoded run = Encode({.width = 641, .height = 361, .kbps = 6000, .quality = 3}, Timed(pictures));
  ASSERT_EQ(run.result, S_OK);
  ASSERT_EQ(run.samples.size(), 3u);
  const auto file = WriteStream(dir, "odd.264", run);
  const encodertest::VideoProbe probe = encodertest::ProbeVideo(file);
  EXPECT_EQ(probe.width, 640);
  EXPECT_EQ(probe.height, 360);
  EXPECT_GT(encodertest::AveragePsnr(encodertest::DecodeFrames(file, 640, 360), expected), 40.0);
  // The coded size reached the running connection with the first sample.
  ASSERT_EQ(run.type.formattype, FORMAT_VideoInfo);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(run.type.pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, 640);
  EXPECT_EQ(info->bmiHeader.biHeight, 360);
}

}  // namespace
}  // namespace avcpacktest
