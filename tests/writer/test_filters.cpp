/*
 * Supplies the media types, filters and graph set-up with which writer tests run inside a
 * DirectShow graph. A test connects the source's pins to a writer's input pins, starts the graph
 * and pushes samples, which travel downstream on the calling thread towards a RecordingSink.
 * Samples come from the connection's allocator, which is committed when the graph leaves the
 * stopped state, so pushing earlier fails. The fixture must outlive that work, since it holds the
 * graph and keeps COM initialised.
 */
#include "test_filters.h"

#include <chrono>
#include <cstring>

#include "com/cocreate.h"
#include "strmbase/evcode.h"
#include "strmbase/uuids.h"

namespace BS {

CMediaType H264Type() {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_H264);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  // Counted in units of 100 ns: 400000 is 40 ms a frame, or 25 frames a second.
  info.AvgTimePerFrame = 400000;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 320;
  info.bmiHeader.biHeight = 240;
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  type.SetVariableSize();
  return type;
}

// The zeroed cbSize says that no codec configuration bytes follow the structure. The byte rate of
// 16000 equals 128 kbit/s.
CMediaType AacType() {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_AAC);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_RAW_AAC1;
  wave.nChannels = 2;
  wave.nSamplesPerSec = 48000;
  wave.nAvgBytesPerSec = 16000;
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
  type.SetVariableSize();
  return type;
}

CMediaType PcmType(WORD bitsPerSample, DWORD sampleRate, WORD channels) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = channels;
  wave.nSamplesPerSec = sampleRate;
  wave.wBitsPerSample = bitsPerSample;
  // One block holds a sample of every channel: 16-bit stereo gives 2 * 16 / 8 = 4 bytes, and at
  // 48000 Hz the byte rate below becomes 192000.
  wave.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  wave.nAvgBytesPerSec = sampleRate * wave.nBlockAlign;
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
  return type;
}

// An output pin that offers exactly one type and delivers what it is given.
class PushPin : public CBaseOutputPin {
 public:
  PushPin(PushSource* source, CCritSec* lock, const std::wstring& name, const CMediaType& type)
      : CBaseOutputPin(L"PushPin", source, lock, &result_, name.c_str()), type_(type) {}

  // S_FALSE is a success code, so a caller has to compare with S_OK; SUCCEEDED would take a
  // refusal for acceptance.
  HRESULT CheckMediaType(const CMediaType* type) override { return *type == type_ ? S_OK : S_FALSE; }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // Four buffers of 65536 bytes, whatever the input pin asked for. Push fills these buffers, so
    // its size must fit in one, and it blocks while downstream holds all of them.
    ALLOCATOR_PROPERTIES request{4, 1 << 16, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&request, &actual);
  }

 private:
  HRESULT result_ = S_OK;
  CMediaType type_;
};

PushSource::PushSource(const std::vector<CMediaType>& types) : CBaseFilter(L"PushSource", nullptr, &lock_, GUID_NULL) {
  for (std::size_t i = 0; i < types.size(); ++i) {
    pins_.push_back(new PushPin(this, &lock_, L"Out " + std::to_wstring(i), types[i]));
  }
}

// Members are destroyed after this body, so lock_, which the pins point to, still exists while
// they are deleted.
PushSource::~PushSource() {
  for (PushPin* pin : pins_) delete pin;
}

CBasePin* PushSource::GetPin(int n) { return n >= 0 && n < GetPinCount() ? pins_[n] : nullptr; }

// Unlike GetPin, an index out of range throws here instead of giving null.
IPin* PushSource::OutputPin(int n) { return pins_.at(n); }

HRESULT PushSource::Push(int pin, LONG size, REFERENCE_TIME start, bool sync, std::optional<REFERENCE_TIME> decode) {
  IMediaSample* sample = nullptr;
  HRESULT hr = pins_.at(pin)->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The fill value tells the pins apart: pin 0 sends bytes of 1, pin 1 bytes of 2.
  std::memset(data, pin + 1, static_cast<size_t>(size));
  sample->SetActualDataLength(size);
  REFERENCE_TIME stop = start + 1;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(sync);
  if (decode) {
    REFERENCE_TIME decodeStart = *decode;
    REFERENCE_TIME decodeEnd = decodeStart + 1;
    sample->SetMediaTime(&decodeStart, &decodeEnd);
  }
  hr = pins_.at(pin)->Deliver(sample);
  // Drops only this function's reference, whether or not delivery succeeded; a receiver that keeps
  // the sample holds its own.
  sample->Release();
  return hr;
}

HRESULT PushSource::PushEndOfStream(int pin) { return pins_.at(pin)->DeliverEndOfStream(); }

