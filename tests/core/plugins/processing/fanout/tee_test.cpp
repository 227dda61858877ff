// The infinite pin tee between a push source and probe renderers: its
// growing set of output pins, the samples every output gets (shared or
// copied into another stride or orientation), the H264 subtype rule, end of
// stream without an input, and outputs that refuse samples.
#include <algorithm>
#include <set>

#include "core/plugins/processing/fanout/tee_output_pin.h"
#include "tee_harness.h"

namespace processingtest {
namespace {

constexpr int kFrames = 5;
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr REFERENCE_TIME kInterval = 333333;

// A renderer that gives `answer` to a sample. With mayBlock off, the tests read the result of Push
// and the renderer's counts right after the calls, without waiting for another thread.
ProbeOptions Direct(HRESULT answer = S_OK) {
  ProbeOptions options = AnyOf(MEDIATYPE_Video);
  options.answer = answer;
  options.mayBlock = false;
  return options;
}

// A renderer that takes this one type and writes into its input, so the tee has to give it copies
// instead of the shared samples.
ProbeOptions WritingInto(const CMediaType& type) {
  ProbeOptions options;
  options.exactType = type;
  options.writesInput = true;
  return options;
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  // QueryPinInfo adds a reference to the filter it returns; without this release the filter would
  // outlive its test.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

class TeeTest : public TeeGraphTest {
 protected:
  // Pushes kFrames YUY2 frames, each with its own times.
  std::vector<std::vector<BYTE>> PushFrames() {
    std::vector<std::vector<BYTE>> frames;
    for (int i = 0; i < kFrames; ++i) {
      // YUY2 takes two bytes a pixel, so a frame is 64 x 48 x 2 = 6144 bytes, the buffer size
      // ConnectYuy2Source asks for.
      frames.push_back(TestFrame(kWidth * kHeight * 2, i));
      EXPECT_EQ((*source)->Push(frames.back(), i * kInterval, (i + 1) * kInterval), S_OK) << "frame " << i;
    }
    return frames;
  }
  void ConnectYuy2Source() { ConnectSource(VideoType(MEDIASUBTYPE_YUY2, kWidth, kHeight), kWidth * kHeight * 2); }
};

TEST_F(TeeTest, AFreeOutputAppearsUntilTenAreConnected) {
  EXPECT_EQ(PinCount(tee.ref), 2);
  ConnectYuy2Source();
  for (int i = 0; i < kMaxTeeOutputs; ++i) {
    ConnectRenderer(AnyOf(MEDIATYPE_Video));
    // The pins are the input, the i + 1 connected outputs and one free output: 3 after the first
    // connection. After the last one i + 3 would be kMaxTeeOutputs + 2, but no free output is
    // added any more, hence the cap.
    EXPECT_EQ(PinCount(tee.ref), std::min(i + 3, kMaxTeeOutputs + 1)) << "after connecting output " << i + 1;
    EXPECT_EQ(PinName(TeeOutput(i)), L"Output" + std::to_wstring(i + 1));
  }
  // An eleventh renderer finds no free output: each one refuses it cleanly.
  Held<ProbeRenderer> eleventh(new ProbeRenderer(AnyOf(MEDIATYPE_Video)));
  ASSERT_SUCCEEDED(Add(eleventh.ref, L"Eleventh"));
  for (int i = 0; i < kMaxTeeOutputs; ++i) EXPECT_EQ(Connect(TeeOutput(i), eleventh->Input()), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(PinCount(tee.ref), kMaxTeeOutputs + 1);
  EXPECT_FALSE(TeeOutput(kMaxTeeOutputs));
}

TEST_F(TeeTest, EveryOutputGetsEverySampleAndCopiesNeverTouchTheSharedBuffers) {
  ConnectYuy2Source();
  ProbeRenderer* shared1 = ConnectRenderer(AnyOf(MEDIATYPE_Video));
  ProbeRenderer* shared2 = ConnectRenderer(AnyOf(MEDIATYPE_Video));
  ProbeRenderer* writer = ConnectRenderer(WritingInto(VideoType(MEDIASUBTYPE_YUY2, kWidth, kHeight)));
  const std::vector<CTeeOutputPin*> outputs = tee->Outputs();
  EXPECT_TRUE(outputs[0]->SharesInputAllocator() && outputs[1]->SharesInputAllocator());
  EXPECT_FALSE(outputs[2]->SharesInputAllocator());

  // Pausing is enough here: a paused graph already passes samples, and the probes are expected to
  // take all five without a running clock.
  ASSERT_SUCCEEDED(control->Pause());
  const std::vector<std::vector<BYTE>> frames = PushFrames();
  std::set<const BYTE*> sharedBuffers;
  for (ProbeRenderer* renderer : {shared1, shared2, writer}) {
    // These renderers are not made with Direct, so their samples may still be on the way when Push
    // returns. The wait has to succeed before got[i] is read, or the index could pass the end of
    // the list.
    ASSERT_TRUE(renderer->WaitForSamples(kFrames));
    const std::vector<ReceivedSample> got = renderer->Received();
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_TRUE(got[i].payload == frames[i]) << "frame " << i;
      EXPECT_TRUE(got[i].timed && got[i].start == i * kInterval && got[i].stop == (i + 1) * kInterval);
      EXPECT_TRUE(got[i].syncPoint) << "a copy lost the sync point of frame " << i;
      if (renderer != writer) sharedBuffers.insert(got[i].address);
    }
  }
  // Equal payloads would not tell a copy from a shared sample, so the buffer addresses are
  // compared: none of the writer's may be among those the sharing renderers saw.
  for (const ReceivedSample& copy : writer->Received()) EXPECT_EQ(sharedBuffers.count(copy.address), 0u);
}

TEST_F(TeeTest, AnOutputThatFailsEverySampleStopsNoOther) {
  ConnectYuy2Source();
  ProbeRenderer* first = ConnectRenderer(Direct());
  ProbeRenderer* failing = ConnectRenderer(Direct(E_FAIL));
  ProbeRenderer* last = ConnectRenderer(Direct());
  ASSERT_SUCCEEDED(control->Pause());
  PushFrames();  // every push answered S_OK
  ASSERT_SUCCEEDED((*source)->EndOfStream());
  // Five frames were pushed but one refusal is counted, so after its first failure the tee offers
  // this output nothing more in this stream.
  EXPECT_EQ(failing->Refused(), 1) << "the failing output was offered the first sample";
  for (ProbeRenderer* renderer : {first, last}) {
    EXPECT_EQ(renderer->Received().size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(renderer->EndOfStreamCount(), 1);
  }
}

TEST_F(TeeTest, UpstreamHearsOfAFailureWhenEveryOutputFailed) {
  ConnectYuy2Source();
  ConnectRenderer(Direct(E_FAIL));
  ConnectRenderer(Direct(E_FAIL));
  ASSERT_SUCCEEDED(control->Pause());
  // One output that still takes samples keeps the answer at S_OK, as in the test above; with none
  // left, the first push already returns the error.
  EXPECT_EQ((*source)->Push(TestFrame(kWidth * kHeight * 2, 0), 0, kInterval), E_FAIL);
}

TEST_F(TeeTest, Yv12IsCopiedIntoTheDownstreamStride) {
  constexpr int kW = 640;
  constexpr int kH = 480;
  constexpr int kStride = 768;
  ConnectSource(VideoType(MEDIASUBTYPE_YV12, kW, kH), kW * kH * 3 / 2);
  // The renderer's type is 768 pixels wide for a picture of 640, so its width serves as the stride
  // of the rows it receives.
  ProbeRenderer* renderer = ConnectRenderer(WritingInto(VideoType(MEDIASUBTYPE_YV12, kStride, kH)));
  ASSERT_SUCCEEDED(control->Pause());
  const std::vector<BYTE> frame = TestFrame(kW * kH * 3 / 2, 1);
  ASSERT_EQ((*source)->Push(frame, 0, kInterval), S_OK);
  ASSERT_TRUE(renderer->WaitForSamples(1));
  const std::vector<BYTE> got = renderer->Received()[0].payload;
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kStride * kH * 3 / 2));
  // Y at full size, then V and U at half width and height, each row at the output's stride.
  std::size_t in = 0;
  // The two offsets advance separately because the rows differ in length: V starts at 640 x 480 =
  // 307200 in the input and at 768 x 480 = 368640 in the output.
  std::size_t out = 0;
  for (const auto& [width, stride, rows] :
       {std::tuple{kW, kStride, kH}, {kW / 2, kStride / 2, kH / 2}, {kW / 2, kStride / 2, kH / 2}}) {
    for (int row = 0; row < rows; ++row) {
      // Only the picture's part of each row is compared. The rest of the stride, 128 bytes for Y
      // and 64 for V and U, may hold anything.
      ASSERT_TRUE(std::equal(frame.begin() + in, frame.begin() + in + width, got.begin() + out)) << "row " << row;
      in += width;
      out += stride;
    }
  }
}

TEST_F(TeeTest, BottomUpRgb24ArrivesUprightInATopDownOutput) {
  // 64 x 3 = 192 is a multiple of 4, so the RGB24 rows need no padding and the frame size is
  // simply the row bytes times the height.
  constexpr int kRowBytes = kWidth * 3;
  ConnectSource(VideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight), kRowBytes * kHeight);
  ProbeRenderer* renderer = ConnectRenderer(WritingInto(VideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, true)));
  ASSERT_SUCCEEDED(control->Pause());
  const std::vector<BYTE> frame = TestFrame(kRowBytes * kHeight, 2);
  ASSERT_EQ((*source)->Push(frame, 0, kInterval), S_OK);
  ASSERT_TRUE(renderer->WaitForSamples(1));
  const std::vector<BYTE> got = renderer->Received()[0].payload;
  ASSERT_EQ(got.size(), frame.size());
  for (int row = 0; row < kHeight; ++row) {
    // Output row 0 has to be the input's last row, 47, which starts at byte 47 x 192 = 9024.
    const auto source = frame.begin() + (kHeight - 1 - row) * kRowBytes;
    EXPECT_TRUE(std::equal(source, source + kRowBytes, got.begin() + row * kRowBytes)) << "row " << row;
  }
}

