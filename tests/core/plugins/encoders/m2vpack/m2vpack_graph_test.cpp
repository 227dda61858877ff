// m2vpack in a graph, checked by ffmpeg: test pictures of I420, YUY2 and
// bottom-up RGB32 encoded at 8 Mbit/s decode within 35 dB of the source;
// with FrameSkipNum 2 the stream is Main profile, Main level, at 25/2
// frames/s and its constant rate; a new bit rate in the middle of the
// stream halves the rate of the second half.
#include <gtest/gtest.h>

#include <numeric>

#include "com/comptr.h"
#include "core/plugins/encoders/m2vpack/mpeg2_encoder.h"
#include "core/plugins/encoders/m2vpack/mpeg2_settings.h"
#include "encoded_media.h"
#include "support/temp_dir.h"
#include "support/video_test_filters.h"
#include "winbase/registry.h"

namespace encodertest {
namespace {

using videotest::Frame;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr REFERENCE_TIME k25Fps = 400000;

void WriteSetting(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kM2vpackKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

std::vector<Frame> Timed(const std::vector<RawFrame>& pictures) {
  std::vector<Frame> frames;
  for (size_t i = 0; i < pictures.size(); ++i) {
    frames.push_back(
        Frame{pictures[i], static_cast<REFERENCE_TIME>(i) * k25Fps, static_cast<REFERENCE_TIME>(i + 1) * k25Fps});
  }
  return frames;
}

class M2vpackGraphTest : public ::testing::Test {
 protected:
  // Encodes the frames with a new m2vpack (settings from the registry) into
  // an elementary stream file; `beforeFrame` runs before frame n goes in.
  std::filesystem::path Encode(const CMediaType& type, const std::vector<RawFrame>& pictures,
                               const std::function<void(CMpeg2Encoder*, size_t)>& beforeFrame = {}) {
    HRESULT hr = S_OK;
    auto* encoder = static_cast<CMpeg2Encoder*>(CMpeg2Encoder::CreateInstance(nullptr, &hr));
    CComPtr<IBaseFilter> encoderRef(encoder);
    auto* source = new videotest::FrameSource(type, Timed(pictures), [&](size_t n) {
      if (beforeFrame) beforeFrame(encoder, n);
    });
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new videotest::SampleSink([](const CMediaType&) { return true; });
    CComPtr<IBaseFilter> sinkRef(sink);
    videotest::VideoGraph graph;
    graph.Add(sourceRef, L"source");
    graph.Add(encoderRef, L"encoder");
    graph.Add(sinkRef, L"sink");
    EXPECT_EQ(graph.Connect(source->Output(), encoder->GetPin(0), &type), S_OK);
    EXPECT_EQ(graph.Connect(encoder->GetPin(1), sink->Input()), S_OK);
    EXPECT_EQ(graph.RunToEnd(60000), S_OK);
    std::vector<BYTE> stream;
    for (const videotest::Received& sample : sink->Samples()) {
      stream.insert(stream.end(), sample.bytes.begin(), sample.bytes.end());
    }
    const auto file = dir_ / ("out" + std::to_string(++files_) + ".m2v");
    WriteFile(file, stream);
    return file;
  }

  orvatest::TempDir dir_{"orva-m2vpack"};
  int files_ = 0;
};

TEST_F(M2vpackGraphTest, EachInputFormatDecodesCloseToItsSource) {
  struct Case {
    GUID subtype;
    const char* ffmpegFormat;
    int height;  // negative: top-down
    int rowBytes;
    bool bottomUp;
  };
  const Case cases[] = {{MEDIASUBTYPE_I420, "yuv420p", kHeight, 0, false},
                        {MEDIASUBTYPE_YUY2, "yuyv422", kHeight, 0, false},
                        {MEDIASUBTYPE_RGB32, "bgra", kHeight, kWidth * 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ffmpegFormat);
    std::vector<RawFrame> pictures = TestsrcFrames(dir_.path(), c.ffmpegFormat, kWidth, kHeight, 25);
    ASSERT_EQ(pictures.size(), 25u);
    const std::vector<RawFrame> reference =
        ConvertFrames(dir_.path(), pictures, c.ffmpegFormat, "yuv420p", kWidth, kHeight);
    // A DIB with a positive height holds its bottom row first.
    if (c.bottomUp) {
      for (RawFrame& picture : pictures) picture = Flipped(picture, c.rowBytes);
    }
    const auto file = Encode(videotest::VideoType(c.subtype, kWidth, c.height, false, k25Fps), pictures);
    const std::vector<RawFrame> decoded = DecodeFrames(file, kWidth, kHeight);
    ASSERT_EQ(decoded.size(), 25u);
    EXPECT_GT(AveragePsnr(decoded, reference), 35.0);
    EXPECT_EQ(DecodeErrors(file), "");
  }
}

TEST_F(M2vpackGraphTest, FrameSkipTwoGivesHalfTheRateAtTheConstantBitRate) {
  WriteSetting("FrameSkipNum", 2);
  WriteSetting("vbr", 0);
  WriteSetting("bitrate", 2000000);
  const std::vector<RawFrame> pictures = TestsrcFrames(dir_.path(), "yuv420p", kWidth, kHeight, 50);
  const auto file = Encode(videotest::VideoType(MEDIASUBTYPE_I420, kWidth, kHeight, false, k25Fps), pictures);
  const VideoProbe probe = ProbeVideo(file);
  EXPECT_EQ(probe.codec, "mpeg2video");
  EXPECT_EQ(probe.profile, "Main");
  EXPECT_EQ(probe.level, 8);  // Main level
  EXPECT_EQ(probe.width, kWidth);
  EXPECT_EQ(probe.height, kHeight);
  EXPECT_EQ(probe.frameRate, "25/2");
  EXPECT_EQ(probe.frames, 25);
  const double bits = 8.0 * std::accumulate(probe.packetSizes.begin(), probe.packetSizes.end(), 0.0);
  EXPECT_NEAR(bits / (probe.frames / 12.5), 2000000, 200000);
}

TEST_F(M2vpackGraphTest, ANewBitRateMidStreamHalvesTheRateOfTheSecondHalf) {
  WriteSetting("vbr", 0);
  WriteSetting("bitrate", 2000000);
  WriteSetting("distanceP", 1);  // no B-frames: packets follow the pictures' order
  const std::vector<RawFrame> pictures = TestsrcFrames(dir_.path(), "yuv420p", kWidth, kHeight, 100);
  const auto file = Encode(videotest::VideoType(MEDIASUBTYPE_I420, kWidth, kHeight, false, k25Fps), pictures,
                           [](CMpeg2Encoder* encoder, size_t n) {
                             const int kbps = 1000;
                             if (n != 50) return;
                             EXPECT_EQ(static_cast<IOrvaCodecOpts2*>(encoder)->SetBitrate(&kbps, 30), S_OK);
                           });
  const VideoProbe probe = ProbeVideo(file);
  ASSERT_EQ(probe.packetSizes.size(), 100u);
  const double first = std::accumulate(probe.packetSizes.begin() + 12, probe.packetSizes.begin() + 50, 0.0);
  const double second = std::accumulate(probe.packetSizes.begin() + 62, probe.packetSizes.end(), 0.0);
  EXPECT_NEAR(second / first, 0.5, 0.1);
  EXPECT_EQ(DecodeErrors(file), "");
}

// Main level holds 720 x 576 at 30 frames/s: larger pictures with the
// filter's defaults are coded at the lowest level that holds them.
TEST_F(M2vpackGraphTest, TheLevelHoldsThePictureSize) {
  struct Case {
    int width;
    int height;
    int level;  // ffprobe's: 8 Main, 6 High 1440, 4 High
  };
  for (const Case& c : {Case{kWidth, kHeight, 8}, Case{1280, 720, 6}, Case{1920, 1080, 4}}) {
    const std::vector<RawFrame> pictures = TestsrcFrames(dir_.path(), "yuv420p", c.width, c.height, 3);
    const auto file = Encode(videotest::VideoType(MEDIASUBTYPE_I420, c.width, c.height, false, k25Fps), pictures);
    EXPECT_EQ(ProbeVideo(file).level, c.level) << c.width;
  }
}

}  // namespace
}  // namespace encodertest
