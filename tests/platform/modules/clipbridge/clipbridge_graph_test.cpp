// The clip bridge component in process: the synthetic devices in a source
// graph ending in its sink, its render source in a render graph of recording
// sinks. What comes out keeps the output's frame rate and gapless audio across
// switches, a stop that ends the streams lets the queued media out first, an
// output that fell behind the clock goes on at the present, and a bridged
// source whose streams all end posts the segment message once.
//
// Threads: the graphs' streaming threads deliver while the test thread bridges and waits.
#include <gtest/gtest.h>

#include "../../../core/plugins/decoders/support/video_test_filters.h"
#include "../../capture/capture_fixture.h"
#include "capture/synthetic_devices.h"
#include "com/cocreate.h"
#include "platform/modules/clipbridge/clip_bridge_controller.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/uuids.h"
#include "support/wait_until.h"
#include "video/video_format.h"
#include "winbase/message.h"

namespace {

constexpr UINT kSegmentMessage = WM_USER + 100;
constexpr REFERENCE_TIME kFrame = 333333;

template <class T>
struct Held {
  T* object;
  CComPtr<IBaseFilter> ref;
  explicit Held(T* made) : object(made), ref(static_cast<IBaseFilter*>(made)) {}
};

CComPtr<IGraphBuilder> NewGraph() {
  CComPtr<IGraphBuilder> graph;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph));
  return graph;
}

CComPtr<IPin> PinOf(IUnknown* filter, PIN_DIRECTION direction, int index) {
  CComQIPtr<IBaseFilter> base(filter);
  CComPtr<IEnumPins> pins;
  base->EnumPins(&pins);
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION own;
    pin->QueryDirection(&own);
    if (own == direction && index-- == 0) return pin;
  }
  return nullptr;
}

std::atomic<int> g_segments{0};
std::atomic<LPARAM> g_lastLParam{-1};
LRESULT CountSegments(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message == kSegmentMessage) {
    ++g_segments;
    g_lastLParam.store(lParam);
  }
  return 0;
}

class ClipBridgeGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    controller_.Attach(new clipbridge::ClipBridgeController());
    controller_->AddRef();
    window_ = winbase::CreateMessageWindow(&CountSegments, nullptr);
    g_segments.store(0);
    controller_->SetNotifyTarget(reinterpret_cast<LONG_PTR>(window_), kSegmentMessage);
    controller_->DeclareStream(TRUE, 0, 0);
    controller_->DeclareStream(FALSE, 0, 0);
  }
  void TearDown() override {
    if (!recorders_.empty()) Video().LetGo();  // a held picture would keep the render graph from stopping
    for (IGraphBuilder* graph : {render_.p, live_.p, second_.p}) {
      if (CComQIPtr<IMediaControl> control{graph}) control->Stop();
    }
    controller_->BridgeGraphs(nullptr, nullptr, FALSE);
    DestroyWindow(window_);
    CoUninitialize();
  }

  // The synthetic camera (I420 320x240, 30/s) and tone in a graph ending in a new sink.
  CComPtr<IUnknown> SourceGraph(CComPtr<IGraphBuilder>& graph, CComPtr<IBaseFilter>& camera) {
    graph = NewGraph();
    camera = capturetest::BindDevice(CLSID_VideoInputDeviceCategory, capture::kTestPatternName);
    CComPtr<IBaseFilter> tone = capturetest::BindDevice(CLSID_AudioInputDeviceCategory, capture::kTestToneName);
    graph->AddFilter(camera, L"Video Source");
    graph->AddFilter(tone, L"Audio Source");
    CComPtr<IUnknown> sink;
    EXPECT_EQ(controller_->AttachSinkToGraph(graph, &sink), S_OK);
    CComPtr<IPin> capture = capturetest::PinNamed(camera, L"Capture");
    CComQIPtr<IAMStreamConfig> config(capture.p);
    CMediaType format = video::VideoMediaType({MEDIASUBTYPE_I420, 320, 240, false, kFrame});
    config->SetFormat(&format);
    EXPECT_EQ(graph->Connect(capture, PinOf(sink, PINDIR_INPUT, 0)), S_OK);
    EXPECT_EQ(graph->Connect(capturetest::PinNamed(tone, L"Capture"), PinOf(sink, PINDIR_INPUT, 1)), S_OK);
    return sink;
  }

  // The render graph: the render source for `sink`'s formats, each output into a recording sink.
  void RenderGraph(IUnknown* sink) {
    render_ = NewGraph();
    ASSERT_EQ(controller_->AttachRenderSource(sink, render_, 0, &source_), S_OK);
    auto any = [](const CMediaType&) { return true; };
    for (int i = 0; i < 2; ++i) {
      recorders_.emplace_back(new videotest::SampleSink(any));
      render_->AddFilter(recorders_.back().ref, i == 0 ? L"Video out" : L"Audio out");
      ASSERT_EQ(render_->ConnectDirect(PinOf(source_, PINDIR_OUTPUT, i), recorders_.back().object->Input(), nullptr),
                S_OK);
    }
  }
  void Run(IGraphBuilder* graph) { ASSERT_EQ(CComQIPtr<IMediaControl>(graph)->Run(), S_OK); }
  videotest::SampleSink& Video() { return *recorders_[0].object; }
  videotest::SampleSink& Audio() { return *recorders_[1].object; }
  bool WaitForVideo(std::size_t count) {
    return orvatest::WaitUntil([&] { return Video().Samples().size() >= count; });
  }

  CComPtr<clipbridge::ClipBridgeController> controller_;
  HWND window_ = nullptr;
  CComPtr<IGraphBuilder> render_, live_, second_;
  CComPtr<IUnknown> source_;
  std::vector<Held<videotest::SampleSink>> recorders_;
};

