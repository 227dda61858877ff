// A source -> transform -> in-place -> renderer chain, driven without a
// graph manager: delivery, end of stream, flushing and state changes.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_graph.h"
#include "strmbase/evcode.h"
#include "test_filters.h"

namespace strmbasetest {
namespace {

// Runs the four filters as one chain. The source is created in Build because its sample count
// differs by test; the other filters exist from the start, so a test can configure them before
// anything is connected.
class ChainTest : public ::testing::Test {
 protected:
  // `count` samples from the source.
  void Build(LONG count) {
    source_ = std::make_unique<Owned<TestSource>>(new TestSource(VideoType(MEDIASUBTYPE_RGB32), count));
    // The filters join the graph before any pin is connected, because the in-place filter refuses
    // connections outside a graph.
    graph_->Join({source_->object, transform_.object, inPlace_.object, renderer_.object});
    ASSERT_EQ(Connect(source_->object, 0, transform_.object, 0), S_OK);
    ASSERT_EQ(Connect(transform_.object, 1, inPlace_.object, 0), S_OK);
    ASSERT_EQ(Connect(inPlace_.object, 1, renderer_.object, 0), S_OK);
    // The in-place filter asked for its input to be reconnected.
    ASSERT_EQ(graph_->Reconnections(), S_OK);
  }
  // State changes go to the renderer first and the source last, so each filter is ready before the
  // one feeding it starts to push samples.
  std::vector<CBaseFilter*> DownstreamFirst() {
    return {renderer_.object, inPlace_.object, transform_.object, source_->object};
  }
  void TearDown() override {
    // Without a source Build never got as far as connecting, and there is nothing to take down.
    if (!source_) return;
    // Stopping comes first because pins can be disconnected only while their filters are stopped.
    EXPECT_EQ(StopAll(DownstreamFirst()), S_OK);
    DisconnectAll(DownstreamFirst());
  }
  // The samples arrived in order from `first` on, each through both transforms.
  static void ExpectInOrder(const std::vector<Payload>& received, LONG first = 0) {
    // An empty list passes, so callers have to make sure separately that samples arrived.
    for (size_t i = 0; i < received.size(); ++i) {
      ASSERT_EQ(received[i].index, first + static_cast<LONG>(i));
      // Starting from 0 marks, the in-place filter alone gives 1, as the InPlaceCopy test shows. A
      // value of 101 therefore also needs the pass through the transform ahead of it.
      ASSERT_EQ(received[i].marks, 101);
    }
  }

  // The raw pointer reaches the test-only methods, while graphRef_ below holds the reference that
  // keeps the object alive.
  FakeGraph* graph_ = new FakeGraph;
  // Declared before the filters, so it is destroyed after them and the graph is still there while
  // they go away.
  CComPtr<IFilterGraph> graphRef_{graph_};
  Owned<TestTransform> transform_{new TestTransform};
  Owned<TestInPlace> inPlace_{new TestInPlace};
  Owned<TestRenderer> renderer_{new TestRenderer(MEDIASUBTYPE_YUY2)};
  std::unique_ptr<Owned<TestSource>> source_;
};

TEST_F(ChainTest, DeliversEverySampleInOrderThenOneEndOfStream) {
  Build(200);
  CMediaType type;
  ASSERT_EQ(renderer_->Input()->ConnectionMediaType(&type), S_OK);
  // The source offers only RGB32, so YUY2 at the renderer shows that the conversion was negotiated
  // along the chain.
  EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_YUY2);

