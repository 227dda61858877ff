// COutputQueue with a thread and without: order, end of stream, batching,
// failed deliveries and flushing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "strmbase/amevent.h"
#include "strmbase/outputqueue.h"
#include "support/wait_until.h"
#include "test_filters.h"

namespace strmbasetest {
namespace {

class OutputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateMemoryAllocator(&allocator_), S_OK);
    ALLOCATOR_PROPERTIES request{4, sizeof(Payload), 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    ASSERT_EQ(renderer_->Pause(), S_OK);  // its pin takes samples while the filter is active
  }
  void TearDown() override {
    renderer_->Stop();
    allocator_->Decommit();
  }
  // A sample numbered `index`, with the reference the queue takes over.
  IMediaSample* Sample(LONG index) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const Payload payload{index, 0};
    std::memcpy(data, &payload, sizeof(payload));
    return sample;
  }
  static bool WaitUntilIdle(COutputQueue& queue) {
    return orvatest::WaitUntil([&] { return queue.IsIdle(); });
  }
  std::vector<LONG> Indexes() {
    std::vector<LONG> indexes;
    for (const Payload& payload : renderer_->Received()) indexes.push_back(payload.index);
    return indexes;
  }

  CComPtr<IMemAllocator> allocator_;
  Owned<TestRenderer> renderer_{new TestRenderer(MEDIASUBTYPE_RGB32)};
};

TEST_F(OutputQueueTest, DeliversInOrderThenEndOfStream) {
  for (const BOOL queued : {TRUE, FALSE}) {
    renderer_->Clear();
    HRESULT hr = S_OK;
    {
      COutputQueue queue(renderer_->Input(), &hr, FALSE, queued);
      ASSERT_EQ(hr, S_OK);
      // More samples than the allocator has: each comes back once delivered.
      for (LONG i = 0; i < 20; ++i) ASSERT_EQ(queue.Receive(Sample(i)), S_OK);
      queue.EOS();
      ASSERT_TRUE(renderer_->WaitForEndOfStream());
    }
    std::vector<LONG> expected(20);
    for (LONG i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(Indexes(), expected) << (queued ? "with a thread" : "direct");
    EXPECT_EQ(renderer_->EndOfStreamCount(), 1);
  }
}

TEST_F(OutputQueueTest, ExactBatchesWaitUntilFullOrSentAnyway) {
  for (const BOOL queued : {TRUE, FALSE}) {
    renderer_->Clear();
    HRESULT hr = S_OK;
    COutputQueue queue(renderer_->Input(), &hr, FALSE, queued, 3, TRUE);
    CAMEvent popped;
    queue.SetPopEvent(popped);
    // Each sample is taken into the batch (by the thread, when there is one).
    for (LONG i = 0; i < 2; ++i) {
      ASSERT_EQ(queue.Receive(Sample(i)), S_OK);
      if (queued) {
        ASSERT_TRUE(popped.Wait(10000));
      }
    }
    EXPECT_TRUE(renderer_->Received().empty());
    ASSERT_EQ(queue.Receive(Sample(2)), S_OK);
    ASSERT_TRUE(renderer_->WaitForSamples(3));
    ASSERT_EQ(queue.Receive(Sample(3)), S_OK);
    queue.SendAnyway();
    ASSERT_TRUE(renderer_->WaitForSamples(4));
    EXPECT_EQ(Indexes(), (std::vector<LONG>{0, 1, 2, 3}));
  }
}

TEST_F(OutputQueueTest, FailedDeliveryDropsSamplesUntilReset) {
  HRESULT hr = S_OK;
  COutputQueue queue(renderer_->Input(), &hr, FALSE, TRUE);
  ASSERT_EQ(renderer_->Stop(), S_OK);  // the pin now refuses samples
  ASSERT_EQ(queue.Receive(Sample(0)), S_OK);
  ASSERT_TRUE(WaitUntilIdle(queue));
  EXPECT_EQ(queue.Receive(Sample(1)), VFW_E_WRONG_STATE);
  queue.EOS();  // not passed on after a refusal
  ASSERT_TRUE(WaitUntilIdle(queue));
  EXPECT_EQ(renderer_->EndOfStreamCount(), 0);

  ASSERT_EQ(renderer_->Pause(), S_OK);
  queue.Reset();
  ASSERT_EQ(queue.Receive(Sample(2)), S_OK);
  ASSERT_TRUE(renderer_->WaitForSamples(1));
  EXPECT_EQ(Indexes(), (std::vector<LONG>{2}));
}

TEST_F(OutputQueueTest, FlushReleasesABlockedDownstreamAndDropsQueuedSamples) {
  HRESULT hr = S_OK;
  COutputQueue queue(renderer_->Input(), &hr, TRUE, FALSE);  // the renderer may block: a thread
  renderer_->HoldReceive(true);
  ASSERT_EQ(queue.Receive(Sample(0)), S_OK);
  ASSERT_TRUE(renderer_->WaitForSamples(1));  // the queue's thread now waits in the renderer
  ASSERT_EQ(queue.Receive(Sample(1)), S_OK);
  ASSERT_EQ(queue.Receive(Sample(2)), S_OK);
  queue.BeginFlush();
  EXPECT_EQ(queue.Receive(Sample(3)), S_FALSE);
  queue.EndFlush();
  EXPECT_EQ(renderer_->FlushCount(), 1);
  ASSERT_EQ(queue.Receive(Sample(4)), S_OK);
  ASSERT_TRUE(renderer_->WaitForSamples(2));
  EXPECT_EQ(Indexes(), (std::vector<LONG>{0, 4}));
}

}  // namespace
}  // namespace strmbasetest
