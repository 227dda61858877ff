// Media samples and the memory allocator: times, lengths, types, properties,
// commit and decommit, and GetBuffer waiting for free samples.
#include "strmbase/allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "com/comptr.h"
#include "support/wait_until.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own allocator,
// which has no sizes set and is not yet committed.
class AllocatorTest : public ::testing::Test {
 protected:
  // A committed allocator holds itself until decommitted.
  void TearDown() override {
    // The pointer is null when a test has given up its own reference, as the decommit test does.
    if (allocator_) allocator_->Decommit();
  }
  // Sets `count` buffers of `size` bytes and commits.
  void Commit(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
    // The braces follow the field order of the structure: buffer count, bytes per buffer,
    // alignment, prefix. A failed ASSERT below leaves only this helper, not the test that called
    // it.
    ALLOCATOR_PROPERTIES request{count, size, align, prefix};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
  }
  // With flags of 0 the call blocks until a sample is free, so call it only when one must be
  // available. It uses EXPECT because ASSERT needs a function returning void; after a failure the
  // caller gets whatever pointer GetBuffer left.
  CComPtr<IMediaSample> Get(DWORD flags = 0) {
    CComPtr<IMediaSample> sample;
    EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, flags), S_OK);
    return sample;
  }

  // The lambda lets the creation result be checked inside the member initializer, before any test
  // body runs.
  CComPtr<IMemAllocator> allocator_ = [] {
    CComPtr<IMemAllocator> created;
    EXPECT_EQ(CreateMemoryAllocator(&created), S_OK);
    return created;
  }();
};