  ASSERT_EQ(RunAll(DownstreamFirst()), S_OK);
  ASSERT_TRUE(renderer_->WaitForEndOfStream());
  // End of stream follows the last sample, so after the wait above this list is complete.
  const auto received = renderer_->Received();
  ASSERT_EQ(received.size(), 200u);
  ExpectInOrder(received);
  const auto times = renderer_->StartTimes();
  // The start times given by the source must pass through both transforms unchanged.
  for (LONG i = 0; i < 200; ++i) EXPECT_EQ(times[i], SampleTime(i));
  EXPECT_EQ(renderer_->EndOfStreamCount(), 1);
}

TEST_F(ChainTest, SamplesDroppedByTheTransformRaiseOneQualityChange) {
  // Set before the chain runs, so that dropping applies from sample 0 on.
  transform_->DropEvery(10);
  Build(100);
  ASSERT_EQ(RunAll(DownstreamFirst()), S_OK);
  ASSERT_TRUE(renderer_->WaitForEndOfStream());
  const auto received = renderer_->Received();
  // Of the indexes 0 to 99, the ten multiples of 10 (0, 10, up to 90) are dropped, which leaves
  // 90.
  ASSERT_EQ(received.size(), 90u);
  for (const Payload& payload : received) EXPECT_NE(payload.index % 10, 0);
  // Ten samples were dropped, yet the graph is told only once.
  EXPECT_EQ(graph_->CountOf(EC_QUALITY_CHANGE), 1);
}

TEST_F(ChainTest, RunPauseRunStopKeepsDelivering) {
  Build(1000000);  // more than the test waits for
  ASSERT_EQ(RunAll(DownstreamFirst()), S_OK);
  ASSERT_TRUE(renderer_->WaitForSamples(50));
  ASSERT_EQ(PauseAll(DownstreamFirst()), S_OK);
  // The count serves as a new baseline: waiting for 50 more than this proves that samples flow
  // again after the pause, not just that 50 arrived before it.
  const size_t atPause = renderer_->Received().size();
  ASSERT_EQ(RunAll(DownstreamFirst()), S_OK);
  ASSERT_TRUE(renderer_->WaitForSamples(atPause + 50));
  ASSERT_EQ(StopAll(DownstreamFirst()), S_OK);
  const auto received = renderer_->Received();
  ExpectInOrder(received);
  // The source was stopped long before its last sample, and a stop does not count as an end of
  // stream.
  EXPECT_EQ(renderer_->EndOfStreamCount(), 0);

  // After a stop the chain starts over from where the source stands.
  renderer_->Clear();
  // Read while everything is stopped, so the streaming thread cannot move it on. The renderer was
  // cleared because the samples of the first run would satisfy the wait for 20 at once.
  const LONG next = source_->object->Stream()->Delivered();
  ASSERT_EQ(RunAll(DownstreamFirst()), S_OK);
  ASSERT_TRUE(renderer_->WaitForSamples(20));
  ASSERT_EQ(StopAll(DownstreamFirst()), S_OK);
  const auto again = renderer_->Received();
  ASSERT_FALSE(again.empty());
  // Nothing already delivered may come again. The first index is only bounded from below, so the
  // loop compares neighbours instead of using ExpectInOrder with a fixed start.
  EXPECT_GE(again.front().index, next);
  for (size_t i = 1; i < again.size(); ++i) EXPECT_EQ(again[i].index, again[i - 1].index + 1);
}

TEST_F(ChainTest, FlushMidStreamReleasesABlockedRendererAndRefusesSamples) {
  Build(1000000);
  // Set before the chain runs, so that the very first sample blocks.
  renderer_->HoldReceive(true);
  ASSERT_EQ(RunAll(DownstreamFirst()), S_OK);
  ASSERT_TRUE(renderer_->WaitForSamples(1));  // the streaming thread now waits in the renderer

  // A flush begins at the source and travels down the chain.
  TestSourceStream* stream = source_->object->Stream();
  // Called from the test thread while the streaming thread is stuck in the renderer. The flush
  // count is checked straight afterwards, so the call must reach the end of the chain before it
  // returns.
  ASSERT_EQ(stream->DeliverBeginFlush(), S_OK);
  EXPECT_EQ(renderer_->FlushCount(), 1);
  // The released streaming thread's next sample is refused, which stops the source.
  ASSERT_TRUE(stream->WaitForRefusal());
  // Taken after the refusal, when the source has stopped pushing. The same count after the end of
  // the flush and the stop shows that no late sample slipped in.
  const size_t received = renderer_->Received().size();
  ASSERT_EQ(stream->DeliverEndFlush(), S_OK);
  ASSERT_EQ(StopAll(DownstreamFirst()), S_OK);
  EXPECT_EQ(renderer_->Received().size(), received);
  ExpectInOrder(renderer_->Received());
}

TEST_F(ChainTest, SourceErrorEndsTheStreamAndAbortsTheGraph) {
  Build(100);
  // Failing at sample 40 lets 0 to 39 through, hence the 40 samples expected below.
  source_->object->Stream()->FailAt(40, E_OUTOFMEMORY);
  ASSERT_EQ(RunAll(DownstreamFirst()), S_OK);
  ASSERT_TRUE(renderer_->WaitForEndOfStream());
  EXPECT_EQ(renderer_->Received().size(), 40u);
  // The source ends the stream first, then reports the error.
  ASSERT_TRUE(graph_->WaitFor(EC_ERRORABORT));
  const auto events = graph_->Events();
  ASSERT_EQ(graph_->CountOf(EC_ERRORABORT), 1);
  for (const GraphEvent& event : events) {
    if (event.code == EC_ERRORABORT) {
      // The first event parameter carries the error code that the source failed with.
      EXPECT_EQ(event.param1, E_OUTOFMEMORY);
    }
  }
}

// Feeds one sample straight into the in-place filter's input pin. The whole chain is connected,
// but the source and the transform stay stopped, so the test thread is the only one that delivers.
TEST(InPlaceCopy, SamplesTheFilterMayNotChangeAreCopied) {
  FakeGraph* graph = new FakeGraph;
  CComPtr<IFilterGraph> graphRef(graph);
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned transform(new TestTransform);
  Owned inPlace(new TestInPlace);
  Owned renderer(new TestRenderer(MEDIASUBTYPE_YUY2));
  graph->Join({source.object, transform.object, inPlace.object, renderer.object});
  ASSERT_EQ(Connect(source.object, 0, transform.object, 0), S_OK);
  ASSERT_EQ(Connect(transform.object, 1, inPlace.object, 0), S_OK);
  ASSERT_EQ(Connect(inPlace.object, 1, renderer.object, 0), S_OK);
  ASSERT_EQ(graph->Reconnections(), S_OK);

  // An upstream allocator offered read-only, as a tee offers its input's.
  CComPtr<IMemAllocator> readOnly;
  ASSERT_EQ(CreateMemoryAllocator(&readOnly), S_OK);
  // Two buffers, each just large enough for one Payload.
  ALLOCATOR_PROPERTIES request{2, sizeof(Payload), 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(readOnly->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(readOnly->Commit(), S_OK);
  CComQIPtr<IMemInputPin> input(static_cast<IPin*>(inPlace->GetPin(0)));
  // The TRUE marks the allocator's samples as read-only, which is what obliges the filter to work
  // on a copy.
  ASSERT_EQ(input->NotifyAllocator(readOnly, TRUE), S_OK);
  // The renderer and the in-place filter have to be active to accept a sample; pausing is enough.
  ASSERT_EQ(PauseAll({renderer.object, inPlace.object}), S_OK);

  CComPtr<IMediaSample> sample;
  ASSERT_EQ(readOnly->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE* data = nullptr;
  // The pointer stays usable until the sample is released, which is why the buffer can be compared
  // again after Receive.
  sample->GetPointer(&data);
  const Payload original{7, 0};
  std::memcpy(data, &original, sizeof(original));
  sample->SetActualDataLength(sizeof(original));
  // The sample reaches the renderer within this call, so the result can be read without waiting.
  ASSERT_EQ(input->Receive(sample), S_OK);

  const auto received = renderer->Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].index, 7);
  // One mark instead of 101, because this sample never went through the transform.
  EXPECT_EQ(received[0].marks, 1);
  Payload after{};
  std::memcpy(&after, data, sizeof(after));
  EXPECT_EQ(after.marks, 0);  // the read-only sample is untouched

  sample.Release();
  EXPECT_EQ(StopAll({renderer.object, inPlace.object}), S_OK);
  DisconnectAll({source.object, transform.object, inPlace.object, renderer.object});
}

TEST(ChainWithoutGraph, InPlaceFilterNeedsAGraphToConnectBothSides) {
  Owned source(new TestSource(VideoType(MEDIASUBTYPE_RGB32), 1));
  Owned transform(new TestTransform);
  Owned inPlace(new TestInPlace);
  Owned renderer(new TestRenderer(MEDIASUBTYPE_YUY2));
  // Ordinary filters connect without a graph; only the in-place filter, which has to ask the graph
  // for a reconnection, cannot.
  ASSERT_EQ(Connect(source.object, 0, transform.object, 0), S_OK);
  EXPECT_EQ(Connect(transform.object, 1, inPlace.object, 0), VFW_E_NOT_IN_GRAPH);
  // The refused attempt must be undone on both pins, not only on the one that raised the error.
  EXPECT_FALSE(inPlace->GetPin(0)->IsConnected());
  EXPECT_FALSE(transform->GetPin(1)->IsConnected());
  DisconnectAll({source.object, transform.object});
}

}  // namespace
}  // namespace strmbasetest