// Each output sample follows the one before without a gap or overlap.
void ExpectContiguous(const std::vector<videotest::Received>& samples, const char* what) {
  for (std::size_t i = 1; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].start, samples[i - 1].stop) << what << " sample " << i;
  }
}

TEST_F(ClipBridgeGraphTest, SwitchingKeepsTheFrameRateAndGaplessAudioAndAStopLetsTheQueueOut) {
  CComPtr<IBaseFilter> camera, secondCamera;
  CComPtr<IUnknown> liveSink = SourceGraph(live_, camera);
  CComPtr<IUnknown> secondSink = SourceGraph(second_, secondCamera);
  RenderGraph(liveSink);
  Run(live_);
  Run(second_);
  ASSERT_EQ(controller_->BridgeGraphs(liveSink, source_, FALSE), S_OK);
  Run(render_);
  ASSERT_TRUE(WaitForVideo(10));
  ASSERT_EQ(controller_->BridgeGraphs(secondSink, source_, FALSE), S_OK);
  const std::size_t atSwitch = Video().Samples().size();
  ASSERT_TRUE(WaitForVideo(atSwitch + 10));
  ASSERT_EQ(controller_->BridgeGraphs(liveSink, source_, TRUE), S_OK);  // partial: both streams it carries
  ASSERT_TRUE(WaitForVideo(atSwitch + 20));
  for (int i = 0; i < 2; ++i) {
    CComQIPtr<IAMStreamControl> control(PinOf(source_, PINDIR_OUTPUT, i).p);
    ASSERT_TRUE(control);
    control->StopAt(nullptr, FALSE, 0);
  }
  EXPECT_TRUE(Video().WaitForEndOfStream());
  EXPECT_TRUE(Audio().WaitForEndOfStream());
  const std::vector<videotest::Received> video = Video().Samples();
  ExpectContiguous(video, "video");
  for (const videotest::Received& frame : video) EXPECT_EQ(frame.stop - frame.start, kFrame);
  ExpectContiguous(Audio().Samples(), "audio");
  EXPECT_EQ(g_segments.load(), 0) << "live sources never end their segment";
}

