// SourceBridge: the live capture graph (the capture filters, the component's
// sink and, for the capture card, a resizer and a colour converter), the
// audio capture format, and the capture filter's property pages.
// Threads and locks: see source_bridge.h; nothing here takes m_lock.
#include <cstring>

#include "com/cocreate.h"
#include "common/debuglog.h"
#include "core/plugins/processing/framescale/framescale_interfaces.h"
#include "core/plugins/processing/pixconvert/pixconvert_interfaces.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/source_bridge.h"
#include "strmbase/formats.h"
#include "strmbase/mtype.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

// Builds the source graph that carries live video and audio from the capture filters into the
// component's sink, then links the render graph to that sink and keeps graph and sink as an entry
// under one fixed key. AddCaptureSource drives the work: it puts the filters into a new graph, has
// the sink attached, and connects the video before the audio. The connecting steps rely on the new
// graph and on the stream flags, so both must be set beforehand. The video filter and its capture
// pin outlast the call in members.
constexpr CLSID kCaptureCardClass = com::GuidLiteral("{39F50F4C-99E1-464A-B6F9-D605B4FB5918}");
constexpr CLSID kResizerClass = com::GuidLiteral("{9346E888-1E1B-4F85-8862-B92BAE5BAC0A}");
constexpr CLSID kColourConverterClass = com::GuidLiteral("{E855821E-C055-4C85-B04F-19F65D5D50FD}");
constexpr wchar_t kLiveKey[] = L"CaptureGraph";
constexpr std::size_t kCardRecordSize = 564;
constexpr std::size_t kCardSelectorOffset = 520;
constexpr REFERENCE_TIME kCancelStart = 0x7FFFFFFFFFFFFFFF;

}  // namespace

// Maps the selector at offset 520 of the card's record to a frame size: 8 gives 1280 x 720. A
// value outside the four cases, say 3, is replaced by 4 and the record is written back, so that
// the card's setting matches the 640 x 480 returned.
CardOutputSize CaptureCardOutputSize(IUnknown* card) {
  CComPtr<ICaptureCardSettings> settings;
  if (FAILED(card->QueryInterface(IID_ICaptureCardSettings, reinterpret_cast<void**>(&settings))) || !settings) {
    return {};
  }
  BYTE record[kCardRecordSize] = {};
  settings->ReadSettings(record);
  int32_t selector = 0;
  // Copied bytewise, since a BYTE buffer promises no alignment for a 32-bit read.
  std::memcpy(&selector, record + kCardSelectorOffset, sizeof(selector));
  switch (selector) {
    case 2: return {480, 360};
    case 4: return {640, 480};
    case 8: return {1280, 720};
    case 16: return {1920, 1080};
    default: break;
  }
  selector = 4;
  std::memcpy(record + kCardSelectorOffset, &selector, sizeof(selector));
  settings->WriteSettings(record);
  return {640, 480};
}

namespace {

// COM promises a stable pointer per object for IUnknown alone; other interface pointers of one
// object may differ, so both sides are asked for it before comparing. Neither argument may be
// null.
bool SameObject(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> first, second;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second));
  return first == second;
}

// The HRESULT is dropped; a null result is the sign of failure, and callers must test for it.
CComPtr<IBaseFilter> CreateModuleFilter(REFCLSID clsid) {
  CComPtr<IBaseFilter> filter;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

// The card's resizer (and converter to RGB32) in the live graph; each is null when it cannot be made or added.
void AddCardFilters(IGraphBuilder* graph, CardOutputSize size, CComPtr<IBaseFilter>& resizer,
                    CComPtr<IBaseFilter>& converter) {
  resizer = CreateModuleFilter(kResizerClass);
  if (resizer && FAILED(graph->AddFilter(resizer, L"VideoResizer"))) resizer.Release();
  // A resizer that was released above is null here, so the query yields nothing and the size is
  // not set. The converter below follows the same pattern.
  if (CComQIPtr<IOrvaVideoResize> resize(resizer.p); resize) resize->SetSize(size.width, size.height, 2);
  converter = CreateModuleFilter(kColourConverterClass);
  if (converter && FAILED(graph->AddFilter(converter, L"Color Space Converter"))) converter.Release();
  if (CComQIPtr<IOrvaColorConverter> convert(converter.p); convert) convert->SetOutputSubtype(MEDIASUBTYPE_RGB32);
}

}  // namespace