TEST_F(TeeTest, AnH264InputLeavesOnlyAsH264) {
  ConnectSource(VideoType(MEDIASUBTYPE_H264, kWidth, kHeight), 65536);
  const CMediaType avc1 = VideoType(MEDIASUBTYPE_AVC1, kWidth, kHeight);
  const CMediaType h264 = VideoType(MEDIASUBTYPE_H264, kWidth, kHeight);
  EXPECT_EQ((*source)->Output()->QueryAccept(&avc1), S_OK) << "the upstream pin would take it";
  // Since the source's pin accepts AVC1, this refusal can only come from the tee's own rule and
  // not from a question passed upstream.
  EXPECT_EQ(TeeOutput(0)->QueryAccept(&avc1), S_FALSE);
  EXPECT_EQ(TeeOutput(0)->QueryAccept(&h264), S_OK);
}

TEST_F(TeeTest, TheInputTakesWhatEveryConnectedOutputTakes) {
  const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2, kWidth, kHeight);
  const CMediaType uyvy = VideoType(MEDIASUBTYPE_UYVY, kWidth, kHeight);
  const CMediaType audio(&MEDIATYPE_Audio);
  // This has to be asked before any renderer is connected; once one is, its type decides, as the
  // UYVY refusal below shows.
  EXPECT_EQ(PinAt(tee.ref, 0)->QueryAccept(&audio), S_OK) << "no output connected: any type";
  ConnectYuy2Source();
  ProbeOptions yuy2Only;
  yuy2Only.exactType = yuy2;
  ConnectRenderer(yuy2Only);
  EXPECT_EQ(PinAt(tee.ref, 0)->QueryAccept(&yuy2), S_OK);
  EXPECT_EQ(PinAt(tee.ref, 0)->QueryAccept(&uyvy), S_FALSE);
}

