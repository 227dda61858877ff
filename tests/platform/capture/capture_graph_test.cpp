// The capture graph the engine builds, made only through CoCreateInstance,
// the device enumerator and the capture graph builder: the test pattern
// through a Smart Tee to a sample grabber and a null renderer (capture) and
// to a windowless VMR-7 (preview), the test tone to the audio renderer; a
// converter put in by intelligent connect; a windowless VMR-9.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "capture/test_pattern.h"
#include "capture_fixture.h"
#include "support/grabber_callback.h"
#include "video/frame_converter.h"
#include "video/video_format.h"
#include "winbase/waitable.h"
#include "winbase/window.h"

namespace capturetest {
namespace {

// In units of 100 ns: 10,000,000 / 30, cut to a whole number.
constexpr REFERENCE_TIME kInterval = 333333;  // 30 frames/s
// Five seconds of stream time. Frame 150 starts at 150 * 333333 = 49,999,950, just short of it, so
// the first frame that can reach it is 151, at 50,333,283.
constexpr REFERENCE_TIME kRunFor = 5 * 10'000'000;
// The frame compared byte for byte with a freshly rendered one; it starts at 3,333,330.
constexpr LONGLONG kCheckedFrame = 10;
const video::FrameFormat kFormat{MEDIASUBTYPE_YUY2, 640, 480, false, kInterval};

// Counts the samples a grabber sees and keeps their times and one frame;
// Reached() is signalled once a sample starts at `reachAt` or later.
class Recorder final : public orvatest::GrabberCallback {
 public:
  // A manual-reset event: once set it stays set, so a test that begins to wait after the sample
  // has passed still gets through.
  explicit Recorder(REFERENCE_TIME reachAt = kRunFor)
      : reachAt_(reachAt), reached_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Recorder() { CloseHandle(reached_); }
  // Runs on the graph's streaming thread while the test's thread may read the results, so
  // everything that changes is touched under lock_.
  HRESULT SampleCB(double, IMediaSample* sample) override {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // S_OK means that both times are set. A sample with a start but no stop gives
    // VFW_S_NO_STOP_TIME, also a success code, and is counted here as untimed.
    const bool timed = sample->GetTime(&start, &stop) == S_OK;
    std::lock_guard guard(lock_);
    ++samples_;
    // An untimed sample adds to samples_ and nothing else. The preview check relies on this:
    // Samples() grows while Starts() stays empty.
    if (!timed) return S_OK;
    starts_.push_back(start);
    // Whole-number division: starts from 3,333,330 to 3,666,662 give 10. The empty() test keeps
    // the first such frame. If frame 10 is never delivered, frame_ stays empty and the comparison
    // in the test fails.
    if (start / kInterval == kCheckedFrame && frame_.empty()) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      frame_.assign(data, data + sample->GetActualDataLength());
    }
    // At or after, not equal: a skipped frame must not leave the test waiting for an exact time.
    // Later samples set the event again, which changes nothing.
    if (start >= reachAt_) SetEvent(reached_);
    return S_OK;
  }
  HRESULT BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

  HANDLE Reached() const { return reached_; }
  // Returns a copy made under the lock, so the caller can walk through it even while samples still
  // arrive.
  std::vector<REFERENCE_TIME> Starts() {
    std::lock_guard guard(lock_);
    return starts_;
  }
  std::vector<BYTE> Frame() {
    std::lock_guard guard(lock_);
    return frame_;
  }
  int Samples() {
    std::lock_guard guard(lock_);
    return samples_;
  }