TEST_F(AllocatorTest, SampleTimesFollowTheSetRules) {
  Commit(1, 64);
  CComPtr<IMediaSample> sample = Get();
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME t0 = 5000;
  ASSERT_EQ(sample->SetTime(&t0, nullptr), S_OK);
  // A start without a stop gives a success code other than S_OK, and the stop is reported as start
  // plus one: 5000 gives 5001.
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(start, 5000);
  EXPECT_EQ(stop, 5001);
  REFERENCE_TIME t1 = 9000;
  ASSERT_EQ(sample->SetTime(&t0, &t1), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(stop, 9000);
  // A null start clears both times, so the sample is back in the state it had when first handed
  // out.
  ASSERT_EQ(sample->SetTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

  // Media times are kept apart from stream times: none of the SetTime calls above has set them.
  LONGLONG media = 0;
  LONGLONG mediaEnd = 0;
  EXPECT_EQ(sample->GetMediaTime(&media, &mediaEnd), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_F(AllocatorTest, ActualLengthStaysWithinTheBuffer) {
  Commit(1, 64);
  CComPtr<IMediaSample> sample = Get();
  EXPECT_EQ(sample->GetSize(), 64);
  // Lengths from 0 up to the full 64 bytes are the valid range. One byte more and a negative
  // length get the same error, and neither refused call disturbs the 64 already stored.
  EXPECT_EQ(sample->SetActualDataLength(64), S_OK);
  EXPECT_EQ(sample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->GetActualDataLength(), 64);
}

TEST_F(AllocatorTest, ReturnedSamplesComeBackClean) {
  // With a single buffer in the pool, the second Get can only receive the sample that was marked
  // in the block below.
  Commit(1, 64);
  {
    // The closing brace of this block releases the sample. If it were still held, the second Get
    // would wait for ever.
    CComPtr<IMediaSample> sample = Get();
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(TRUE);
    CMediaType type(&MEDIATYPE_Video);
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    REFERENCE_TIME t = 1;
    sample->SetTime(&t, &t);
  }
  CComPtr<IMediaSample> again = Get();
  EXPECT_EQ(again->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(again->IsDiscontinuity(), S_FALSE);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(again->GetMediaType(&type), S_FALSE);
  EXPECT_EQ(type, nullptr);
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  EXPECT_EQ(again->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
}

TEST_F(AllocatorTest, PropertiesRoundTripAndRefuseAForeignBuffer) {
  Commit(1, 64);
  CComPtr<IMediaSample> sample = Get();
  // The second interface belongs to the same sample, so what is set through one can be read
  // through the other.
  CComQIPtr<IMediaSample2> sample2(sample.p);
  ASSERT_TRUE(sample2);
  CMediaType type(&MEDIATYPE_Audio);
  AM_SAMPLE2_PROPERTIES props{};
  props.cbData = sizeof(props);
  // The flags say which of the fields below count: the two time flags cover tStart and tStop, and
  // the type flag covers pMediaType. The splice point flag is what IsSyncPoint reports further
  // down.
  props.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_TYPECHANGED;
  props.lActual = 10;
  props.tStart = 100;
  props.tStop = 200;
  props.pMediaType = &type;
  ASSERT_EQ(sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);

  AM_SAMPLE2_PROPERTIES read{};
  ASSERT_EQ(sample2->GetProperties(sizeof(read), reinterpret_cast<BYTE*>(&read)), S_OK);
  EXPECT_EQ(read.lActual, 10);
  EXPECT_EQ(read.tStart, 100);
  EXPECT_EQ(read.tStop, 200);
  EXPECT_EQ(read.cbBuffer, 64);
  ASSERT_NE(read.pMediaType, nullptr);
  EXPECT_EQ(read.pMediaType->majortype, MEDIATYPE_Audio);
  EXPECT_EQ(sample->IsSyncPoint(), S_OK);

  // As large as the sample's real buffer, so only its address is wrong.
  BYTE other[64];
  // Each row has one thing wrong. A null buffer pointer and a size of 0 ask for no change to the
  // buffer, which leaves the bad field as the only cause of the refusal: a foreign address, 32
  // bytes instead of 64, or a length of 65 in a buffer of 64.
  const struct {
    const char* what;
    AM_SAMPLE2_PROPERTIES props;
  } refused[] = {
      {"foreign buffer", {sizeof(props), 0, 0, 10, 0, 0, 0, nullptr, other, 0}},
      {"other size", {sizeof(props), 0, 0, 10, 0, 0, 0, nullptr, nullptr, 32}},
      {"length beyond the buffer", {sizeof(props), 0, 0, 65, 0, 0, 0, nullptr, nullptr, 0}},
      {"unknown flag", {sizeof(props), 0, 0x8000, 10, 0, 0, 0, nullptr, nullptr, 0}},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(sample2->SetProperties(sizeof(c.props), reinterpret_cast<const BYTE*>(&c.props)), E_INVALIDARG) << c.what;
  }
  EXPECT_EQ(sample->GetActualDataLength(), 10);  // nothing changed
}

TEST_F(AllocatorTest, PropertiesAreCheckedAndFixedWhileCommitted) {
  ALLOCATOR_PROPERTIES actual{};
  // An alignment must be a power of two, which 3 is not.
  ALLOCATOR_PROPERTIES badAlign{1, 64, 3, 0};
  EXPECT_EQ(allocator_->SetProperties(&badAlign, &actual), VFW_E_BADALIGN);
  CComPtr<IMediaSample> none;
  EXPECT_EQ(allocator_->GetBuffer(&none, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  // The refused request stored nothing, so there is still no buffer size to commit with.
  EXPECT_EQ(allocator_->Commit(), VFW_E_SIZENOTSET);

  Commit(2, 100, 16, 8);
  ALLOCATOR_PROPERTIES got{};
  ASSERT_EQ(allocator_->GetProperties(&got), S_OK);
  // In numbers: 108 rounds up to 112, and 112 - 8 leaves 104 usable bytes, a little more than was
  // asked for.
  EXPECT_EQ(got.cbBuffer, 104);  // 100 + 8 rounded up to 16, less the prefix
  CComPtr<IMediaSample> sample = Get();
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The start of the prefix is what gets aligned, so the data pointer itself lies 8 bytes past a
  // multiple of 16.
  EXPECT_EQ((reinterpret_cast<std::uintptr_t>(data) - 8) % 16, 0u);
  ALLOCATOR_PROPERTIES request{2, 50, 1, 0};
  // Two separate conditions block a change of properties. The commit is the first; after the
  // decommit, the sample still held is the second, and only its release lets the same request
  // through.
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
  sample.Release();
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
}

TEST_F(AllocatorTest, GetBufferWaitsForAReleasedSample) {
  Commit(2, 16);
  CComPtr<IMediaSample> first = Get();
  CComPtr<IMediaSample> second = Get();
  CComPtr<IMediaSample> none;
  // With both samples taken, this flag turns the wait into an immediate error.
  EXPECT_EQ(allocator_->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  std::atomic<bool> got{false};
  auto waiter = std::async(std::launch::async, [&] {
    CComPtr<IMediaSample> third;
    // The third sample goes back to the allocator when the lambda returns, so the waiter leaves
    // nothing outstanding.
    const HRESULT hr = allocator_->GetBuffer(&third, nullptr, nullptr, 0);
    got = true;
    return hr;
  });
  // The waiter cannot get a buffer until one comes back.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_FALSE(got);
  // This has to come before waiter.get(), which would otherwise block on a thread that has no
  // buffer to wait for.
  first.Release();
  EXPECT_EQ(waiter.get(), S_OK);
}

// More threads than samples take and return samples in a bounded loop; a
// GetBuffer whose wake-up went missing would wait for ever, so a stalled run
// is ended by a decommit (which fails the waiting calls) and reported.
TEST_F(AllocatorTest, EveryWaitingGetBufferIsWokenWhenSamplesReturn) {
  // Six threads share two samples, so at least four of them are without one at any moment and
  // nearly every release has a waiter to wake.
  constexpr int kThreads = 6;
  constexpr int kRoundsPerThread = 3000;
  Commit(2, 16);
  std::atomic<int> finished{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRoundsPerThread; ++round) {
        // Declared inside the loop, so each round returns its sample before the next one asks
        // again.
        CComPtr<IMediaSample> sample;
        if (allocator_->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) {
          // A failed thread leaves the loop but still counts as finished.
          ++failed;
          break;
        }
      }
      ++finished;
    });
  }
  const bool allFinished = orvatest::WaitUntil([&] { return finished == kThreads; });
  // The decommit must precede the joins: joining a thread stuck in GetBuffer would never return.
  if (!allFinished) allocator_->Decommit();
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(allFinished) << "a GetBuffer was never woken";
  EXPECT_EQ(failed, 0);
}

TEST_F(AllocatorTest, DecommitReleasesWaitersAndCompletesWhenSamplesReturn) {
  Commit(1, 16);
  // Holding the only sample forces the waiter below to block.
  CComPtr<IMediaSample> held = Get();
  auto waiter = std::async(std::launch::async, [&] {
    CComPtr<IMediaSample> sample;
    return allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
  });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Decommit succeeds at once although a sample is still out, and it fails the waiting call
  // instead of leaving it blocked.
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);

  // The outstanding sample keeps the allocator alive after the last reference goes.
  allocator_.Release();
  // Writing through the pointer checks that the buffer memory, not just the sample object, has
  // outlived both the decommit and the last outside reference.
  BYTE* data = nullptr;
  ASSERT_EQ(held->GetPointer(&data), S_OK);
  data[0] = 1;
  held.Release();
}

TEST_F(AllocatorTest, CommitCancelsADecommitStillWaitingForSamples) {
  Commit(1, 16);
  CComPtr<IMediaSample> held = Get();
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  // This commit arrives while the decommit is still pending on the held sample. Without the
  // cancellation, the release below would complete the decommit and the next Get would fail.
  ASSERT_EQ(allocator_->Commit(), S_OK);
  held.Release();
  CComPtr<IMediaSample> again = Get();
  EXPECT_TRUE(again);
  // Returned first, so that the final decommit has no sample to wait for.
  again.Release();
  EXPECT_EQ(allocator_->Decommit(), S_OK);
}

}  // namespace
