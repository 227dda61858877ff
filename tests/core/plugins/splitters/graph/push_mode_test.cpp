// Push mode: an upstream filter without a reader pushes the container's
// bytes; the outputs are built from the first 10 MiB, or the stream is
// refused when 32 MiB give none.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dshow/graph_fixture.h"
#include "splitter_test_filters.h"
#include "strmbase/evcode.h"
#include "strmbase/source.h"
#include "support/video_test_filters.h"
#include "support/wait_until.h"
#include "winbase/hresult.h"

namespace {

using splittertest::TestSplitter;

// The bytes in frames of `frameBytes`, timed 40 ms apart.
std::vector<videotest::Frame> Frames(const std::vector<BYTE>& bytes, std::size_t frameBytes) {
  std::vector<videotest::Frame> frames;
  for (std::size_t at = 0; at < bytes.size(); at += frameBytes) {
    videotest::Frame frame;
    frame.bytes.assign(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + frameBytes));
    frame.start = static_cast<REFERENCE_TIME>(frames.size()) * 400000;
    frame.stop = frame.start + 400000;
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Pushes the same chunks from the first one at every run, counting what it delivered.
class ReplayingSource : public CSource {
 public:
  explicit ReplayingSource(std::vector<std::vector<BYTE>> chunks)
      : CSource(L"Replaying source", nullptr, GUID_NULL, &result_) {
    stream_ = new Stream(this, std::move(chunks));
  }
  IPin* Output() { return stream_; }
  std::size_t Delivered() const { return stream_->delivered; }

 private:
  class Stream : public CSourceStream {
   public:
    Stream(ReplayingSource* source, std::vector<std::vector<BYTE>> chunks)
        : CSourceStream(L"Replaying stream", &source->result_, source, L"Out"), chunks_(std::move(chunks)) {}
    std::atomic<std::size_t> delivered{0};

   protected:
    HRESULT GetMediaType(CMediaType* type) override {
      type->majortype = MEDIATYPE_Stream;
      type->subtype = splittertest::kTestSubtype;
      type->formattype = FORMAT_None;
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = 2;
      request->cbBuffer = static_cast<LONG>(chunks_.front().size());
      request->cbAlign = 1;
      ALLOCATOR_PROPERTIES actual{};
      return allocator->SetProperties(request, &actual);
    }
    HRESULT OnThreadCreate() override {
      next_ = 0;
      delivered = 0;
      return S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
      if (next_ >= chunks_.size()) return S_FALSE;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::memcpy(data, chunks_[next_].data(), chunks_[next_].size());
      sample->SetActualDataLength(static_cast<LONG>(chunks_[next_].size()));
      ++next_;
      ++delivered;
      return S_OK;
    }

   private:
    const std::vector<std::vector<BYTE>> chunks_;
    std::size_t next_ = 0;
  };

  HRESULT result_ = S_OK;
  Stream* stream_;
};

class PushModeTest : public dshowtest::GraphTest {
 protected:
  void Connect(const std::vector<BYTE>& bytes) {
    CMediaType type;
    type.majortype = MEDIATYPE_Stream;
    type.subtype = splittertest::kTestSubtype;
    type.formattype = FORMAT_None;
    source = new videotest::FrameSource(type, Frames(bytes, 256 * 1024));
    sourceFilter = static_cast<IBaseFilter*>(source);
    splitterFilter = static_cast<IBaseFilter*>(splitter);
    ASSERT_EQ(Add(sourceFilter, L"Pusher"), S_OK);
    ASSERT_EQ(Add(splitterFilter, L"Splitter"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->Output(), splitter->InputPin(), nullptr), S_OK);
    ASSERT_TRUE(splitter->InputPin()->IsPushMode());
  }
  // The first event with this code within the long bound; false when none came.
  bool WaitForEvent(LONG code, LONG_PTR* param1) {
    return orvatest::WaitUntil([&] {
      LONG got = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events->GetEvent(&got, &p1, &p2, 50) != S_OK) return false;
      events->FreeEventParams(got, p1, p2);
      if (got != code) return false;
      *param1 = p1;
      return true;
    });
  }

  TestSplitter* splitter = new TestSplitter();
  videotest::FrameSource* source = nullptr;
  CComPtr<IBaseFilter> sourceFilter;
  CComPtr<IBaseFilter> splitterFilter;
};

TEST_F(PushModeTest, OutputsAreBuiltFromTenMebibytesAndLaterSamplesDropped) {
  const std::vector<BYTE> bytes =
      splittertest::TestStream({0, 1}, 1, splittertest::EvenRecords(2, 60, 100000));  // about 12 MB
  ASSERT_GT(bytes.size(), 11u * 1048576);
  Connect(bytes);
  EXPECT_EQ(splitter->GetPinCount(), 1);
  ASSERT_EQ(control->Run(), S_OK);
  LONG_PTR param = -1;
  ASSERT_TRUE(WaitForEvent(EC_GRAPH_CHANGED, &param));
  EXPECT_EQ(param, 0);
  EXPECT_EQ(splitter->GetPinCount(), 3);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return splitter->InputPin()->IsEndOfStream(); }));
  // What came after the outputs were built was dropped.
  EXPECT_GE(splitter->InputPin()->ReceivedBytes(), 10485760);
  EXPECT_LT(splitter->InputPin()->ReceivedBytes(), 10485760 + 256 * 1024);
  ASSERT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(splitter->InputPin()->ReceivedBytes(), 0);
}