// Both references are consumed on every path, the failing ones included, so the caller must not
// release them afterwards. The name is used for the log alone; the entry's key is kLiveKey.
HRESULT SourceBridge::AddCaptureSource(IBaseFilter* video, IBaseFilter* audio, const wchar_t* name) {
  CComPtr<IBaseFilter> videoFilter, audioFilter;
  videoFilter.Attach(video);  // the call takes over the caller's references
  audioFilter.Attach(audio);
  orvaDbgLog(TRACE, 3, L"SourceBridge::AddCaptureSource: 0x%x  0x%x  %s",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(video)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(audio)), name ? name : L"");
  const bool useVideo = videoFilter && m_bVideo;
  const bool useAudio = audioFilter && m_bAudio;
  if (!useVideo && !useAudio) {
    orvaDbgLog(TRACE, 0, L"SourceBridge::AddCaptureSource: Error no matching stream found");
    return E_FAIL;
  }
  m_pSourceGraph.Release();
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_pSourceGraph));
  if (FAILED(hr)) return hr;
  if (useVideo) m_pSourceGraph->AddFilter(videoFilter, L"Video Source");
  // A device that delivers both streams through one filter is already in the graph as the video
  // source and must not be added a second time.
  if (useAudio && !(videoFilter && SameObject(audioFilter, videoFilter))) {
    m_pSourceGraph->AddFilter(audioFilter, L"Audio Source");
  }
  CComPtr<IUnknown> sink;
  hr = Controller().AttachSinkToGraph(m_pSourceGraph, &sink);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 0, L"SourceBridge::AddCaptureSource: Failed to insert sink filter");
    return hr;
  }
  CComQIPtr<IBaseFilter> sinkFilter(sink.p);
  if (!sinkFilter) throw BridgeError{E_POINTER};
  CComPtr<ICaptureGraphBuilder2> builder;
  if (SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                 reinterpret_cast<void**>(&builder)))) {
    builder->SetFiltergraph(m_pSourceGraph);
    // A video part that fails leaves the audio unconnected too.
    if (!useVideo || ConnectLiveVideo(builder, videoFilter, sinkFilter))
      ConnectLiveAudio(builder, audioFilter, sinkFilter);
  }
  // From here on the result is that of the link, whatever the stream connections above came to.
  hr = LinkRenderGraph(sinkFilter);
  if (SUCCEEDED(hr)) {
    // A second call leaves the existing entry with the graph and sink it already has.
    if (m_entries.count(kLiveKey)) {
      orvaDbgLog(TRACE, 0, L"SourceBridge::AddCaptureSource: Graph for Capture Source already exists!");
    } else {
      InsertEntry(kLiveKey)->Attach(m_pSourceGraph, sinkFilter);
    }
  }
  if (useVideo && videoFilter != m_pVideoCaptureFilter) m_pVideoCaptureFilter = videoFilter;
  return hr;
}

