// The resizer in running graphs. A tee hands the same input sample to the
// resizer and to a second branch: the resizer only reads it (UYVY frames
// are swapped and deinterlacing works in copies). And SetSize while the
// synthetic camera streams into a grabber that takes any size: frames
// change size from the reconnection on, each whole; a grabber that refuses
// the size keeps the old one, and SetSize says so.
#include <gtest/gtest.h>

#include "capture/synthetic_devices.h"
#include "capture_fixture.h"
#include "core/plugins/processing/fanout/fanout_interfaces.h"
#include "module_files.h"
#include "resizer_fixture.h"
#include "support/video_test_filters.h"
#include "support/wait_until.h"
#include "video/video_format.h"

namespace framescaletest {
namespace {

using processingtest::AnyOf;
using processingtest::Ok;
using processingtest::PinAt;
using processingtest::ProbeRenderer;
using processingtest::PushSource;

// Runs the resizer between real neighbours and judges it by the frames that arrive behind it. The
// first test wires source, tee and two probes itself and pushes one frame for each case. The other
// two share StartGraph, which returns with a camera streaming and three frames already received,
// so SetSize meets a graph in motion. They tell sizes apart by the byte count of each received
// sample, and stop the graph before walking the whole list.
class ResizerRunningTest : public processingtest::GraphTest {};

TEST_F(ResizerRunningTest, TheInputSampleASecondBranchSharesStaysUnchanged) {
  struct Case {
    GUID subtype;
    int deinterlace;
  };
  for (const Case c : {Case{MEDIASUBTYPE_UYVY, 0}, Case{MEDIASUBTYPE_YV12, 1}}) {
    SCOPED_TRACE(c.deinterlace);
    const CMediaType input = FrameType(c.subtype, 64, 48);
    Held<PushSource> source(new PushSource(input, FrameBytes(c.subtype, 64, 48), 2));
    CComPtr<IBaseFilter> tee = processingtest::CreateFromModuleFile("fanout.so", CLSID_OrvaInfTee);
    CComPtr<IBaseFilter> resizer = CreateResizer();
    ASSERT_TRUE(tee && resizer);
    Held<ProbeRenderer> scaled(new ProbeRenderer(AnyOf(MEDIATYPE_Video)));
    Held<ProbeRenderer> shared(new ProbeRenderer(AnyOf(MEDIATYPE_Video)));
    for (auto [filter, name] : {std::pair<IBaseFilter*, const wchar_t*>{source.ref, L"Source"},
                                {tee, L"Tee"},
                                {resizer, L"Resizer"},
                                {scaled.ref, L"Scaled"},
                                {shared.ref, L"Shared"}}) {
      ASSERT_TRUE(Ok(Add(filter, name)));
    }
    CComQIPtr<IOrvaVideoResize2> resize(resizer.p);
    // Set before the pins connect, so the output type is agreed at 32x24 from the start. Frames
    // then shrink from 6144 to 1536 bytes for UYVY, and from 4608 to 1152 for YV12.
    resize->SetSize(32, 24, 0);
    ASSERT_TRUE(Ok(Connect(source->Output(), PinAt(tee, 0))));
    ASSERT_TRUE(Ok(Connect(PinAt(tee, 1), PinAt(resizer, 0))));  // the resizer is offered the sample first
    ASSERT_TRUE(Ok(Connect(PinAt(resizer, 1), scaled->Input())));
    ASSERT_TRUE(Ok(Connect(PinAt(tee, 2), shared->Input())));
    resize->SetDeinterlaceMode(c.deinterlace);

    const std::vector<BYTE> frame = PatternFrame(c.subtype, 64, 48);
    ASSERT_TRUE(Ok(control->Run()));
    ASSERT_TRUE(Ok(source->Push(frame, 0, 400000)));
    // Both branches must have their sample before the stop, since the checks below index element 0
    // of each list.
    ASSERT_TRUE(scaled->WaitForSamples(1) && shared->WaitForSamples(1));
    control->Stop();
    EXPECT_EQ(scaled->Received()[0].payload.size(), static_cast<std::size_t>(FrameBytes(c.subtype, 32, 24)));
    EXPECT_TRUE(shared->Received()[0].payload == frame) << "the shared input sample was written";
    // The graph belongs to the fixture and serves both cases, so it is emptied before the next
    // pass adds new filters under the same names.
    for (IBaseFilter* filter : {source.ref.p, tee.p, resizer.p, scaled.ref.p, shared.ref.p})
      graph->RemoveFilter(filter);
  }
}

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// I420 takes 12 bits per pixel: 320 * 240 * 3 / 2 = 115200 bytes here and 400 * 300 * 3 / 2 =
// 180000 below, so the sample size alone tells the two frame sizes apart.
const std::size_t kOldBytes = static_cast<std::size_t>(FrameBytes(MEDIASUBTYPE_I420, kWidth, kHeight));
const std::size_t kNewBytes = static_cast<std::size_t>(FrameBytes(MEDIASUBTYPE_I420, 400, 300));

class ResizerSetSizeTest : public processingtest::GraphTest {
 protected:
  // Synthetic camera (I420 320x240) -> resizer (the same size) -> grabber, running.
  void StartGraph(std::function<bool(const CMediaType&)> accepts) {
    camera_ = capturetest::BindDevice(CLSID_VideoInputDeviceCategory, capture::kTestPatternName);
    ASSERT_TRUE(camera_);
    resizer_ = CreateResizer();
    ASSERT_TRUE(resizer_);
    // Held through a pointer so that each StartGraph call can put a fresh grabber, with its own
    // accept rule, in place of the last.
    sink_ = std::make_unique<Held<videotest::SampleSink>>(new videotest::SampleSink(std::move(accepts)));
    ASSERT_TRUE(Ok(Add(camera_, L"Video Capture Source")));
    ASSERT_TRUE(Ok(Add(resizer_, L"Resizer")));
    ASSERT_TRUE(Ok(Add(sink_->ref, L"Grabber")));
    CComPtr<IPin> capture = capturetest::PinNamed(camera_, L"Capture");
    CComQIPtr<IAMStreamConfig> config(capture.p);
    ASSERT_TRUE(config);
    CMediaType format = video::VideoMediaType({MEDIASUBTYPE_I420, kWidth, kHeight, false, 333333});
    // Fixes the camera at 320x240 with 333333 units of 100 ns per frame, about 30 a second; done
    // before connecting, so the resizer is offered this format.
    ASSERT_TRUE(Ok(config->SetFormat(&format)));
    ASSERT_TRUE(Ok(Connect(capture, PinAt(resizer_, 0))));
    ASSERT_TRUE(Ok(Connect(PinAt(resizer_, 1), Sink()->Input())));
    ASSERT_TRUE(Ok(control->Run()));
    ASSERT_TRUE(WaitForFrames(3));
  }

