// The synthetic test tone through the volume filter in a running graph: the
// level callbacks come at most once per buffer of stream time, report the
// tone's levels after the gain, and do not come while no audio flows.
#include <cmath>
#include <numbers>
#include <thread>

#include "capture/synthetic_devices.h"
#include "capture_fixture.h"
#include "volume_harness.h"

namespace processingtest {
namespace {

constexpr std::size_t kBuffers = 25;             // half a second of the tone's 20 ms blocks
constexpr double kToneAmplitude = 0.25 * 32767;  // the device's -12 dBFS sine
constexpr auto kQuietWindow = std::chrono::milliseconds(300);

class ToneLevelsTest : public VolumeGraphTest {
 protected:
  void BuildToneGraph() {
    CComPtr<IBaseFilter> tone = capturetest::BindDevice(CLSID_AudioInputDeviceCategory, capture::kTestToneName);
    ASSERT_TRUE(tone);
    ASSERT_SUCCEEDED(Add(tone, L"Audio Capture Source"));
    ASSERT_SUCCEEDED(Add(volume.ref, L"Audio Volume"));
    ASSERT_SUCCEEDED(Add(renderer.ref, L"Renderer"));
    ASSERT_SUCCEEDED(GraphTest::Connect(capturetest::PinNamed(tone, L"Capture"), PinAt(volume.ref, 0)));
    ASSERT_SUCCEEDED(GraphTest::Connect(PinAt(volume.ref, 1), renderer->Input()));
  }
};

TEST_F(ToneLevelsTest, LevelsComeOncePerBufferAtMostAndOnlyWithAudio) {
  ASSERT_SUCCEEDED(volume->SetVolume(50));
  BuildToneGraph();

  // Paused, a live source delivers nothing: no buffer, no callback.
  ASSERT_SUCCEEDED(control->Pause());
  std::this_thread::sleep_for(kQuietWindow);
  EXPECT_EQ(renderer->Received().size(), 0u);
  EXPECT_EQ(levels.Calls(), 0) << "a callback came without audio";

  ASSERT_SUCCEEDED(control->Run());
  ASSERT_TRUE(renderer->WaitForSamples(kBuffers));
  ASSERT_TRUE(levels.WaitForCalls(1));
  ASSERT_SUCCEEDED(control->Stop());

  const std::vector<ReceivedSample> buffers = renderer->Received();
  const int calls = levels.Calls();
  // On the stream's own clock: at most one callback per block of stream time.
  // The filter measures a buffer before it passes it on, so the stop may
  // find one measured buffer that never reached the renderer.
  const REFERENCE_TIME streamTime = buffers.back().stop - buffers.front().start;
  const REFERENCE_TIME block = buffers.front().stop - buffers.front().start;
  ASSERT_GT(block, 0);
  EXPECT_LE(calls, streamTime / block + 1) << "more callbacks than buffers";

  // Each buffer holds whole periods of the 1 kHz sine: at volume 50 the peak
  // is half the amplitude and the mean magnitude 2/pi of the peak.
  const AudioLevels last = levels.Last();
  const double peak = kToneAmplitude / 2;
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_NEAR(last.max[channel], peak, 2.0) << "channel " << channel;
    EXPECT_NEAR(last.avg[channel], peak * 2 / std::numbers::pi, peak * 0.01) << "channel " << channel;
  }
  EXPECT_EQ(last.max[2], 0) << "a stereo stream reported a third channel";
}

}  // namespace
}  // namespace processingtest
