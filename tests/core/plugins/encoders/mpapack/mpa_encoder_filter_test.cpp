// The MPEG audio encoder filter without streaming: its four properties and
// how SetValue checks them, its pins, its output type and the sample FIFO.
#include "core/plugins/encoders/mpapack/mpa_encoder_filter.h"

#include <gtest/gtest.h>

#include "com/taskmem.h"
#include "core/plugins/encoders/mpapack/pcm_queue.h"
#include "strmbase/uuids.h"
#include "support/audio_graph.h"

namespace {

// Checks the audio encoder filter without running a graph, and the sample queue on its own. The
// fixture creates a filter and talks to it through ICodecAPI, with Value() and Set() wrapping the
// VARIANT handling. Layer and bitrate depend on each other, so the order in which they are set
// decides what is accepted, and both feed the output type. That type is accepted only once the
// input is connected, which is why one test builds a small graph. The queue test pushes timed
// blocks and follows the start time of each frame taken out.
class MpaEncoderFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    filter_.Attach(static_cast<CEncoderFilter*>(CEncoderFilter::CreateInstance(nullptr, &hr)));
    // Attach takes the pointer without adding a reference, so this is the reference the smart
    // pointer later releases.
    filter_->AddRef();
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api_)), S_OK);
  }

  LONG Value(const GUID& id) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(api_->GetValue(&id, &value), S_OK);
    // Values are always expected back as VT_INT, even where Set() used another accepted type such
    // as VT_I4.
    EXPECT_EQ(value.vt, VT_INT);
    return value.intVal;
  }

  HRESULT Set(const GUID& id, VARTYPE type, LONG number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = type;
    // The number goes into the union whatever the type says. For VT_BSTR it would be read as a
    // pointer, so the filter has to reject the type before using the value.
    value.lVal = number;
    return api_->SetValue(&id, &value);
  }

  CComPtr<IBaseFilter> filter_;
  CComPtr<ICodecAPI> api_;
};

TEST_F(MpaEncoderFilterTest, PropertiesStartAtTheirDefaults) {
  EXPECT_EQ(Value(MPAEBitrate), 128000);
  EXPECT_EQ(Value(MPAELayer), 2);
  EXPECT_EQ(Value(MPAERateControl), 0);
  EXPECT_EQ(Value(MPAEForceMPEG1), 0);
  for (const GUID* id : {&MPAEBitrate, &MPAELayer, &MPAERateControl, &MPAEForceMPEG1}) {
    EXPECT_EQ(api_->IsSupported(id), S_OK);
    EXPECT_EQ(api_->IsModifiable(id), S_OK);
  }
  // An audio media type GUID stands for an unknown property. IsSupported answers S_FALSE, which is
  // a success code, whereas reading or writing it is an error.
  EXPECT_EQ(api_->IsSupported(&MEDIATYPE_Audio), S_FALSE);
  EXPECT_EQ(api_->IsSupported(nullptr), E_POINTER);
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(api_->GetValue(&MEDIATYPE_Audio, &value), E_INVALIDARG);
  EXPECT_EQ(api_->GetValue(&MPAELayer, nullptr), E_POINTER);
  EXPECT_EQ(api_->SetValue(nullptr, &value), E_POINTER);
  EXPECT_EQ(api_->SetAllDefaults(), E_NOTIMPL);
}