  videotest::SampleSink* Sink() const { return sink_->object; }
  // Counts the samples the grabber holds in total, not those since the call; to wait for further
  // frames, add to the present count.
  bool WaitForFrames(std::size_t count) const {
    return orvatest::WaitUntil([&] { return Sink()->Samples().size() >= count; });
  }
  CComQIPtr<IOrvaVideoResize2> Control() const { return CComQIPtr<IOrvaVideoResize2>(resizer_.p); }

  CComPtr<IBaseFilter> camera_;
  CComPtr<IBaseFilter> resizer_;
  std::unique_ptr<Held<videotest::SampleSink>> sink_;
};

TEST_F(ResizerSetSizeTest, FramesTakeTheNewSizeFromTheReconnectionOn) {
  StartGraph({});
  ASSERT_EQ(Control()->SetSize(400, 300, 0), S_OK);
  // Frames of the old size may still arrive after SetSize, so this polls the newest sample instead
  // of counting.
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    const std::vector<videotest::Received> samples = Sink()->Samples();
    return !samples.empty() && samples.back().bytes.size() == kNewBytes;
  }));
  ASSERT_TRUE(WaitForFrames(Sink()->Samples().size() + 3));
  control->Stop();

  bool resized = false;
  for (const videotest::Received& sample : Sink()->Samples()) {
    // Latches at the first new-size frame. Sizes 115200, 180000, 115200 would fail on the third
    // frame, as the old size may not come back.
    resized = resized || sample.bytes.size() == kNewBytes;
    ASSERT_EQ(sample.bytes.size(), resized ? kNewBytes : kOldBytes) << "a frame of neither size, or an old one late";
  }
  const CMediaType connection = Sink()->ConnectionType();
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(connection);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->biWidth, 400);
  EXPECT_EQ(header->biHeight, 300);
  int width = 0, height = 0, mode = 0;
  Control()->GetSize(&width, &height, &mode);
  EXPECT_EQ(std::tie(width, height), std::tuple(400, 300));
}

TEST_F(ResizerSetSizeTest, ARefusedSizeKeepsTheOldOne) {
  struct Refusal {
    const char* name;
    bool queryAccepts;  // else only the new connection is refused
  };
  for (const Refusal refusal : {Refusal{"QueryAccept refuses", false}, Refusal{"ReceiveConnection refuses", true}}) {
    SCOPED_TRACE(refusal.name);
    StartGraph([&](const CMediaType& type) {
      const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
      // With queryAccepts false, 320 wide passes and 400 wide is refused, so the first connection
      // still succeeds. With it true every type passes here, and the refusal is left to
      // TakeNewTypes.
      return refusal.queryAccepts || (header && header->biWidth == kWidth);
    });
    // Called after StartGraph, when the 320x240 connection is already made.
    Sink()->TakeNewTypes(false);
    EXPECT_EQ(Control()->SetSize(400, 300, 0), VFW_E_TYPE_NOT_ACCEPTED);
    int width = 0, height = 0, mode = 0;
    Control()->GetSize(&width, &height, &mode);
    EXPECT_EQ(std::tie(width, height), std::tuple(kWidth, kHeight));
    ASSERT_TRUE(WaitForFrames(Sink()->Samples().size() + 3)) << "frames go on";
    control->Stop();
    // Covers frames from before and after the refused call: none may have the new size.
    for (const videotest::Received& sample : Sink()->Samples()) ASSERT_EQ(sample.bytes.size(), kOldBytes);
    for (IBaseFilter* filter : {camera_.p, resizer_.p, sink_->ref.p}) graph->RemoveFilter(filter);
  }
}

}  // namespace
}  // namespace framescaletest