 private:
  const REFERENCE_TIME reachAt_;
  HANDLE reached_;
  std::mutex lock_;
  int samples_ = 0;
  std::vector<REFERENCE_TIME> starts_;
  std::vector<BYTE> frame_;
};

LRESULT PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

class CaptureGraphTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    builder = Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2);
    ASSERT_TRUE(graph && builder);
    ASSERT_HR_OK(builder->SetFiltergraph(graph));
  }

  // Creates a filter and puts it in the graph. It returns a value, so it uses EXPECT, as gtest's
  // ASSERT macros need a void function; after a failure the test goes on with what is returned,
  // which is null if creation failed.
  CComPtr<IBaseFilter> Add(REFCLSID clsid, const wchar_t* name) {
    auto filter = Create<IBaseFilter>(clsid);
    EXPECT_TRUE(filter);
    if (filter) {
      EXPECT_HR_OK(graph->AddFilter(filter, name));
    }
    return filter;
  }

  CComPtr<IBaseFilter> AddGrabber(Recorder* recorder, const wchar_t* name) {
    CComPtr<IBaseFilter> filter = Add(CLSID_SampleGrabber, name);
    CComQIPtr<ISampleGrabber> grabber(filter.p);
    // The 0 selects SampleCB, which gets the sample itself and so its time stamps; 1 would select
    // BufferCB, which Recorder refuses. A null grabber fails the check before SetCallback is
    // reached.
    EXPECT_TRUE(grabber && SUCCEEDED(grabber->SetCallback(recorder, 0)));
    return filter;
  }

  Recorder captured;  // outlive the graph, whose grabbers call them
  Recorder previewed;
  // Signals at 11 * 333333 = 3,666,663, the start of frame 11. By then frame 10 has gone through
  // SampleCB, so the wait can end long before the five seconds the other recorders use.
  Recorder converted{kInterval * (kCheckedFrame + 1)};
  CComPtr<IGraphBuilder> graph;
  CComPtr<ICaptureGraphBuilder2> builder;
};

TEST_F(CaptureGraphTest, TestPatternAndToneRunThroughSmartTeeToGrabberAndRenderers) {
  CComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
  CComPtr<IBaseFilter> microphone = BindDevice(CLSID_AudioInputDeviceCategory, L"Test Tone");
  ASSERT_TRUE(camera && microphone);
  ASSERT_HR_OK(graph->AddFilter(camera, L"Video Capture Source"));
  ASSERT_HR_OK(graph->AddFilter(microphone, L"Audio Capture Source"));
  CComPtr<IAMStreamConfig> config;
  ASSERT_HR_OK(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, IID_IAMStreamConfig,
                                      reinterpret_cast<void**>(&config)));
  CMediaType format = video::VideoMediaType(kFormat);
  // Set while the pin is still unconnected, so that RenderStream connects with this format and the
  // frames have the size and layout that expectedFrame is rendered in.
  ASSERT_HR_OK(config->SetFormat(&format));

  CComPtr<IBaseFilter> tee = Add(CLSID_SmartTee, L"SmartTee");
  CComPtr<IBaseFilter> captureGrabber = AddGrabber(&captured, L"SampleGrabber");
  CComPtr<IBaseFilter> previewGrabber = AddGrabber(&previewed, L"Preview Grabber");
  CComPtr<IBaseFilter> nullRenderer = Add(CLSID_NullRenderer, L"Null Renderer");
  CComPtr<IBaseFilter> vmr = Add(CLSID_VideoMixingRenderer, L"VMR7");
  CComPtr<IBaseFilter> audioRenderer = Add(CLSID_DSoundRender, L"Audio Renderer");
  CComQIPtr<IVMRFilterConfig> vmrConfig(vmr.p);
  ASSERT_TRUE(vmrConfig);
  // The mode is chosen and the window handed over before the renderer's input is connected; the
  // VMR-9 test shows the mode being refused afterwards.
  ASSERT_HR_OK(vmrConfig->SetRenderingMode(VMRMode_Windowless));
  CComQIPtr<IVMRWindowlessControl> windowless(vmr.p);
  const WNDCLASSEXW windowClass{
      sizeof(WNDCLASSEXW),        0,      &PreviewProc, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
      L"CaptureGraphTestPreview", nullptr};
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, L"CaptureGraphTestPreview", L"Preview", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(window);
  ASSERT_HR_OK(windowless->SetVideoClippingWindow(window));

  // The graph is built from the source down. The tee's outputs pass on what its input receives, so
  // the input is connected before the two branches.
  ASSERT_HR_OK(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, tee));
  // The starting point is a pin, not a filter, so no category or type is needed: the pin itself
  // selects the branch. The grabber goes in the middle and the null renderer ends the chain.
  ASSERT_HR_OK(builder->RenderStream(nullptr, nullptr, PinNamed(tee, L"Capture"), captureGrabber, nullRenderer));
  ASSERT_HR_OK(builder->RenderStream(nullptr, nullptr, PinNamed(tee, L"Preview"), previewGrabber, vmr));
  ASSERT_HR_OK(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone, nullptr, audioRenderer));

  CComQIPtr<IMediaControl> control(graph.p);
  ASSERT_HR_OK(control->Run());
  // The two minutes are a limit for slow machines, not the expected time; the wait ends once a
  // frame starting at five seconds or later has come through.
  ASSERT_EQ(WaitForSingleObject(captured.Reached(), 120'000), WAIT_OBJECT_0);
  ASSERT_HR_OK(control->Stop());

  // Frames carry their number's time on the graph clock: on the frame grid and
  // strictly increasing. (What a reader that falls behind gets is shown on a
  // clock the test sets: synthetic_video_clock_test.cpp.)
  const std::vector<REFERENCE_TIME> starts = captured.Starts();
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(starts.empty());
  for (REFERENCE_TIME start : starts) EXPECT_EQ(start % kInterval, 0) << "a frame off the frame grid: " << start;
  EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end(), std::less_equal<>()) &&
              std::adjacent_find(starts.begin(), starts.end()) == starts.end())
      << "time stamps are not strictly increasing";

  // The expected bytes come from a second TestPattern that never goes through the graph. YUY2
  // takes two bytes a pixel, so the buffer holds 640 * 480 * 2 = 614,400 bytes.
  std::vector<BYTE> expectedFrame(video::ImageSize(kFormat.subtype, kFormat.width, kFormat.height));
  capture::TestPattern pattern;
  ASSERT_TRUE(pattern.Setup(kFormat));
  pattern.Render(kCheckedFrame, expectedFrame.data());
  EXPECT_TRUE(captured.Frame() == expectedFrame) << "the grabbed frame is not the test pattern's frame";
  // Overwrites the buffer with frame 11, which must differ. If both frames looked alike, the match
  // above would not show that the time stamp and the picture belong together.
  pattern.Render(kCheckedFrame + 1, expectedFrame.data());
  EXPECT_FALSE(captured.Frame() == expectedFrame) << "the pattern does not move";

  EXPECT_GT(previewed.Samples(), 0);
  // Read together with the count above: samples did arrive, and none of them had times, which is
  // how the Smart Tee's preview pin delivers.
  EXPECT_TRUE(previewed.Starts().empty()) << "preview frames carry time stamps";
  BYTE* image = nullptr;
  // The image is a block allocated for the caller, with a BITMAPINFOHEADER at its start; it has to
  // be freed with CoTaskMemFree.
  ASSERT_HR_OK(windowless->GetCurrentImage(&image));
  EXPECT_EQ(reinterpret_cast<BITMAPINFOHEADER*>(image)->biWidth, kFormat.width);
  CoTaskMemFree(image);
  winbase::WindowFrame shown;
  EXPECT_TRUE(winbase::GetWindowFrame(window, &shown));
  EXPECT_EQ(shown.width, kFormat.width);
  DestroyWindow(window);
}

