/*
 * Supplies PCM audio to test graphs, either as timed blocks cut from memory or from a capture
 * filter, and runs a graph until a predicate holds. ToneDevice takes the filter that
 * BindToneDevice finds by friendly name, then puts PcmType's format and a buffer size on its free
 * output pin. Lengths are counted in sample frames, each channels * 2 bytes.
 */
#include "audio_graph.h"

#include "com/cocreate.h"
#include "com/moniker.h"
#include "com/property_bag.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "support/wait_until.h"

namespace audiotest {

CMediaType PcmType(int rate, int channels) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = static_cast<DWORD>(rate);
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = static_cast<WORD>(channels * 2);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  type.SetSampleSize(wave.nBlockAlign);
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
  return type;
}

std::vector<videotest::Frame> PcmBlocks(const std::vector<int16_t>& pcm, int rate, int channels, int blockFrames) {
  std::vector<videotest::Frame> blocks;
  // Whole frames only: samples left over after the last complete set of channels are dropped.
  const size_t frames = pcm.size() / channels;
  for (size_t first = 0; first < frames; first += blockFrames) {
    const size_t count = std::min<size_t>(blockFrames, frames - first);
    videotest::Frame block;
    const auto* bytes = reinterpret_cast<const BYTE*>(pcm.data() + first * channels);
    block.bytes.assign(bytes, bytes + count * channels * 2);
    // Times come from the frame position, not from summed durations, so rounding never builds up
    // and each stop equals the next start. At 44100 Hz with 1024-frame blocks, the second block
    // stops at 464399, where two truncated durations of 232199 would give 464398.
    block.start = static_cast<REFERENCE_TIME>(first) * 10000000 / rate;
    block.stop = static_cast<REFERENCE_TIME>(first + count) * 10000000 / rate;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

namespace {

CComPtr<IBaseFilter> BindToneDevice() {
  CComPtr<ICreateDevEnum> devices;
  CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                   reinterpret_cast<void**>(&devices));
  CComPtr<IEnumMoniker> monikers;
  // An empty category returns S_FALSE with no enumerator, which SUCCEEDED would let through.
  if (!devices || devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &monikers, 0) != S_OK) return nullptr;
  CComPtr<IBaseFilter> filter;
  for (IMoniker* moniker = nullptr; !filter && monikers->Next(1, &moniker, nullptr) == S_OK;) {
    CComPtr<IMoniker> held;
    // Attach takes over the reference Next returned, so each moniker is released at the end of its
    // pass.
    held.Attach(moniker);
    CComPtr<IPropertyBag> bag;
    CComVariant name;
    if (SUCCEEDED(held->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) &&
        SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
        std::wstring(name.bstrVal) == L"Test Tone") {
      held->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    }
  }
  return filter;
}

}  // namespace

CComPtr<IBaseFilter> ToneDevice(int rate, int channels, int blockFrames) {
  CComPtr<IBaseFilter> filter = BindToneDevice();
  CComPtr<IPin> capture = filter ? videotest::FreePin(filter, PINDIR_OUTPUT) : nullptr;
  CComPtr<IAMStreamConfig> config;
  CComPtr<IAMBufferNegotiation> buffers;
  if (!capture || FAILED(capture->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config))) ||
      FAILED(capture->QueryInterface(IID_IAMBufferNegotiation, reinterpret_cast<void**>(&buffers)))) {
    return nullptr;
  }
  CMediaType format = PcmType(rate, channels);
  ALLOCATOR_PROPERTIES blocks{};
  // A value of -1 leaves that property to the pin; only the buffer size is requested, such as 1920
  // bytes for 480 stereo frames.
  blocks.cBuffers = -1;
  blocks.cbBuffer = blockFrames * channels * 2;
  blocks.cbAlign = -1;
  blocks.cbPrefix = -1;
  if (FAILED(config->SetFormat(&format)) || FAILED(buffers->SuggestAllocatorProperties(&blocks))) return nullptr;
  return filter;
}

HRESULT RunUntil(videotest::VideoGraph* graph, const std::function<bool()>& done) {
  CComPtr<IMediaControl> control;
  graph->Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  HRESULT hr = control->Run();
  // E_ABORT marks a wait that ended without `done` holding, while a failed Run keeps its own code
  // and skips the wait.
  if (SUCCEEDED(hr)) hr = orvatest::WaitUntil(done) ? S_OK : E_ABORT;
  control->Stop();
  return hr;
}

}  // namespace audiotest
