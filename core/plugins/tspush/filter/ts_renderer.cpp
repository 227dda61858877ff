// CRenderer: construction, interfaces, media types, the sink and the start of rendering.
#include "core/plugins/tspush/filter/ts_renderer.h"

#include <new>

#include "common/debuglog.h"
#include "core/plugins/tspush/filter/ts_media_types.h"
#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "core/plugins/tspush/sink/net_es_sink.h"
#include "core/plugins/tspush/sink/net_ts_sink.h"
#include "strmbase/evcode.h"
#include "strmbase/page_support.h"

namespace {

constexpr const wchar_t* kObjectName = L"TsWriterRenderer";
constexpr LONG kPinStopTimeoutMs = 5000;
constexpr LONG kPinBlockTimeoutMs = 1000;

}  // namespace

// Turns an allocation failure into E_OUTOFMEMORY, since an exception must not cross the COM
// boundary. Other exceptions are not caught here.
CUnknown* CRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CRenderer(outer, result);
  } catch (const std::bad_alloc&) {
    if (result) *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

// The settings load in the initializer list because the whole body depends on them: the delay, the
// kind of sink and the pins' timeouts. The sink is made before the pins, the reverse of the order
// in the destructor.
CRenderer::CRenderer(IUnknown* outer, HRESULT* result)
    : BS::CBaseRenderer(kObjectName, outer, CLSID_TSRenderer, result), settings_(LoadTsWriterSettings()) {
  audio_delay_ = static_cast<double>(settings_.audioDelayMs);
  CreateSink(settings_.mode);
  CreatePins(result);
  orvaDbgLogA(TRACE, 1, "CRenderer TS=%d bitr=%d host/port %s:%d interface=%s", settings_.mode, kDefaultVideoBitrate,
              settings_.destination.c_str(), settings_.port, settings_.interfaceAddress.c_str());
}

void CRenderer::CreatePins(HRESULT* result) {
  BS::TimeoutParams timeouts;
  // Only the exact value 1 enables the stop timeout; any other number from the registry turns it
  // off.
  timeouts.stop_enabled = settings_.stopIfTimeout == 1 ? 1 : 0;
  timeouts.stop_timeout_ms = kPinStopTimeoutMs;
  timeouts.block_enabled = 1;
  timeouts.block_timeout_ms = kPinBlockTimeoutMs;
  const wchar_t* const names[] = {L"Video", L"Audio"};
  // The index is the pin number that media type checks and AddPinTrack use, so the names must stay
  // in the order of kTsVideoPin and kTsAudioPin.
  for (int index = 0; index < 2; ++index) {
    pins_.push_back(
        new BS::CInputPin(kObjectName, this, result, names[index], index, &filter_lock_, &receive_lock_, timeouts));
  }
}

// The pins go before the sink: their watchdogs call into the sink.
CRenderer::~CRenderer() {
  // The filter owns its pins through raw pointers, created in CreatePins.
  for (BS::CInputPin* pin : pins_) delete pin;
  pins_.clear();
  data_sink_.reset();
}

// Replaces the current sink, so it may run only while the filter is stopped; SetMode checks that.
// Any mode other than elementary stream yields the transport stream sink.
void CRenderer::CreateSink(LONG mode) {
  // Captures the filter itself, so the sink must not call it after the filter is gone.
  auto handler = [this](HRESULT error) { OnOutputFailed(error); };
  if (mode == kTsModeElementaryStream) {
    auto sink = std::make_unique<CNetESSink>();
    sink->SetOutputFailureHandler(handler);
    data_sink_ = std::move(sink);
  } else {
    auto sink = std::make_unique<CNetTSSink>();
    sink->SetOutputFailureHandler(handler);
    data_sink_ = std::move(sink);
  }
}

// The graph queues the event; the host stops the graph.
void CRenderer::OnOutputFailed(HRESULT error) { NotifyEvent(EC_ERRORABORT, error, 0); }

HRESULT CRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // Each cast selects the base subobject whose vtable matches the interface. The leading :: is
  // needed because the class's own GetInterface, from INetSink, would hide the global helper.
  if (iid == IID_ISpecifyPropertyPages) return ::GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (iid == IID_IFileSinkFilter) return ::GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (iid == IID_INetSink) return ::GetInterface(static_cast<INetSink*>(this), object);
  if (iid == IID_ICodecAPI) return ::GetInterface(static_cast<ICodecAPI*>(this), object);
  if (iid == IID_IOrvaTsMapping) return ::GetInterface(static_cast<IOrvaTsMapping*>(this), object);
  return BS::CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

HRESULT CRenderer::FindPin(LPCWSTR id, IPin** pin) {
  orvaDbgLog(TRACE, 5, L"CRenderer::FindPin");
  if (!pin) return E_POINTER;
  return BS::CBaseRenderer::FindPin(id, pin);
}

HRESULT CRenderer::CheckMediaType(const CMediaType* type, int pinIndex) { return CheckTsInputType(type, pinIndex); }

HRESULT CRenderer::GetMediaType(int position, CMediaType* type, int pinIndex) {
  return GetTsInputType(position, type, pinIndex);
}

HRESULT CRenderer::GetPages(CAUUID* pages) { return GetSinglePropertyPage(CLSID_TSRendererPropertyPage, pages); }

// An unknown mode is refused in any state. A valid one is ignored with S_OK unless the filter is
// stopped, so GetMode tells whether it took effect.
HRESULT CRenderer::SetMode(LONG mode) {
  CAutoLock lock(&filter_lock_);
  if (mode != kTsModeElementaryStream && mode != kTsModeTransportStream) return E_INVALIDARG;
  if (m_State != State_Stopped || mode == settings_.mode) return S_OK;
  orvaDbgLog(TRACE, 1, mode == kTsModeElementaryStream ? L"CRenderer::SetMode Video" : L"CRenderer::SetMode TS");
  // The mode is stored after the sink exists, so the two still agree if creating the sink throws.
  // AddPinTrack relies on that agreement.
  CreateSink(mode);
  settings_.mode = mode;
  return S_OK;
}

// Opens the sink from the current settings and gives it a track for each connected pin. A failure
// at either step ends in RenderingFailed.
HRESULT CRenderer::PrepareRendering() {
  orvaDbgLog(TRACE, 1, L"CRenderer::StartRendering");
  // A sink that is already open keeps its tracks; opening it again would add them twice.
  if (IsSinkOpen()) return S_OK;
  // Declared out here because the open record points into this string, which must live through
  // Open.
  std::string host;
  NetSinkOpenParams params = OpenParamsFrom(settings_, &host);
  if (!data_sink_->Open(&params)) return RenderingFailed();
  // Both tracks are added under one hold of the sink's lock, which is released before
  // RenderingFailed closes the sink. A refused video track means audio is not tried.
  data_sink_->Lock();
  const bool added = AddPinTrack(kTsVideoPin) && AddPinTrack(kTsAudioPin);
  data_sink_->Unlock();
  return added ? S_OK : RenderingFailed();
}

bool CRenderer::AddPinTrack(int pinIndex) {
  BS::CInputPin* pin = PinAt(pinIndex);
  // An unconnected pin counts as success, so the filter can run with video or audio alone.
  if (!pin || !pin->IsConnected()) return true;
  const bool video = pinIndex == kTsVideoPin;
  BS::TrackFormat format;
  TsTrackFormat(&format, pin->ConnectionType());
  // Media types often carry no bitrate. An audio track that reports 0, for example, goes on with
  // 128000.
  if (format.bitrate < 1) format.bitrate = video ? kDefaultVideoBitrate : kDefaultAudioBitrate;
  format.param = video ? kVideoTrackParam : kAudioTrackParam;
  if (video) {
    orvaDbgLog(TRACE, 1, L"VideoConnected: width/height %d/%d  fps %I64f  bps %d", format.video.width,
               format.video.height, format.video.frame_rate, format.bitrate);
  } else {
    orvaDbgLog(TRACE, 1, L"AudioConnected: br %d", format.bitrate);
  }
  // Only the transport stream sink needs PID, continuity and unit state per track; the elementary
  // stream sink gets null.
  BS::CBaseTrackData* data = settings_.mode == kTsModeTransportStream ? new MPEG2TSSpecificData : nullptr;
  if (data_sink_->AddTrack(format, video ? BS::kTrackVideo : BS::kTrackAudio, data)) return true;
  orvaDbgLog(ERROR, 0, L"CRenderer::StartRendering: Error: the sink takes no track of codec %d", format.codec_id);
  return false;
}

HRESULT CRenderer::RenderingFailed() {
  orvaDbgLog(ERROR, 0, L"CRenderer::StartRendering Error");
  rendering_failed_ = true;
  // Also undoes an Open that succeeded before a track was refused, so a later attempt does not
  // find a sink left open with tracks missing.
  data_sink_->Close();
  return E_FAIL;
}
