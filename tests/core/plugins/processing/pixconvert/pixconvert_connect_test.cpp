// Intelligent connect finds the registered converter: with the platform's
// own converters disabled through the plug-in control, the test pattern
// (YUY2) joined to a sample grabber that asks for NV12 gets pixconvert, and
// the grabbed frame is ffmpeg's NV12 conversion of the pattern frame of its
// number (drawn again by the pattern's class).
#include <gtest/gtest.h>

#include <mutex>

#include "capture/synthetic_devices.h"
#include "capture/test_pattern.h"
#include "capture_fixture.h"
#include "converter_fixture.h"
#include "core/plugins/processing/pixconvert/pixconvert_interfaces.h"
#include "support/grabber_callback.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"
#include "video/video_format.h"
#include "winbase/waitable.h"

namespace pixconverttest {
namespace {

// In units of 100 ns, which makes about 30 frames per second.
constexpr REFERENCE_TIME kInterval = 333333;
constexpr LONGLONG kCheckedFrame = 5;
// Used both to set the camera's format and to draw the reference frame; the two must agree or the
// images cannot match.
const video::FrameFormat kCaptured{MEDIASUBTYPE_YUY2, 320, 240, false, kInterval};

// Keeps the frame of number kCheckedFrame and signals it.
class FrameKeeper final : public orvatest::GrabberCallback {
 public:
  // Manual reset and initially unset: once the frame is kept the event stays signalled, even if
  // the test starts waiting later.
  FrameKeeper() : kept_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~FrameKeeper() { CloseHandle(kept_); }
  HRESULT SampleCB(double, IMediaSample* sample) override {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // The frame number comes from the start time: 1,666,665 / 333,333 is 5, and so is any start up
    // to 1,999,997. Samples without a valid start and stop time are passed over.
    if (sample->GetTime(&start, &stop) != S_OK || start / kInterval != kCheckedFrame) return S_OK;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard guard(lock_);
    // The bytes are copied because the sample's buffer goes back to its allocator after the
    // callback and may be filled with another frame. The event is set only after the copy, so
    // whoever it wakes finds the frame complete.
    frame_.assign(data, data + sample->GetActualDataLength());
    SetEvent(kept_);
    return S_OK;
  }
  // Not used: the callback is registered with mode 0, which selects SampleCB.
  HRESULT BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }
  HANDLE Kept() const { return kept_; }
  std::vector<BYTE> Frame() {
    std::lock_guard guard(lock_);
    return frame_;
  }

 private:
  HANDLE kept_;
  std::mutex lock_;
  std::vector<BYTE> frame_;
};

class PixconvertConnectTest : public capturetest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    RegisterConverterModule();
    plugins = capturetest::Create<IAMPluginControl>(CLSID_DirectShowPluginControl);
    ASSERT_TRUE(plugins);
    // With these two left enabled, intelligent connect could join the pins through one of them and
    // the test would not show that pixconvert is found.
    for (const CLSID& converter : {CLSID_AVIDec, CLSID_Colour}) ASSERT_HR_OK(plugins->SetDisabled(converter, TRUE));
  }
  void TearDown() override {  // the disabled set is process-wide
    for (const CLSID& converter : {CLSID_AVIDec, CLSID_Colour}) plugins->SetDisabled(converter, FALSE);
    plugins.Release();
    ComTest::TearDown();
  }

  FrameKeeper keeper;  // outlives the graph, whose grabber calls it
  CComPtr<IAMPluginControl> plugins;
};