// Each case starts from the defaults (Layer II, 128000 bit/s).
TEST_F(MpaEncoderFilterTest, SetValueTakesOnlyValuesThatFitTheLayer) {
  struct Case {
    const GUID* id;
    VARTYPE type;
    LONG value;
    HRESULT result;
  };
  // The type matters as well as the number: VT_I4 is taken for the bitrate, but VT_UI4 is refused
  // for the layer even though 3 is valid.
  const Case cases[] = {
      {&MPAEBitrate, VT_INT, 384000, S_OK},
      {&MPAEBitrate, VT_I4, 96000, S_OK},
      {&MPAEBitrate, VT_INT, 8000, S_OK},            // MPEG-2 Layer II
      {&MPAEBitrate, VT_INT, 448000, E_INVALIDARG},  // Layer I only
      {&MPAEBitrate, VT_INT, 100000, E_INVALIDARG},
      {&MPAEBitrate, VT_INT, 128001, E_INVALIDARG},
      {&MPAEBitrate, VT_INT, -128000, E_INVALIDARG},
      {&MPAEBitrate, VT_BSTR, 128000, E_INVALIDARG},
      {&MPAEBitrate, VT_R8, 128000, E_INVALIDARG},
      {&MPAELayer, VT_INT, 1, S_OK},
      {&MPAELayer, VT_INT, 3, S_OK},
      {&MPAELayer, VT_INT, 0, E_INVALIDARG},
      {&MPAELayer, VT_INT, 4, E_INVALIDARG},
      {&MPAELayer, VT_UI4, 3, E_INVALIDARG},
      {&MPAERateControl, VT_INT, 1, S_OK},
      {&MPAERateControl, VT_INT, 2, E_INVALIDARG},
      {&MPAEForceMPEG1, VT_INT, 1, S_OK},
      {&MPAEForceMPEG1, VT_INT, -1, E_INVALIDARG},
      {&MEDIATYPE_Audio, VT_INT, 1, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    // Replaces the filter with one at its defaults. Otherwise the 8000 bit/s set by the third case
    // would still be in force when Layer I, which has no such rate, is tried.
    SetUp();
    // The unknown property cannot be read, so its before and after values are left out.
    const LONG before = c.id == &MEDIATYPE_Audio ? 0 : Value(*c.id);
    EXPECT_EQ(Set(*c.id, c.type, c.value), c.result) << c.value;
    if (c.id == &MEDIATYPE_Audio) continue;
    // A refused value must leave the old one in place.
    EXPECT_EQ(Value(*c.id), c.result == S_OK ? c.value : before) << c.value;
  }
}

TEST_F(MpaEncoderFilterTest, LayerAndBitrateMustKeepFittingEachOther) {
  ASSERT_EQ(Set(MPAELayer, VT_INT, 1), S_OK);
  ASSERT_EQ(Set(MPAEBitrate, VT_INT, 448000), S_OK);
  EXPECT_EQ(Set(MPAELayer, VT_INT, 2), E_INVALIDARG);  // Layer II tops out at 384000
  EXPECT_EQ(Value(MPAELayer), 1);
  ASSERT_EQ(Set(MPAEBitrate, VT_INT, 320000), S_OK);
  EXPECT_EQ(Set(MPAELayer, VT_INT, 3), S_OK);
  EXPECT_EQ(Set(MPAEBitrate, VT_INT, 384000), E_INVALIDARG);
}

TEST_F(MpaEncoderFilterTest, PinsAndPages) {
  CComPtr<IPin> input;
  CComPtr<IPin> output;
  EXPECT_EQ(filter_->FindPin(L"Input", &input), S_OK);
  EXPECT_EQ(filter_->FindPin(L"Output", &output), S_OK);
  // A non-null start value shows that a failed search clears the pointer.
  IPin* none = reinterpret_cast<IPin*>(1);
  // Pin names are matched whole; the beginning of "Input" is not enough.
  EXPECT_EQ(filter_->FindPin(L"In", &none), VFW_E_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(filter_->FindPin(L"Input", nullptr), E_POINTER);

  CComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter_->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_MpegAudioEncoderPropertyPage);
  // GetPages hands over an array from the COM task allocator, which the caller has to free.
  CoTaskMemFree(list.pElems);
}

TEST_F(MpaEncoderFilterTest, OutputTypeFollowsTheInputAndTheSettings) {
  CBasePin* output = static_cast<CEncoderFilter*>(filter_.p)->GetPin(1);
  CMediaType offered;
  // A type is offered even without an input, though it is not yet accepted.
  ASSERT_EQ(output->GetMediaType(0, &offered), S_OK);
  // Before the input is connected nothing is accepted.
  EXPECT_EQ(output->CheckMediaType(&offered), E_FAIL);

  videotest::VideoGraph graph;
  const CMediaType mono = audiotest::PcmType(48000, 1);
  CComPtr<IBaseFilter> source(new videotest::FrameSource(mono, {}));
  ASSERT_EQ(graph.Add(source, L"source"), S_OK);
  ASSERT_EQ(graph.Add(filter_, L"encoder"), S_OK);
  CComPtr<IPin> input;
  ASSERT_EQ(filter_->FindPin(L"Input", &input), S_OK);
  ASSERT_EQ(graph.Connect(videotest::FreePin(source, PINDIR_OUTPUT), input, &mono), S_OK);

  CMediaType type;
  ASSERT_EQ(output->GetMediaType(0, &type), S_OK);
  EXPECT_EQ(output->GetMediaType(1, &type), E_INVALIDARG);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG1AudioPayload);
  ASSERT_EQ(type.cbFormat, sizeof(MPEG1WAVEFORMAT));
  const auto* format = reinterpret_cast<const MPEG1WAVEFORMAT*>(type.pbFormat);
  EXPECT_EQ(format->wfx.wFormatTag, WAVE_FORMAT_MPEG);
  EXPECT_EQ(format->wfx.nChannels, 1);
  EXPECT_EQ(format->wfx.nSamplesPerSec, 48000u);
  // 128000 bit/s / 8 = 16000 bytes per second.
  EXPECT_EQ(format->wfx.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(format->wfx.nBlockAlign, 1);
  // The bytes that follow the WAVEFORMATEX part: 40 - 18 = 22.
  EXPECT_EQ(format->wfx.cbSize, 22);
  EXPECT_EQ(format->fwHeadLayer, ACM_MPEG_LAYER2);
  EXPECT_EQ(format->dwHeadBitrate, 128000u);
  EXPECT_EQ(format->fwHeadMode, ACM_MPEG_SINGLECHANNEL);
  EXPECT_EQ(output->CheckMediaType(&type), S_OK);
  // The type built earlier still says 16000 bytes per second, while 96000 / 8 = 12000 is now
  // required.
  ASSERT_EQ(Set(MPAEBitrate, VT_INT, 96000), S_OK);
  EXPECT_EQ(output->CheckMediaType(&type), E_INVALIDARG);  // the average rate no longer matches
  type.SetFormatType(&FORMAT_VideoInfo);
  EXPECT_EQ(output->CheckMediaType(&type), E_FAIL);
  // The format type is put back so that the subtype check is reached; a wrong format type gives
  // E_FAIL instead.
  type.SetFormatType(&FORMAT_WaveFormatEx);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  EXPECT_EQ(output->CheckMediaType(&type), E_INVALIDARG);
}

TEST(PcmQueueTest, FramesLeaveWholeWithTheTimeOfTheirFirstSample) {
  PcmQueue queue;
  // At 1000 Hz one sample frame lasts 1 ms, which makes the times below easy to follow. Two 16-bit
  // channels take 4 bytes per frame.
  queue.SetFormat(2, 1000);
  const std::vector<BYTE> block(4 * 300, 1);
  queue.Push(block.data(), block.size(), 1.0);
  std::vector<BYTE> frame;
  double start = -1;
  // 300 frames are fewer than 384, so nothing is taken and the queue keeps them all.
  EXPECT_FALSE(queue.Pop(384, &frame, &start));
  EXPECT_EQ(queue.Frames(), 300u);
  queue.Push(block.data(), block.size(), 1.3);
  queue.Push(block.data(), block.size(), -1.0);  // untimed: runs on from the last time
  ASSERT_TRUE(queue.Pop(384, &frame, &start));
  EXPECT_EQ(frame.size(), 384u * 4);
  EXPECT_DOUBLE_EQ(start, 1.0);
  ASSERT_TRUE(queue.Pop(384, &frame, &start));
  // The second frame begins at sample 384, which is 84 samples into the block that started at 1.3.
  EXPECT_DOUBLE_EQ(start, 1.3 + 0.084);
  EXPECT_EQ(queue.Frames(), 900u - 768);
  ASSERT_TRUE(queue.PopPadded(384, &frame, &start));
  // 768 frames are gone. The untimed block counts on from 1.3, so the start is (768 - 300) / 1000
  // = 0.468 s later.
  EXPECT_DOUBLE_EQ(start, 1.3 + 0.468);
  ASSERT_EQ(frame.size(), 384u * 4);
  // 900 - 768 = 132 real sample frames are left, so byte 527 is the last with data and byte 528
  // the first of the padding.
  EXPECT_EQ(frame[132 * 4 - 1], 1);
  EXPECT_EQ(frame[132 * 4], 0);  // silence after the rest
  // An empty queue gives no frame of pure silence, so draining it comes to an end.
  EXPECT_FALSE(queue.PopPadded(384, &frame, &start));
}

}  // namespace