TEST_F(PushModeTest, AStreamWithoutOutputsIn32MebibytesIsRefused) {
  Connect(std::vector<BYTE>(33 * 1048576, 0x5A));
  ASSERT_EQ(control->Run(), S_OK);
  LONG_PTR param = 0;
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, &param));
  EXPECT_EQ(static_cast<HRESULT>(param), VFW_E_UNSUPPORTED_STREAM);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return splitter->InputPin()->IsEndOfStream(); }));
  EXPECT_EQ(splitter->InputPin()->ReceivedBytes(), 0);  // nothing more is kept
  EXPECT_EQ(splitter->GetPinCount(), 1);
}

TEST_F(PushModeTest, AtMost64MebibytesWaitToBeRead) {
  // A container that gives outputs and one record, then bytes that are no record (the
  // demultiplexer stops there): 280 chunks of 256 KiB (70 MiB).
  std::vector<BYTE> bytes = splittertest::TestStream({0}, 1, splittertest::EvenRecords(1, 1, 100));
  bytes.resize(280 * 262144, 0xFF);
  std::vector<std::vector<BYTE>> chunks;
  for (std::size_t at = 0; at < bytes.size(); at += 262144)
    chunks.emplace_back(bytes.begin() + at, bytes.begin() + at + 262144);
  auto* pusher = new ReplayingSource(std::move(chunks));
  CComPtr<IBaseFilter> pusherFilter = static_cast<IBaseFilter*>(pusher);
  splitterFilter = static_cast<IBaseFilter*>(splitter);
  ASSERT_EQ(Add(pusherFilter, L"Pusher"), S_OK);
  ASSERT_EQ(Add(splitterFilter, L"Splitter"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(pusher->Output(), splitter->InputPin(), nullptr), S_OK);
  // The first run builds the outputs.
  ASSERT_EQ(control->Run(), S_OK);
  LONG_PTR param = 0;
  ASSERT_TRUE(WaitForEvent(EC_GRAPH_CHANGED, &param));
  ASSERT_EQ(control->Stop(), S_OK);

  // The next run keeps what is pushed; the demultiplexer reads what it finds and stops there.
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return splitter->InputPin()->ReceivedBytes() >= 67108864 - 262144; }));
  EXPECT_LE(splitter->InputPin()->ReceivedBytes(), 67108864 + 262144);
  EXPECT_LT(pusher->Delivered(), 280u);  // the upstream thread waits in Receive
  EXPECT_FALSE(splitter->InputPin()->IsEndOfStream());
  // Stopping releases it.
  EXPECT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(splitter->InputPin()->ReceivedBytes(), 0);
}

}  // namespace