bool SourceBridge::ConnectLiveVideo(ICaptureGraphBuilder2* builder, IBaseFilter* video, IBaseFilter* sink) {
  CComPtr<IAMStreamConfig> config;
  if (FAILED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, video, IID_IAMStreamConfig,
                                    reinterpret_cast<void**>(&config)))) {
    return false;
  }
  bool card = false;
  CardOutputSize size;
  if (config) {
    // The stream's property pages come before any connection, because a format choice has to be
    // settled before the pins agree on a media type.
    if (!m_bRenderGraphSet) CGraphBuilder::ShowPropertyPages(config, nullptr);
    CLSID clsid = GUID_NULL;
    video->GetClassID(&clsid);
    card = clsid == kCaptureCardClass;
    if (card) size = CaptureCardOutputSize(video);
  }
  CComPtr<IBaseFilter> resizer, converter;
  if (card) AddCardFilters(m_pSourceGraph, size, resizer, converter);
  HRESULT connected = E_FAIL;
  // With both helpers the chain is capture, resizer, converter, sink, made in two calls because
  // RenderStream takes one intermediate filter. With the resizer alone it is the intermediate
  // filter itself; without a resizer the capture pin goes straight to the sink, even if a
  // converter was made.
  if (resizer && converter) {
    connected = builder->RenderStream(nullptr, &MEDIATYPE_Video, video, resizer, converter);
    if (SUCCEEDED(connected)) connected = builder->RenderStream(nullptr, &MEDIATYPE_Video, converter, nullptr, sink);
  } else if (resizer) {
    connected = builder->RenderStream(nullptr, &MEDIATYPE_Video, video, resizer, sink);
  } else {
    connected = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, video, nullptr, sink);
  }
  if (FAILED(connected)) return false;
  m_pVideoCapturePin.Release();
  // FALSE lets the search return a pin that is already connected, as this one is by now; TRUE
  // would pass over it.
  builder->FindPin(video, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, FALSE, 0, &m_pVideoCapturePin);
  if (CComQIPtr<IAMStreamControl> control(m_pVideoCapturePin.p); control) control->StartAt(&kCancelStart, 0);
  return true;
}

void SourceBridge::ConnectLiveAudio(ICaptureGraphBuilder2* builder, IBaseFilter* audio, IBaseFilter* sink) {
  if (!m_bAudio || !audio) return;
  CComPtr<IPin> pin;
  builder->FindPin(audio, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, FALSE, 0, &pin);
  // The format and buffer size have to be proposed before RenderStream connects the pin. A pin
  // that is missing or refuses them does not stop the connection attempt.
  if (pin) ConfigureAudioCapturePin(pin);
  builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audio, nullptr, sink);
}

// Asks the pin for 48 kHz in its present sample layout and for buffers of about 50 ms. The result
// is that of the buffer proposal; a refused format does not show in it.
HRESULT SourceBridge::ConfigureAudioCapturePin(IPin* pin) {
  CComQIPtr<IAMStreamConfig> config(pin);
  CComQIPtr<IAMBufferNegotiation> negotiation(pin);
  if (!config || !negotiation) return E_NOINTERFACE;
  AM_MEDIA_TYPE* type = nullptr;
  HRESULT hr = config->GetFormat(&type);
  if (FAILED(hr)) return hr;
  if (!type) return E_FAIL;
  LONG bufferSize = 0;
  if (type->pbFormat && type->cbFormat >= sizeof(WAVEFORMATEX)) {
    AM_MEDIA_TYPE copy;
    CopyMediaType(&copy, type);
    auto* format = reinterpret_cast<WAVEFORMATEX*>(copy.pbFormat);
    // For 44.1 kHz 16-bit stereo this is 176400 * 50 / 1000 = 8820 bytes, while the rate written
    // below becomes 4 * 48000 = 192000 bytes a second. The size must be taken before the fields
    // are overwritten.
    bufferSize = static_cast<LONG>(format->nAvgBytesPerSec * 50u / 1000u);  // 50 ms of the format as read
    format->nSamplesPerSec = 48000;
    format->nAvgBytesPerSec = format->nBlockAlign * 48000u;
    config->SetFormat(&copy);
    FreeMediaType(copy);
  }
  // GetFormat allocated the structure as well as its format block, so both are freed here; the
  // copy lives on the stack and gave up just its contents.
  DeleteMediaType(type);
  if (bufferSize <= 0) return E_FAIL;
  // In the proposal -1 means no preference, so the buffer size is the one value asked for.
  ALLOCATOR_PROPERTIES properties{-1, bufferSize, -1, -1};
  return negotiation->SuggestAllocatorProperties(&properties);
}

// Having no video capture filter, as with a file source, counts as success and shows nothing.
HRESULT SourceBridge::ShowPropertyPage() {
  return m_pVideoCaptureFilter ? CGraphBuilder::ShowPropertyPages(m_pVideoCaptureFilter, nullptr) : S_OK;
}

}  // namespace engine
