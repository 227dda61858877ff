// The base's decoding loop seen from the filter: the stream type the codec
// starts with and the decoder-specific data it gets, the channel exchange,
// the output buffers, an empty sample, a refused delivery, and a new decoder
// after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "aac_fixture.h"
#include "com/comptr.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "strmbase/allocator.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace aactest {
namespace {

// The AAC filter, recording each decoder it makes and what it answers to samples.
class RecordingDecoder : public CAACAudioDecoder {
 public:
  struct Made {
    int streamType = 0;
    size_t configBytes = 0;
  };

  RecordingDecoder() : CAACAudioDecoder(nullptr, &hr_) {}

  // The base call runs outside the lock, so the test thread can read the lists while a sample is
  // being decoded, and a DeleteDecoder reached from inside the call can take the same
  // non-recursive mutex.
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = CAACAudioDecoder::Receive(sample);
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(hr);
    return hr;
  }
  std::vector<Made> MadeDecoders() {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }
  std::vector<HRESULT> Answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

 protected:
  // Records a decoder on its way out, reading the parameters before the base can discard them. A
  // call without parameters adds nothing, and a decoder is listed only once its deletion has
  // begun.
  HRESULT DeleteDecoder() override {
    if (m_pCodecParams) {
      std::lock_guard<std::mutex> lock(mutex_);
      made_.push_back({m_pCodecParams->m_info_in.stream_type,
                       m_pCodecParams->m_pData ? m_pCodecParams->m_pData->GetDataSize() : 0});
    }
    return CAACAudioDecoder::DeleteDecoder();
  }

 private:
  HRESULT hr_ = S_OK;
  std::mutex mutex_;
  std::vector<Made> made_;
  std::vector<HRESULT> answers_;
};

std::vector<Bytes> Frames(const orvatest::TempDir& dir) {
  const auto path = dir / "stereo.aac";
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
  // After a failed encode the caller gets whatever frames the file yields, possibly none.
  EXPECT_TRUE(MakeTones(44100, 2, 0.3, path));
  return AdtsFrames(path);
}

std::vector<videotest::Frame> Untimed(const std::vector<Bytes>& samples) {
  std::vector<videotest::Frame> frames;
  for (const Bytes& bytes : samples) frames.push_back({bytes, 0, 0, false});
  return frames;
}

TEST(AacBehaviourTest, TheFirstBytesChooseTheStreamTypeAndCbSizeTheDecoderData) {
  orvatest::TempDir dir("orva-aacunpack");
  const std::vector<Bytes> adts = Frames(dir);
  ASSERT_FALSE(adts.empty());
  // The media subtype is the same in each case, so the stream type can follow only from the
  // sample's first bytes: an ADTS frame opens with its sync word, the raw bytes do not. Two
  // configuration bytes arrive whole, while a single one counts as no decoder data.
  const struct {
    const char* name;
    Bytes first;
    Bytes config;
    int streamType;
    size_t configBytes;
  } cases[] = {
      {"ADTS", adts[0], {0x12, 0x10}, UMC::AAC_ADTS_AUDIO, 2},
      {"raw, cbSize 2", {0x21, 0x10, 0x04, 0x60}, {0x12, 0x10}, UMC::AAC_RAW_AUDIO, 2},
      {"raw, cbSize 1", {0x21, 0x10, 0x04, 0x60}, {0x12}, UMC::AAC_RAW_AUDIO, 0},
      {"raw, cbSize 0", {0x21, 0x10, 0x04, 0x60}, {}, UMC::AAC_RAW_AUDIO, 0},
  };
  for (const auto& c : cases) {
    auto* decoder = new RecordingDecoder();
    // Keeps the decoder alive after DecodeFrames has dropped its graph, so that its records can
    // still be read.
    CComPtr<IBaseFilter> ref(decoder);
    const Decoded decoded = DecodeFrames(AacType(44100, 2, c.config, MEDIASUBTYPE_AAC), Untimed({c.first}), decoder);
    ASSERT_EQ(decoded.run, S_OK) << c.name;
    const auto made = decoder->MadeDecoders();
    ASSERT_FALSE(made.empty()) << c.name;
    EXPECT_EQ(made[0].streamType, c.streamType) << c.name;
    EXPECT_EQ(made[0].configBytes, c.configBytes) << c.name;
  }
}

