// The mixer and resizer steps of the engine with the real modules: the
// placement mixer's layout by mixing mode, picture-in-picture scale and
// frame rate; the resize flags with the resizer module at hand; and the
// capture region cropped out of the still quadrants for the preview.
#include "capture/test_pattern.h"
#include "core/plugins/processing/framemix2/framemix2_interfaces.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// RECT is a plain C structure without a comparison operator, so the four edges are compared one by
// one.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class MixerAndResizerTest : public EngineTest {
 protected:
  // The base set-up comes first because the rest uses engine_, and the synthetic devices come
  // before the lookup because the index refers to the device list they supply. Audio is off, and
  // the RGB32 sample grabber lets a test read preview pixels.
  void SetUp() override {
    EngineTest::SetUp();
    UseSyntheticDevices();
    quadrants_ = IndexOf(engine_->VideoDeviceNames(), capture::kQuadrantsName);
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_audioSource = -1;
      s.m_videoFrameRate[0] = 30;
      s.m_useSampleGrabber = 1;
      s.m_sampleGrabberRGB32 = 1;
    });
  }
  // The graph goes while the engine of the base fixture still exists.
  void TearDown() override {
    engine_->DestroyGraph();
    EngineTest::TearDown();
  }
  // Sets the first video source and its size; it takes effect in the graph that is built
  // afterwards.
  void Capture(int source, int width, int height) {
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_videoSource[0] = source;
      s.m_videoWidth[0] = width;
      s.m_videoHeight[0] = height;
    });
  }
  int quadrants_ = -1;
};

TEST_F(MixerAndResizerTest, ThePlacementMixerGetsEachModesLayout) {
  Capture(pattern_, 640, 360);
  engine_->UpdateSettings([&](EngineSettings& s) { s.m_videoSource[1] = quadrants_; });
  // The mode is chosen before the preview starts so that the graph is built with the mixer in it.
  EXPECT_EQ(engine_->SetVideoMixer(17), 0);
  EXPECT_EQ(engine_->GetVideoMixer(), 17);
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  CComQIPtr<IVideoPlacement> placement(engine_->GraphInterfaces().m_pVideoMixer.p);
  ASSERT_TRUE(placement) << "the placement mixer is in the graph";
  // At scale 1 the inset is a fifth of the picture, 128 x 72, and ends 32 short of the right edge
  // and 18 short of the bottom. Scale 2 doubles it to 256 x 144 with the same lower right corner:
  // 608 - 256 = 352 and 342 - 144 = 198. Durations are in 100 ns units: 10000000 / 25 = 400000.
  const struct {
    int value, pipScale;
    double rate;
    LONG width, height;
    RECT second;
    LONGLONG duration;
  } cases[] = {
      {17, 1, 30, 1280, 360, {640, 0, 1280, 360}, 333333},  // side by side, the second on the right
      {26, 1, 30, 640, 360, {480, 270, 608, 342}, 333333},  // picture in picture, lower right
      {26, 2, 30, 640, 360, {352, 198, 608, 342}, 333333},
      {26, 1, 25, 640, 360, {480, 270, 608, 342}, 400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " scale " + std::to_string(c.pipScale) + " rate " + std::to_string(c.rate));
    // Scale and rate are stored first; the SetVideoMixer call that follows brings them to the
    // mixer of the running graph, without a rebuild.
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_pipScale = c.pipScale;
      s.m_videoFrameRate[0] = c.rate;
    });
    EXPECT_EQ(engine_->SetVideoMixer(c.value), 0);
    LONG width = 0, height = 0;
    LONGLONG duration = 0;
    RECT first{}, second{};
    ASSERT_EQ(placement->GetOutputSize(&width, &height), S_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    ASSERT_EQ(placement->GetPlacement(0, &first), S_OK);
    // The first source keeps its full size at the origin in all four cases, side by side included.
    EXPECT_TRUE(SameRect(first, RECT{0, 0, 640, 360}));
    ASSERT_EQ(placement->GetPlacement(1, &second), S_OK);
    EXPECT_TRUE(SameRect(second, c.second))
        << second.left << "," << second.top << "," << second.right << "," << second.bottom;
    ASSERT_EQ(placement->GetAvgTimePerFrame(&duration), S_OK);
    EXPECT_EQ(duration, c.duration);
  }
}

TEST_F(MixerAndResizerTest, TheResizeFlagsUseTheResizerModule) {
  Capture(pattern_, 1280, 720);
  // No size, or the size of the capture, needs no resizing and gives 0. For 640 x 360 the mode
  // decides: 0 gives 2 and mode 2 gives 1.
  const struct {
    int mode, width, height, flag;
  } cases[] = {{2, 0, 0, 0}, {0, 640, 360, 2}, {2, 640, 360, 1}, {2, 1280, 720, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.width));
    engine_->UpdateSettings([&](EngineSettings& s) { s.m_resizeMode = c.mode; });
    EXPECT_EQ(engine_->CheckForResizing(c.width, c.height, 0), c.flag);
  }
  EXPECT_EQ(LogText().find("Can't add Resizer2 filter to graph"), std::string::npos) << "the module was loaded";
}

// A capture region (100, 50, 740, 410) of the quadrants (split at 640, 360)
// leaves 640 x 360 whose own split is at (540, 310).
TEST_F(MixerAndResizerTest, TheCaptureRegionIsCroppedForThePreview) {
  Capture(quadrants_, 1280, 720);
  // The array order differs from a RECT, which has top before right.
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_captureRegion[0] = 100;  // left, right, top, bottom
    s.m_captureRegion[1] = 740;
    s.m_captureRegion[2] = 50;
    s.m_captureRegion[3] = 410;
  });
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  EXPECT_TRUE(engine_->KnownFilterNames().count(L"orvantis Resizer 2"));
  std::vector<BYTE> frame;
  int width = 0, height = 0;
  // No frame can be read until the first sample has arrived, so the call is repeated until it
  // succeeds.
  ASSERT_TRUE(WaitUntil([&] { return SUCCEEDED(engine_->GetPreviewFrame(frame, width, height)); }));
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 360);
  // Four probes sit two pixels either side of the split at (540, 310), so a crop that is off by
  // more than that hits the wrong colour; the last two check opposite corners.
  const struct {
    int x, y, quadrant;  // picture rows from the top
  } probes[] = {{538, 308, 0}, {542, 308, 1}, {538, 312, 2}, {542, 312, 3}, {2, 2, 0}, {637, 357, 3}};
  for (const auto& p : probes) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    // The rows are stored bottom up with 4 bytes a pixel. Picture row 308 of 360 is stored row 51,
    // so x = 538 begins at (51 * 640 + 538) * 4 = 132712.
    const BYTE* pixel = frame.data() + (static_cast<std::size_t>(height - 1 - p.y) * width + p.x) * 4;
    const BYTE* colour = capture::kQuadrantColours[p.quadrant];
    // The pixel holds blue, green, red and the table red, green, blue, hence 2 - c. The tolerance
    // leaves room for rounding in colour conversion.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[2 - c], colour[c], 16) << "channel " << c;
  }
}

}  // namespace
}  // namespace enginetest
