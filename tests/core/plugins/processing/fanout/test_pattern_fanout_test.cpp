// The synthetic test pattern through the tee to three renderers in a
// running graph: two share the source's buffers, one writes into its input
// and gets copies. All three see the same frames with the same times.
#include <set>

#include "capture/synthetic_devices.h"
#include "capture_fixture.h"
#include "core/plugins/processing/fanout/tee_output_pin.h"
#include "tee_harness.h"
#include "video/video_format.h"

namespace processingtest {
namespace {

constexpr std::size_t kPatternFrames = 10;
const video::FrameFormat kFormat{MEDIASUBTYPE_I420, 320, 240, false, 333333};

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class TestPatternFanoutTest : public TeeGraphTest {};

TEST_F(TestPatternFanoutTest, ThreeRenderersGetTheSameFramesAndTimes) {
  CComPtr<IBaseFilter> camera = capturetest::BindDevice(CLSID_VideoInputDeviceCategory, capture::kTestPatternName);
  ASSERT_TRUE(camera);
  ASSERT_SUCCEEDED(Add(camera, L"Video Capture Source"));
  // ConnectSource is not used here because the camera takes the push source's place, so the test
  // adds the tee itself before any renderer is connected.
  ASSERT_SUCCEEDED(Add(tee.ref, L"Tee"));
  CComPtr<IPin> capture = capturetest::PinNamed(camera, L"Capture");
  CComQIPtr<IAMStreamConfig> config(capture.p);
  ASSERT_TRUE(config);
  CMediaType format = video::VideoMediaType(kFormat);
  // The format has to be set before the pin connects, since the writer below accepts exactly this
  // type and the connection fixes what flows through the tee.
  ASSERT_SUCCEEDED(config->SetFormat(&format));
  ASSERT_SUCCEEDED(Connect(capture, PinAt(tee.ref, 0)));

  ProbeRenderer* shared1 = ConnectRenderer(AnyOf(MEDIATYPE_Video));
  ProbeRenderer* shared2 = ConnectRenderer(AnyOf(MEDIATYPE_Video));
  ProbeOptions writes;
  writes.exactType = format;
  writes.writesInput = true;
  ProbeRenderer* writer = ConnectRenderer(writes);
  const std::vector<CTeeOutputPin*> outputs = tee->Outputs();
  ASSERT_TRUE(outputs[0]->SharesInputAllocator() && outputs[1]->SharesInputAllocator());
  ASSERT_FALSE(outputs[2]->SharesInputAllocator());

  ASSERT_SUCCEEDED(control->Run());
  // The source produces frames by itself once the graph runs, so all three renderers must have
  // their ten before Stop ends the stream.
  for (ProbeRenderer* renderer : {shared1, shared2, writer}) ASSERT_TRUE(renderer->WaitForSamples(kPatternFrames));
  ASSERT_SUCCEEDED(control->Stop());

  // The pattern's content is not known in advance, so the first renderer's samples serve as the
  // reference for the others. They are read after Stop, and a list may hold more than ten, which
  // is why the loop ends at kPatternFrames.
  const std::vector<ReceivedSample> reference = shared1->Received();
  std::set<const BYTE*> sharedBuffers;
  for (ProbeRenderer* renderer : {shared1, shared2, writer}) {
    const std::vector<ReceivedSample> got = renderer->Received();
    for (std::size_t i = 0; i < kPatternFrames; ++i) {
      EXPECT_TRUE(got[i].payload == reference[i].payload) << "frame " << i;
      EXPECT_TRUE(got[i].timed && got[i].start == reference[i].start && got[i].stop == reference[i].stop)
          << "frame " << i;
      if (renderer != writer) sharedBuffers.insert(got[i].address);
    }
  }
  // I420 takes 12 bits a pixel, so a frame is 320 x 240 x 3 / 2 = 115200 bytes. This also rules
  // out that the payloads matched merely by being empty.
  EXPECT_EQ(reference[0].payload.size(), static_cast<std::size_t>(video::ImageSize(kFormat.subtype, 320, 240)));
  for (const ReceivedSample& copy : writer->Received()) EXPECT_EQ(sharedBuffers.count(copy.address), 0u);
}

}  // namespace
}  // namespace processingtest
