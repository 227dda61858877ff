// The graph code's plain maths and encoders: the preview's source rectangle
// and frame geometry, the mixer value and layouts, the rotation angle, the
// volume scales, the JPEG and Base64 of a frame, and the grabber's frame store.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "com/comptr.h"
#include "engine/pipeline/audio_volume_scale.h"
#include "engine/pipeline/preview_geometry.h"
#include "engine/pipeline/rotation_angle.h"
#include "engine/pipeline/sample_grabber_callback.h"
#include "engine/pipeline/video_mix_layout.h"
#include "engine/util/base64_text.h"
#include "engine/util/jpeg_image.h"
#include "strmbase/mediasample.h"
#include "support/temp_dir.h"

namespace enginetest {
namespace {

// RECT has no comparison of its own. This one sits in the test's namespace, where GoogleTest's
// templates do not look it up for a global type, so the tests write EXPECT_TRUE(a == b) instead of
// EXPECT_EQ and print the corners themselves.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The cut is centred and has the preview's own size: 1280x720 shown as 320x240 starts at (1280 -
// 320) / 2 = 480 and (720 - 240) / 2 = 240, and so ends at 800 and 480. Equal shapes keep the
// whole frame, because scaling alone fits them.
TEST(PreviewGeometryTest, APreviewSizeCutsTheCentreOnlyWhenTheShapesDiffer) {
  const struct {
    int width, height, previewWidth, previewHeight;
    RECT rect;
    bool cut;
  } cases[] = {
      {640, 480, 0, 0, {0, 0, 640, 480}, false},          // no preview size
      {640, 480, 320, 240, {0, 0, 640, 480}, false},      // both 4:3
      {1280, 720, 640, 360, {0, 0, 1280, 720}, false},    // both 16:9
      {1280, 720, 320, 240, {480, 240, 800, 480}, true},  // the centred cut
      {320, 240, 640, 360, {0, 0, 320, 240}, true},       // larger than the frame: the whole frame, flagged
      {1280, 720, 1280, 480, {0, 120, 1280, 600}, true},  // one side cut
  };
  for (const auto& c : cases) {
    // No row expects a negative corner, so a rectangle the call leaves unwritten fails the
    // comparison.
    RECT rect{-1, -1, -1, -1};
    bool cut = false;
    engine::GetPreviewSourceRect(c.width, c.height, c.previewWidth, c.previewHeight, rect, cut);
    EXPECT_TRUE(rect == c.rect) << c.width << "x" << c.height << " for " << c.previewWidth << "x" << c.previewHeight
                                << ": " << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    EXPECT_EQ(cut, c.cut) << c.width << "x" << c.height << " for " << c.previewWidth << "x" << c.previewHeight;
  }
}

TEST(PreviewGeometryTest, TheFrameGeometryFollowsThePreviewSizeAndTheGrabberFormat) {
  // Without a grabber no buffer is needed, and the size stays 0.
  engine::FrameGeometry plain = engine::GetFrameGeometry(640, 360, 0, 0, false, false);
  EXPECT_EQ(plain.width, 640);
  EXPECT_EQ(plain.height, 360);
  EXPECT_EQ(plain.size, 0);
  EXPECT_FALSE(plain.sizeChanged);
  // Each preview dimension replaces the frame's own separately: width 320 is taken, while height 0
  // keeps 360. At 4 bytes a pixel the stride is 320 * 4 = 1280.
  engine::FrameGeometry grabbed = engine::GetFrameGeometry(640, 360, 320, 0, true, true);
  EXPECT_EQ(grabbed.width, 320);
  EXPECT_TRUE(grabbed.sizeChanged);
  EXPECT_EQ(grabbed.stride, 1280);
  EXPECT_EQ(grabbed.size, 1280 * 360);
  // With the last flag off a pixel takes 3 bytes. 640 * 3 = 1920 is already a multiple of 4, so
  // the expected size needs no row padding.
  EXPECT_EQ(engine::GetFrameGeometry(640, 360, 0, 0, true, false).size, 640 * 3 * 360);
}

// The value holds the kind in its sixteens and the mode in the rest: 23 is 1 * 16 + 7, kind 1 mode
// 7. Kind 3 answers mode 1 whatever the rest is, as 48 (rest 0) and 60 (rest 12) show. An
// unsupported mode is still decoded, with the flag off.
TEST(VideoMixerTest, TheMixerValueNamesKindModeAndSupport) {
  const struct {
    int value, kind, mode;
    bool supported;
  } cases[] = {{3, 0, 3, true},   {8, 0, 8, false},  {17, 1, 1, true}, {20, 1, 4, false},
               {22, 1, 6, false}, {23, 1, 7, true},  {33, 2, 1, false}, {48, 3, 1, true}, {60, 3, 1, true}};
  for (const auto& c : cases) {
    const engine::VideoMixerChoice choice = engine::DecodeVideoMixer(c.value);
    EXPECT_EQ(choice.kind, c.kind) << c.value;
    EXPECT_EQ(choice.mode, c.mode) << c.value;
    EXPECT_EQ(choice.supported, c.supported) << c.value;
  }
  // Pairs of a mode and its first-generation number. The numbering differs between the two, and 7
  // has no counterpart, so it gives 0 just as 0 does.
  const int modes[][2] = {{1, 1}, {2, 1}, {3, 3}, {4, 2}, {5, 4}, {6, 5}, {7, 0}, {0, 0}};
  for (const auto& m : modes) EXPECT_EQ(engine::FirstGenerationMixerMode(m[0]), m[1]) << m[0];
}

// An inset is a fifth of the output, with a margin of a twentieth. In mode 10 at 1280x720 that is
// 256x144 with margins 64 and 36: right 1280 - 64 = 1216, bottom 720 - 36 = 684, left 960, top
// 540. Scale 2 doubles the inset to 512x288 and keeps the bottom right corner, so left is 704 and
// top 396. A hidden source gets the zero-area rectangle {1, 1, 1, 1}.
TEST(VideoMixerTest, EachModePlacesTheSecondSource) {
  const RECT region{10, 20, 110, 120};
  const struct {
    int mode, width, height, scale, outputWidth, outputHeight;
    RECT first, second;
  } cases[] = {
      {1, 640, 360, 1, 1280, 360, {0, 0, 640, 360}, {640, 0, 1280, 360}},
      {3, 640, 360, 1, 640, 720, {0, 0, 640, 360}, {0, 360, 640, 720}},
      {7, 1280, 720, 1, 1280, 720, {0, 0, 1280, 720}, {64, 36, 320, 180}},
      {9, 1280, 720, 1, 1280, 720, {0, 0, 1280, 720}, {64, 540, 320, 684}},
      {10, 1280, 720, 1, 1280, 720, {0, 0, 1280, 720}, {960, 540, 1216, 684}},
      {10, 1280, 720, 2, 1280, 720, {0, 0, 1280, 720}, {704, 396, 1216, 684}},
      {11, 1280, 720, 1, 1280, 720, {0, 0, 1280, 720}, {1, 1, 1, 1}},
      {12, 1280, 720, 1, 1280, 720, {1, 1, 1, 1}, {0, 0, 1280, 720}},
      {13, 1280, 720, 1, 1280, 720, {0, 0, 1280, 720}, region},
      {4, 1280, 720, 1, 1280, 720, {0, 0, 1280, 720}, {960, 36, 1216, 180}},
  };
  for (const auto& c : cases) {
    // The two zeros say that the second source has no known size, so its inset is measured from
    // the first source's.
    const engine::VideoMixLayout layout =
        engine::ComputeVideoMixLayout(c.mode, c.width, c.height, 0, 0, c.scale, region);
    EXPECT_EQ(layout.outputWidth, c.outputWidth) << c.mode;
    EXPECT_EQ(layout.outputHeight, c.outputHeight) << c.mode;
    EXPECT_TRUE(layout.input[0] == c.first) << c.mode;
    EXPECT_TRUE(layout.input[1] == c.second) << "mode " << c.mode << " scale " << c.scale << ": "
                                             << layout.input[1].left << "," << layout.input[1].top << ","
                                             << layout.input[1].right << "," << layout.input[1].bottom;
  }
  // The picture-in-picture size comes from the second source's size when it has one.
  EXPECT_TRUE(engine::ComputeVideoMixLayout(10, 1280, 720, 640, 360, 1, region).input[1] ==
              (RECT{1088, 612, 1216, 684}));
}

// 91 goes up to 180, while exact quarters stay. 300 would reach 360, which is a full turn and
// comes out as 0, and so do negative angles.
TEST(RotationTest, AnglesRoundUpToTheQuarter) {
  const int cases[][2] = {{-90, 0}, {0, 0}, {1, 90}, {45, 90}, {90, 90}, {91, 180}, {181, 270}, {270, 270}, {300, 0}};
  for (const auto& c : cases) EXPECT_EQ(engine::RotationAngle(c[0]), c[1]) << c[0];
}

// The scale is 5000 * log10(volume / 100): 50 gives -1505 and 10 gives -5000. Volumes outside 0 to
// 100 are clamped to the ends.
TEST(AudioVolumeScaleTest, ThePreviewVolumeMapsToHundredthsOfADecibelAndBack) {
  const int cases[][2] = {{0, -10000}, {-5, -10000}, {100, 0}, {150, 0}, {50, -1505}, {10, -5000}, {1, -10000}};
  for (const auto& c : cases) EXPECT_EQ(engine::PreviewVolumeToRenderer(c[0]), c[1]) << c[0];
  for (int volume : {0, 1, 10, 50, 99, 100}) {
    // Volume 1 already lies on the floor, 5000 * log10(0.01) = -10000, which it shares with 0. The
    // way back cannot tell them apart and answers 0.
    EXPECT_EQ(engine::RendererVolumeToPreview(engine::PreviewVolumeToRenderer(volume)), volume == 1 ? 0 : volume);
  }
  // Halves round up, 50.5 to 51, and a negative level keeps its sign.
  EXPECT_EQ(engine::MixLevelPercent(0.505), 51);
  EXPECT_EQ(engine::MixLevelPercent(0.504), 50);
  EXPECT_EQ(engine::MixLevelPercent(-1.0), -100);
}

// A 64x48 picture, left half red, right half blue, as bottom-up rows.
std::vector<std::uint8_t> TwoColourFrame(int bitCount) {
  const int width = 64, height = 48, stride = engine::DibStride(width, bitCount);
  // The vector starts zeroed, so green and the fourth byte of a 32-bit pixel stay 0 without being
  // written below.
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = frame.data() + y * stride + x * (bitCount / 8);
      pixel[0] = x < width / 2 ? 0 : 255;  // B
      pixel[2] = x < width / 2 ? 255 : 0;  // R
    }
  }
  return frame;
}