// A render graph that takes pictures slower than they come due (its video sink stalls for over a
// second here) goes on at the present, on its frame grid: fell behind for good, the pictures placed
// for now never came out (a clip bridged then never went on air).
TEST_F(ClipBridgeGraphTest, AVideoOutputThatFellBehindTheClockGoesOnAtThePresent) {
  CComPtr<IBaseFilter> camera;
  CComPtr<IUnknown> liveSink = SourceGraph(live_, camera);
  RenderGraph(liveSink);
  constexpr std::size_t kStalled = 3;
  Video().HoldSample(kStalled);
  Run(live_);
  ASSERT_EQ(controller_->BridgeGraphs(liveSink, source_, FALSE), S_OK);
  Run(render_);
  ASSERT_TRUE(Video().WaitUntilHolding());
  const videotest::Received stalled = Video().Samples().at(kStalled);
  CComQIPtr<IMediaSeeking> seeking(render_.p);
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    LONGLONG now = 0;
    return SUCCEEDED(seeking->GetCurrentPosition(&now)) && now >= stalled.stop + 10 * 1000 * 1000;
  })) << "the render graph's time did not pass a second beyond the stalled picture";
  Video().LetGo();
  ASSERT_TRUE(WaitForVideo(kStalled + 2));
  const videotest::Received next = Video().Samples().at(kStalled + 1);
  EXPECT_GE(next.start - stalled.stop, 5 * 1000 * 1000) << "the output went on from where it stalled";
  EXPECT_EQ((next.start - stalled.stop) % kFrame, 0) << "off the frame grid";
  EXPECT_EQ(next.stop - next.start, kFrame);
}

TEST_F(ClipBridgeGraphTest, ABridgedSourceWhoseStreamsEndPostsTheSegmentMessageOnce) {
  CComPtr<IBaseFilter> camera, endingCamera;
  CComPtr<IUnknown> liveSink = SourceGraph(live_, camera);
  CComPtr<IUnknown> endingSink = SourceGraph(second_, endingCamera);
  RenderGraph(liveSink);
  // The second graph's capture pins end their streams half a second after they start.
  const REFERENCE_TIME end = 5000000;
  CComQIPtr<IAMStreamControl>(capturetest::PinNamed(endingCamera, L"Capture").p)->StopAt(&end, FALSE, 0);
  CComPtr<IBaseFilter> tone;
  CComPtr<IEnumFilters> filters;
  second_->EnumFilters(&filters);
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    if (info.pGraph) info.pGraph->Release();
    if (std::wstring(info.achName) == L"Audio Source") tone = filter;
  }
  ASSERT_TRUE(tone);
  CComQIPtr<IAMStreamControl>(capturetest::PinNamed(tone, L"Capture").p)->StopAt(&end, FALSE, 0);
  Run(live_);
  ASSERT_EQ(controller_->BridgeGraphs(liveSink, source_, FALSE), S_OK);
  Run(render_);
  ASSERT_EQ(controller_->BridgeGraphs(endingSink, source_, TRUE), S_OK);
  Run(second_);
  MSG message;
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    return g_segments.load() > 0;
  }));
  EXPECT_EQ(g_lastLParam.load(), 1) << "the partially bridged source ended";
  const std::size_t shown = Video().Samples().size();
  ASSERT_TRUE(WaitForVideo(shown + 5));  // time goes on: no second message comes
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(g_segments.load(), 1);
}

TEST_F(ClipBridgeGraphTest, AFileThatCannotBeOpenedOrRenderedIsRefused) {
  CComPtr<IGraphBuilder> graph = NewGraph();
  CComPtr<IUnknown> sink;
  CComBSTR missing(L"/nonexistent/clip.mp4");
  EXPECT_EQ(controller_->BuildClipGraph(missing.m_str, graph, &sink), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(sink);
}

}  // namespace