namespace {

// Looks at the major type alone, so any subtype or format block passes.
HRESULT AcceptVideoOrAudio(const CMediaType* type) {
  return type->majortype == MEDIATYPE_Video || type->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

TestWriter::TestWriter(const std::vector<std::wstring>& pinNames)
    : CBaseRenderer(L"TestWriter", nullptr, GUID_NULL, nullptr) {
  // Sink() casts data_sink_ without a check, so it has to be a RecordingSink.
  data_sink_ = std::make_unique<RecordingSink>();
  for (std::size_t i = 0; i < pinNames.size(); ++i) {
    HRESULT hr = S_OK;
    pins_.push_back(new CInputPin(L"CInputPin", this, &hr, pinNames[i].c_str(), static_cast<int>(i), &filter_lock_,
                                  &receive_lock_, TimeoutParams{}));
  }
}

// Open comes first because it discards the tracks of an earlier run. The tracks are then added
// under a single hold of the sink lock, so the multiplex thread cannot write between two
// additions. Pins that yield no track format are skipped.
HRESULT TestWriter::PrepareRendering() {
  if (!data_sink_->Open(nullptr)) {
    rendering_failed_ = true;
    return E_FAIL;
  }
  data_sink_->Lock();
  for (int i = 0; i < GetPinCount(); ++i) {
    TrackFormat format;
    if (GetPinTrackFormat(&format, i)) data_sink_->AddTrack(format, format.kind, nullptr);
  }
  data_sink_->Unlock();
  return S_OK;
}

HRESULT TestWriter::StartRendering() {
  ++start_count;
  return S_OK;
}

HRESULT TestWriter::CheckMediaType(const CMediaType* type, int) { return AcceptVideoOrAudio(type); }

// With no types offered at any position, the connection's type has to come from the output pin.
HRESULT TestWriter::GetMediaType(int, CMediaType*, int) { return VFW_S_NO_MORE_ITEMS; }

TestAdvWriter::TestAdvWriter(int videoPins, int audioPins)
    : CAdvRenderer(L"TestAdvWriter", nullptr, GUID_NULL, nullptr, videoPins, audioPins) {
  data_sink_ = std::make_unique<RecordingSink>();
  audio_sink_ = std::make_unique<RecordingSink>();
}

HRESULT TestAdvWriter::GetLiveMode(BOOL* live) {
  if (live) *live = live_mode_;
  return S_OK;
}

HRESULT TestAdvWriter::GetAudioDelay(LONG* milliseconds) {
  // The cast drops any fraction: a delay of 12.9 ms is reported as 12.
  if (milliseconds) *milliseconds = static_cast<LONG>(audio_delay_);
  return S_OK;
}

HRESULT TestAdvWriter::CheckMediaType(const CMediaType* type, int) { return AcceptVideoOrAudio(type); }

HRESULT TestAdvWriter::GetMediaType(int, CMediaType*, int) { return VFW_S_NO_MORE_ITEMS; }

bool TestAdvWriter::OpenAudioSink(CPureSink*, int bitsPerSample, int sampleRate, int videoTracks, int channels) {
  // Recorded before the sink is opened, so a test can read the arguments even when opening fails.
  audio_sink_opening = {bitsPerSample, sampleRate, videoTracks, channels};
  return audio_sink_->Open(nullptr);
}

void GraphFixture::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK)
      << "the graph manager is built into libdshow: test_writer links dshow and dshowfilters";
  ASSERT_EQ(graph.QueryInterface(&control), S_OK);
  ASSERT_EQ(graph.QueryInterface(&events), S_OK);
}

// GoogleTest calls this even after a fatal failure in SetUp, hence the check of control. The
// pointers are released by hand because their destructors would run only after CoUninitialize.
void GraphFixture::TearDown() {
  if (control) control->Stop();
  events.Release();
  control.Release();
  graph.Release();
  CoUninitialize();
}

void GraphFixture::AddFilter(IBaseFilter* filter, const wchar_t* name) {
  ASSERT_TRUE(SUCCEEDED(graph->AddFilter(filter, name)));
}

// ConnectDirect adds no filters in between, and the null type leaves the choice to the pins. A
// failed assertion ends only this helper, not the calling test.
void GraphFixture::Connect(IPin* output, IPin* input) { ASSERT_EQ(graph->ConnectDirect(output, input, nullptr), S_OK); }

// Skipped events are consumed, so a later call cannot find them. Each poll lasts up to 50 ms, so
// the wait can overrun the deadline by about that much; a time of 0 returns false without polling.
bool GraphFixture::WaitForEvent(LONG code, LONG milliseconds, LONG_PTR* param1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    LONG received = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    if (events->GetEvent(&received, &first, &second, 50) != S_OK) continue;
    // Frees whatever the parameters refer to, so param1 is good only for plain values such as an
    // HRESULT, not for strings or pointers.
    events->FreeEventParams(received, first, second);
    if (received != code) continue;
    if (param1) *param1 = first;
    return true;
  }
  return false;
}

}  // namespace BS