// The engine connects a capture pin straight to a filter that wants another
// format: intelligent connect puts a system converter between them on its own.
TEST_F(CaptureGraphTest, IntelligentConnectPutsAConverterBeforeAFilterThatWantsAnotherFormat) {
  // This local hides the fixture's recorder of the same name; the samples of this test go to
  // `converted`.
  const video::FrameFormat captured{MEDIASUBTYPE_YUY2, 320, 240, false, kInterval};
  const video::FrameFormat wanted{MEDIASUBTYPE_UYVY, 320, 240, false, 0};  // the pattern offers no UYVY
  CComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
  ASSERT_TRUE(camera);
  ASSERT_HR_OK(graph->AddFilter(camera, L"Video Capture Source"));
  CComPtr<IAMStreamConfig> config;
  ASSERT_HR_OK(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, IID_IAMStreamConfig,
                                      reinterpret_cast<void**>(&config)));
  CMediaType format = video::VideoMediaType(captured);
  ASSERT_HR_OK(config->SetFormat(&format));
  CComPtr<IBaseFilter> grabber = AddGrabber(&converted, L"Grabber");
  CComQIPtr<ISampleGrabber> settings(grabber.p);
  // Only the major type and the subtype are given, so the size is left to the connection. It has
  // to be set before Connect: a grabber without a type would accept the pattern's YUY2 directly
  // and no converter would be needed.
  CMediaType uyvy(&MEDIATYPE_Video);
  uyvy.SetSubtype(&MEDIASUBTYPE_UYVY);
  ASSERT_HR_OK(settings->SetMediaType(&uyvy));
  CComPtr<IBaseFilter> nullRenderer = Add(CLSID_NullRenderer, L"Null Renderer");

  ASSERT_EQ(graph->Connect(PinNamed(camera, L"Capture"), PinNamed(grabber, L"Input")), S_OK);
  CComPtr<IBaseFilter> converter;
  // The test added no filter of this name, so finding it shows that Connect brought it into the
  // graph.
  EXPECT_EQ(graph->FindFilterByName(L"AVI Decompressor", &converter), S_OK);
  ASSERT_HR_OK(builder->RenderStream(nullptr, nullptr, grabber, nullptr, nullRenderer));
  AM_MEDIA_TYPE connected{};
  // Fills a structure owned by the test but allocates the format block in it. So FreeMediaType
  // releases just the block, and FrameFormatOf has to read the type before that.
  ASSERT_HR_OK(settings->GetConnectedMediaType(&connected));
  const auto grabbed = video::FrameFormatOf(connected);
  FreeMediaType(connected);
  ASSERT_TRUE(grabbed);
  EXPECT_EQ(grabbed->subtype, MEDIASUBTYPE_UYVY);
  EXPECT_EQ(grabbed->width, wanted.width);

  CComQIPtr<IMediaControl> control(graph.p);
  ASSERT_HR_OK(control->Run());
  ASSERT_EQ(WaitForSingleObject(converted.Reached(), 120'000), WAIT_OBJECT_0);
  ASSERT_HR_OK(control->Stop());

  // Builds the expected frame outside the graph: render frame 10 in YUY2, then convert it with
  // FrameConverter. The system converter in the graph has to give the same bytes, not merely a
  // similar picture.
  std::vector<BYTE> patternFrame(video::ImageSize(captured.subtype, captured.width, captured.height));
  capture::TestPattern pattern;
  ASSERT_TRUE(pattern.Setup(captured));
  pattern.Render(kCheckedFrame, patternFrame.data());
  std::vector<BYTE> expected(video::ImageSize(wanted.subtype, wanted.width, wanted.height));
  video::FrameConverter toWanted;
  ASSERT_TRUE(toWanted.Setup(captured, wanted));
  toWanted.Convert(patternFrame.data(), expected.data());
  EXPECT_TRUE(converted.Frame() == expected) << "the grabbed frame is not the converted pattern";
}

// VMR-9 as the engine uses it, windowless: only the version-9 interfaces,
// the last frame as a bottom-up image and on the clipping window's surface,
// which is hidden and so painted only when repainted.
// A one-shot grabber in front hands it exactly one frame and keeps a copy.
TEST_F(CaptureGraphTest, Vmr9KeepsTheLastFrameForTheImageAndTheWindow) {
  const video::FrameFormat captured{MEDIASUBTYPE_YUY2, 160, 120, false, kInterval};
  CComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
  ASSERT_TRUE(camera);
  ASSERT_HR_OK(graph->AddFilter(camera, L"Video Capture Source"));
  CComPtr<IAMStreamConfig> config;
  ASSERT_HR_OK(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, IID_IAMStreamConfig,
                                      reinterpret_cast<void**>(&config)));
  CMediaType format = video::VideoMediaType(captured);
  ASSERT_HR_OK(config->SetFormat(&format));
  CComPtr<IBaseFilter> grabber = Add(CLSID_SampleGrabber, L"Grabber");
  CComQIPtr<ISampleGrabber> settings(grabber.p);
  // One-shot ends the stream after the first sample, which makes the graph report completion.
  // Buffering keeps a copy of that sample for GetCurrentBuffer, so the renderer's output can be
  // compared with exactly the frame it was given.
  ASSERT_HR_OK(settings->SetOneShot(TRUE));
  ASSERT_HR_OK(settings->SetBufferSamples(TRUE));
  CComPtr<IBaseFilter> vmr = Add(CLSID_VideoMixingRenderer9, L"VMR9");
  CComQIPtr<IVMRFilterConfig9> vmrConfig(vmr.p);
  CComQIPtr<IVMRWindowlessControl9> windowless(vmr.p);
  ASSERT_TRUE(vmrConfig && windowless);
  EXPECT_FALSE(CComQIPtr<IVMRFilterConfig>(vmr.p));
  EXPECT_FALSE(CComQIPtr<IVMRWindowlessControl>(vmr.p));
  ASSERT_HR_OK(vmrConfig->SetRenderingMode(VMR9Mode_Windowless));
  const WNDCLASSEXW windowClass{
      sizeof(WNDCLASSEXW), 0, &PreviewProc, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, L"Vmr9Preview", nullptr};
  RegisterClassExW(&windowClass);
  // Created without WS_VISIBLE, unlike the window of the first test; the painting checks below
  // depend on its being hidden.
  HWND window = CreateWindowExW(0, L"Vmr9Preview", L"Preview", 0, 0, 0, 160, 120, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  EXPECT_EQ(windowless->SetVideoClippingWindow(nullptr), E_INVALIDARG);
  ASSERT_HR_OK(windowless->SetVideoClippingWindow(window));
  BYTE* image = nullptr;
  EXPECT_EQ(windowless->GetCurrentImage(&image), E_UNEXPECTED);  // no frame yet

  ASSERT_HR_OK(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, grabber, vmr));
  // The input is connected now, so the mode can no longer change.
  EXPECT_EQ(vmrConfig->SetRenderingMode(VMR9Mode_Windowed), VFW_E_WRONG_STATE);
  LONG width = 0;
  LONG height = 0;
  // The size comes from the connected format, so it is known before the graph has run.
  ASSERT_HR_OK(windowless->GetNativeVideoSize(&width, &height, nullptr, nullptr));
  EXPECT_EQ(width, captured.width);
  EXPECT_EQ(height, captured.height);
  CComQIPtr<IMediaControl> control(graph.p);
  CComQIPtr<IMediaEvent> events(graph.p);
  ASSERT_HR_OK(control->Run());
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // Takes the first event in the queue and waits for it if there is none. The check on the code
  // below then requires that event to be the completion, so another event ahead of it would fail
  // the test.
  ASSERT_EQ(events->GetEvent(&code, &param1, &param2, 120'000), S_OK);  // the one frame has been rendered
  events->FreeEventParams(code, param1, param2);
  ASSERT_EQ(code, EC_COMPLETE);
  ASSERT_HR_OK(control->Stop());

  std::vector<BYTE> frame(video::ImageSize(captured.subtype, captured.width, captured.height));
  LONG size = static_cast<LONG>(frame.size());
  // The size goes in as the buffer's capacity in bytes, here 160 * 120 * 2 = 38,400. The interface
  // wants a LONG pointer, though the contents are plain frame bytes.
  ASSERT_HR_OK(settings->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data())));
  // RGB32 has four bytes a pixel, so a row is 640 bytes with no padding, and the 120 rows take
  // 76,800.
  const size_t rowBytes = static_cast<size_t>(captured.width) * 4;
  std::vector<BYTE> topDown(rowBytes * captured.height);
  video::FrameConverter toRgb;
  ASSERT_TRUE(toRgb.Setup(captured, {MEDIASUBTYPE_RGB32, captured.width, captured.height, false, 0}));
  toRgb.Convert(frame.data(), topDown.data());
  // The window is hidden: it is painted only when the host repaints it.
  winbase::WindowFrame shown;
  EXPECT_FALSE(winbase::GetWindowFrame(window, &shown)) << "a hidden window was painted";
  ASSERT_HR_OK(windowless->RepaintVideo(window, nullptr));
  ASSERT_TRUE(winbase::GetWindowFrame(window, &shown));
  EXPECT_TRUE(shown.pixels == topDown) << "the window does not show the frame";

  ASSERT_HR_OK(windowless->GetCurrentImage(&image));
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image);
  EXPECT_EQ(header->biWidth, captured.width);
  EXPECT_EQ(header->biHeight, captured.height);  // positive: bottom-up
  EXPECT_EQ(header->biBitCount, 32);
  const BYTE* pixels = image + sizeof(BITMAPINFOHEADER);
  bool sameRows = true;
  // Compares row y from the top with row height - 1 - y in the image. For y = 0 that is bytes
  // 76,160 to 76,800 of the image against bytes 0 to 640 of topDown.
  for (int y = 0; y < captured.height; ++y) {
    sameRows &= std::equal(pixels + rowBytes * (captured.height - 1 - y), pixels + rowBytes * (captured.height - y),
                           topDown.begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
  }
  EXPECT_TRUE(sameRows) << "the image is not the frame, last row first";
  CoTaskMemFree(image);
  DestroyWindow(window);
}

}  // namespace
}  // namespace capturetest