TEST(SnapshotEncodingTest, FramesBecomeJpegsAPeerReads) {
  orvatest::TempDir dir{"orva-jpeg"};
  for (int bitCount : {24, 32}) {
    // Both pixel sizes the encoder takes must give the same picture; the strides are 192 and 256
    // bytes.
    const std::vector<std::uint8_t> jpeg = engine::EncodeJpeg(TwoColourFrame(bitCount), 64, 48, bitCount);
    ASSERT_GT(jpeg.size(), 4u) << bitCount;
    const std::string path = (dir.path() / ("frame" + std::to_string(bitCount) + ".jpg")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    EXPECT_EQ(orvatest::RunCommandOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + path),
              "mjpeg,64,48\n");
    // The left half is red and the picture is upright: decoded pixel (8, 8) is red.
    const std::string pixel = orvatest::RunCommandOutput("ffmpeg -v error -i " + path +
                                  " -vf format=rgb24,crop=2:2:8:8 -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
    unsigned r = 0, g = 0, b = 0;
    // od prints the cropped bytes as decimal numbers, and the first three are one pixel's R, G and
    // B. The limits below are loose because JPEG is lossy.
    ASSERT_EQ(std::sscanf(pixel.c_str(), "%u %u %u", &r, &g, &b), 3) << pixel;
    EXPECT_GT(r, 200u);
    EXPECT_LT(b, 60u);
  }
  EXPECT_TRUE(engine::EncodeJpeg(TwoColourFrame(24), 64, 48, 16).empty());   // no such format
  // A 64x48 frame at 24 bits needs 192 * 48 = 9216 bytes; 100 are refused instead of being read
  // past their end.
  EXPECT_TRUE(engine::EncodeJpeg(std::vector<std::uint8_t>(100), 64, 48, 24).empty());  // short frame
}

TEST(SnapshotEncodingTest, Base64IsPaddedAndUnbroken) {
  // Four bytes make one full group of three and one byte over, which is written as two characters
  // and two padding signs.
  EXPECT_EQ(engine::Base64Encode({1, 2, 3, 4}), "AQIDBA==");
  EXPECT_EQ(engine::Base64Encode({}), "");
  // 300 bytes are 100 full groups, hence 400 characters and no padding. That is long enough to
  // show a line break if the encoder inserted them.
  const std::string long_ = engine::Base64Encode(std::vector<std::uint8_t>(300, 0xFF));
  EXPECT_EQ(long_.size(), 400u);
  EXPECT_EQ(long_.find('\n'), std::string::npos);
}

// A sample that points at `data`; SampleCB takes no reference to it.
struct FakeSample {
  explicit FakeSample(std::vector<BYTE>& data) : sample(L"sample", nullptr, &result, data.data(), data.size()) {
    sample.SetActualDataLength(static_cast<LONG>(data.size()));
  }
  // Declared before the sample because members are initialised in this order, and the sample's
  // constructor is handed this address.
  HRESULT result = S_OK;
  CMediaSample sample;
};

TEST(FrameStoreTest, OnlyFramesOfTheNegotiatedSizeAreKeptAndTakenOnce) {
  // Four by two pixels of 4 bytes make the 32-byte frame that the store accepts.
  CComPtr<engine::SampleGrabberCallback> store(new engine::SampleGrabberCallback(4, 2, 32, 32));
  std::vector<BYTE> out(32);
  EXPECT_EQ(store->GetFrame(nullptr, 32), -1);
  EXPECT_EQ(store->GetFrame(out.data(), 32, 10), -1);  // nothing arrived

  std::vector<BYTE> wrong(24, 7);
  FakeSample wrongSample(wrong);
  // A frame of the wrong size is still answered with S_OK, so a refusal shows only in GetFrame.
  EXPECT_EQ(store->SampleCB(0, &wrongSample.sample), S_OK);
  EXPECT_EQ(store->GetFrame(out.data(), 32, 10), -1);  // refused, not copied

  std::vector<BYTE> first(32, 1), second(32, 2);
  FakeSample firstSample(first), secondSample(second);
  store->SampleCB(0, &firstSample.sample);
  store->SampleCB(0, &secondSample.sample);  // dropped: the first was not taken yet
  // A buffer that is too small answers -2 and leaves the frame in the store: the next call still
  // gets it.
  EXPECT_EQ(store->GetFrame(out.data(), 16), -2);
  ASSERT_EQ(store->GetFrame(out.data(), 32), 0);
  EXPECT_EQ(out, first);
  EXPECT_EQ(store->GetFrame(out.data(), 32, 10), -1);  // taken once
  store->SampleCB(0, &secondSample.sample);
  // A size of 0 skips the length check, and the whole frame is copied. The caller's buffer must
  // hold all 32 bytes.
  ASSERT_EQ(store->GetFrame(out.data(), 0), 0);
  EXPECT_EQ(out, second);
  EXPECT_EQ(store->BufferCB(0, nullptr, 0), E_NOTIMPL);
}

}  // namespace
}  // namespace enginetest