TEST_F(PixconvertConnectTest, TheTestPatternReachesAnNv12GrabberThroughPixconvert) {
  auto graph = capturetest::Create<IGraphBuilder>(CLSID_FilterGraph);
  CComPtr<IBaseFilter> camera = capturetest::BindDevice(CLSID_VideoInputDeviceCategory, capture::kTestPatternName);
  auto grabber = capturetest::Create<IBaseFilter>(CLSID_SampleGrabber);
  auto renderer = capturetest::Create<IBaseFilter>(CLSID_NullRenderer);
  ASSERT_TRUE(graph && camera && grabber && renderer);
  ASSERT_HR_OK(graph->AddFilter(camera, L"Video Capture Source"));
  ASSERT_HR_OK(graph->AddFilter(grabber, L"Grabber"));
  ASSERT_HR_OK(graph->AddFilter(renderer, L"Null Renderer"));
  CComPtr<IPin> capturePin = capturetest::PinNamed(camera, L"Capture");
  CComQIPtr<IAMStreamConfig> config(capturePin.p);
  ASSERT_TRUE(config);
  CMediaType format = video::VideoMediaType(kCaptured);
  // Set before connecting, so that the capture pin offers 320 x 240 YUY2 and nothing the grabber
  // would take directly.
  ASSERT_HR_OK(config->SetFormat(&format));
  CComQIPtr<ISampleGrabber> settings(grabber.p);
  CMediaType nv12(&MEDIATYPE_Video);
  nv12.SetSubtype(&MEDIASUBTYPE_NV12);
  // The grabber accepts only NV12, so a YUY2 source cannot be joined to it without a converter in
  // between.
  ASSERT_HR_OK(settings->SetMediaType(&nv12));
  ASSERT_HR_OK(settings->SetCallback(&keeper, 0));

  ASSERT_EQ(graph->Connect(capturePin, capturetest::PinNamed(grabber, L"Input")), S_OK);
  CComPtr<IPin> converterOutput;
  // The pin now facing the grabber belongs to whatever filter the graph inserted, and its class id
  // tells which one that is.
  ASSERT_HR_OK(capturetest::PinNamed(grabber, L"Input")->ConnectedTo(&converterOutput));
  PIN_INFO info{};
  ASSERT_HR_OK(converterOutput->QueryPinInfo(&info));
  CLSID between = GUID_NULL;
  info.pFilter->GetClassID(&between);
  // QueryPinInfo returned a counted reference to the filter, which has to be given back.
  info.pFilter->Release();
  EXPECT_EQ(between, CLSID_OrvaColorConverter);
  ASSERT_HR_OK(graph->Connect(capturetest::PinNamed(grabber, L"Output"), processingtest::PinAt(renderer, 0)));

  CComQIPtr<IMediaControl> control(graph.p);
  ASSERT_HR_OK(control->Run());
  // Bounded at two minutes, so a graph that never delivers frame 5 fails the test instead of
  // hanging it.
  ASSERT_EQ(WaitForSingleObject(keeper.Kept(), 120'000), WAIT_OBJECT_0);
  ASSERT_HR_OK(control->Stop());

  capture::TestPattern pattern;
  ASSERT_TRUE(pattern.Setup(kCaptured));
  std::vector<BYTE> drawn(video::ImageSize(kCaptured.subtype, kCaptured.width, kCaptured.height));
  // Drawn by number rather than taken from the running graph, so the reference does not pass
  // through the converter under test.
  pattern.Render(kCheckedFrame, drawn.data());
  orvatest::TempDir dir("orva-connect");
  orvatest::WriteBytes(dir / "pattern.raw", drawn.data(), drawn.size());
  ASSERT_TRUE(orvatest::RunFfmpeg(orvatest::RawInput(orvatest::RawFormat::kYuy2, 320, 240, dir / "pattern.raw") +
                                  " -pix_fmt nv12 -f rawvideo '" + (dir / "nv12.raw").string() + "'"));
  const std::vector<BYTE> expected = orvatest::ReadBytes(dir / "nv12.raw");
  const std::vector<BYTE> grabbed = keeper.Frame();
  // Both must hold 320 x 240 x 3/2 = 115,200 bytes; the comparison below gets bare pointers and no
  // lengths, so a short frame has to be caught here.
  ASSERT_EQ(grabbed.size(), expected.size());
  const orvatest::ImagePsnr psnr = orvatest::Compare({orvatest::RawFormat::kNv12, 320, 240, grabbed.data()},
                                                     {orvatest::RawFormat::kNv12, 320, 240, expected.data()});
  // Thresholds on PSNR instead of equal bytes leave room for rounding that differs between two
  // converters; chroma, which NV12 halves in both directions, is allowed more.
  EXPECT_GE(psnr.luma, 38.0);
  EXPECT_GE(psnr.chroma1, 30.0);
  EXPECT_GE(psnr.chroma2, 30.0);
}

}  // namespace
}  // namespace pixconverttest