TEST(AacBehaviourTest, AnEmptySampleDecodesNothingAndARestartMakesANewDecoder) {
  orvatest::TempDir dir("orva-aacunpack");
  std::vector<videotest::Frame> frames = Untimed(Frames(dir));
  // Position 3 exists because 0.3 s at 44100 Hz is 13230 samples, about 13 frames of 1024. The
  // count is taken after this insertion and before the vector is moved away, so it includes the
  // empty sample.
  frames.insert(frames.begin() + 3, videotest::Frame{});
  const size_t count = frames.size();
  auto* decoder = new RecordingDecoder();
  CComPtr<IBaseFilter> ref(decoder);
  videotest::VideoGraph graph;
  auto* source = new videotest::FrameSource(AacType(44100, 2, {}, MEDIASUBTYPE_AAC), std::move(frames));
  CComPtr<IBaseFilter> sourceRef(source);
  auto* sink = new videotest::SampleSink([](const CMediaType& type) { return type.majortype == MEDIATYPE_Audio; });
  CComPtr<IBaseFilter> sinkRef(sink);
  graph.Add(sourceRef, L"source");
  graph.Add(ref, L"decoder");
  graph.Add(sinkRef, L"sink");
  ASSERT_EQ(graph.Connect(source->Output(), decoder->GetPin(0)), S_OK);
  ASSERT_EQ(graph.Connect(decoder->GetPin(1), sink->Input()), S_OK);
  ASSERT_EQ(graph.RunToEnd(60000), S_OK);
  EXPECT_EQ(decoder->Answers(), std::vector<HRESULT>(count, S_OK));
  EXPECT_EQ(sink->Samples().size(), count - 1);  // every frame but the empty sample
  ASSERT_EQ(decoder->MadeDecoders().size(), 1u);
  // The records add up across runs, so 2 below means that the second run made exactly one more
  // decoder.
  ASSERT_EQ(graph.RunToEnd(60000), S_OK);
  EXPECT_EQ(decoder->MadeDecoders().size(), 2u);
}

TEST(AacBehaviourTest, ARefusedDeliveryAnswersFalse) {
  orvatest::TempDir dir("orva-aacunpack");
  auto* decoder = new RecordingDecoder();
  CComPtr<IBaseFilter> ref(decoder);
  videotest::VideoGraph graph;
  auto* source = new videotest::FrameSource(AacType(44100, 2, {}, MEDIASUBTYPE_AAC), Untimed(Frames(dir)));
  CComPtr<IBaseFilter> sourceRef(source);
  auto* sink = new videotest::SampleSink([](const CMediaType& type) { return type.majortype == MEDIATYPE_Audio; });
  CComPtr<IBaseFilter> sinkRef(sink);
  // Samples count from 0 here: the sink takes two and refuses the third. Its E_FAIL must come out
  // of the decoder's Receive as S_FALSE.
  sink->RefuseFrom(2, E_FAIL);
  graph.Add(sourceRef, L"source");
  graph.Add(ref, L"decoder");
  graph.Add(sinkRef, L"sink");
  ASSERT_EQ(graph.Connect(source->Output(), decoder->GetPin(0)), S_OK);
  ASSERT_EQ(graph.Connect(decoder->GetPin(1), sink->Input()), S_OK);
  // The source stops at the refusal without an end of stream, so the graph is stopped here.
  CComPtr<IMediaControl> control;
  ASSERT_EQ(graph.Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_TRUE(orvatest::WaitUntil([&] { return decoder->Answers().size() >= 3; }));
  control->Stop();
  // The first sample waits for the second one's header, which brings frames 0 and 1; frame 2 is refused.
  EXPECT_EQ(decoder->Answers(), (std::vector<HRESULT>{S_OK, S_OK, S_FALSE}));
  EXPECT_EQ(sink->Samples().size(), 2u);
}

// An allocator that grants at most `limit` buffers.
class LimitedAllocator : public CMemAllocator {
 public:
  LimitedAllocator(LONG limit, HRESULT* hr) : CMemAllocator(L"limited", nullptr, hr), limit_(limit) {}
  // Caps a copy of the request and passes it on, so a shortage is not an error here but shows only
  // in `actual`: with limit 3, a request for 4 buffers is granted 3.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    ALLOCATOR_PROPERTIES granted = *request;
    granted.cBuffers = std::min(granted.cBuffers, limit_);
    return CMemAllocator::SetProperties(&granted, actual);
  }

 private:
  LONG limit_;
};