TEST_F(TeeTest, PauseWithTheInputUnconnectedEndsEveryOutputsStream) {
  ConnectYuy2Source();
  ProbeRenderer* renderer = ConnectRenderer(AnyOf(MEDIATYPE_Video));
  ASSERT_SUCCEEDED(graph->Disconnect((*source)->Output()));
  // Disconnect breaks only the side of the pin it is given, so a connection takes two calls. The
  // tee's output stays connected to the renderer.
  ASSERT_SUCCEEDED(graph->Disconnect(PinAt(tee.ref, 0)));
  ASSERT_SUCCEEDED(control->Pause());
  // Nothing calls EndOfStream on the source, so the end of stream can only come from the tee being
  // paused.
  EXPECT_TRUE(renderer->WaitForEndOfStream());
}

TEST_F(TeeTest, TheFirstOutputAskedForSeekingKeepsIt) {
  ConnectYuy2Source();
  ConnectRenderer(AnyOf(MEDIATYPE_Video));
  CComPtr<IMediaSeeking> seeking;
  // Output 1 is the free pin that appeared when output 0 was connected. It asks first and gets
  // seeking although it has no renderer, so the order of asking decides, not the connection.
  EXPECT_SUCCEEDED(TeeOutput(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
  CComPtr<IMediaSeeking> other;
  EXPECT_EQ(TeeOutput(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  CComPtr<IMediaPosition> position;
  // The owner of seeking gets IMediaPosition as well.
  EXPECT_SUCCEEDED(TeeOutput(1)->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)));
}

}  // namespace
}  // namespace processingtest