TEST(AacBehaviourTest, OutputBuffersAreFourOf115200Bytes) {
  videotest::VideoGraph graph;
  auto* source = new videotest::FrameSource(AacType(44100, 2, {}, MEDIASUBTYPE_AAC), {});
  CComPtr<IBaseFilter> sourceRef(source);
  HRESULT hr = S_OK;
  auto* decoder = static_cast<CAACAudioDecoder*>(CAACAudioDecoder::CreateInstance(nullptr, &hr));
  CComPtr<IBaseFilter> ref(decoder);
  graph.Add(sourceRef, L"source");
  graph.Add(ref, L"decoder");
  // Without a connected input the answer is E_UNEXPECTED whether or not the allocator could grant
  // enough, so this loop has to come before the Connect below.
  for (LONG limit : {4, 3}) {
    CComPtr<IMemAllocator> allocator(new LimitedAllocator(limit, &hr));
    ALLOCATOR_PROPERTIES request{};
    EXPECT_EQ(decoder->DecideBufferSize(allocator, &request), E_UNEXPECTED);
  }
  ASSERT_EQ(graph.Connect(source->Output(), decoder->GetPin(0)), S_OK);
  // A limit of 4 just meets the decoder's request, 8 leaves it at 4 because the cap never raises a
  // count, and 3 falls one short and must fail.
  const struct {
    LONG limit;
    HRESULT expected;
  } cases[] = {{4, S_OK}, {8, S_OK}, {3, E_FAIL}};
  for (const auto& c : cases) {
    auto* allocator = new LimitedAllocator(c.limit, &hr);
    CComPtr<IMemAllocator> allocatorRef(allocator);
    ALLOCATOR_PROPERTIES request{};
    EXPECT_EQ(decoder->DecideBufferSize(allocator, &request), c.expected) << c.limit;
    ALLOCATOR_PROPERTIES granted{};
    // Read back even after E_FAIL: the properties were set before the decoder could see the
    // shortage, so limit 3 shows 3 buffers of full size.
    allocator->GetProperties(&granted);
    EXPECT_EQ(granted.cbBuffer, 115200);
    EXPECT_EQ(granted.cBuffers, std::min<LONG>(c.limit, 4));
  }
}

TEST(AacBehaviourTest, TheKitOrderExchangesTheFirstAndThirdChannel) {
  // 24 bytes are two sample frames of six 16-bit channels. In the first, bytes 0 and 1 trade
  // places with 4 and 5; in the second, which starts at byte 12, bytes 12 and 13 trade with 16 and
  // 17.
  Bytes six(24);
  for (size_t i = 0; i < six.size(); ++i) six[i] = static_cast<BYTE>(i);
  Bytes stereo = six;
  UMC::ExchangeFirstAndThirdChannel(six.data(), six.size(), 6, 16);
  EXPECT_EQ(six, (Bytes{4, 5, 2, 3, 0, 1, 6, 7, 8, 9, 10, 11, 16, 17, 14, 15, 12, 13, 18, 19, 20, 21, 22, 23}));
  // Taken as stereo, the same bytes have no third channel and must stay as they are.
  UMC::ExchangeFirstAndThirdChannel(stereo.data(), stereo.size(), 2, 16);
  Bytes unchanged(24);
  for (size_t i = 0; i < unchanged.size(); ++i) unchanged[i] = static_cast<BYTE>(i);
  EXPECT_EQ(stereo, unchanged);
}

}  // namespace
}  // namespace aactest
