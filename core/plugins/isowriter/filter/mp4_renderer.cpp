// CMP4Renderer: construction, interfaces, media types and the sinks.
#include "core/plugins/isowriter/filter/mp4_renderer.h"

#include <algorithm>
#include <new>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "core/plugins/isowriter/filter/mp4_media_types.h"
#include "core/plugins/isowriter/sink/audio_mixer.h"
#include "core/plugins/isowriter/sink/mp4_sink.h"
#include "strmbase/page_support.h"
#include "writer/interfaces.h"

namespace {

// The AMF0 timecode samples are at least this far apart.
constexpr LONG kMinAmf0IntervalMs = 500;

}  // namespace

// The constructor allocates the sinks as well, so running out of memory there also ends here as
// E_OUTOFMEMORY, and no bad_alloc reaches the COM caller.
CUnknown* CMP4Renderer::Create(const MP4WriterClass& kind, IUnknown* outer, HRESULT* result) {
  try {
    return new CMP4Renderer(kind, outer, result);
  } catch (const std::bad_alloc&) {
    if (result) *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

// The filter keeps a reference to kind, not a copy, so the object must outlive it. The order
// matters: SetDefaults comes before anything that sets a mode, and the registry's time-outs are
// read over the filter defaults before ApplyTimeouts passes them on.
CMP4Renderer::CMP4Renderer(const MP4WriterClass& kind, IUnknown* outer, HRESULT* result)
    : BS::CAdvRenderer(kind.objectName, outer, *kind.clsid, result, kind.videoPins, kind.audioPins), kind_(kind) {
  kMP4SinkSettings.SetDefaults(&settings_);
  settings_.muxMode = kind.initialMuxType;
  auto sink = std::make_unique<CMP4Sink>();
  // The callback holds a bare this pointer, which is why the destructor drops the sink while the
  // filter is still whole.
  sink->SetStatusNotifier(
      [this](LONG code, LONG_PTR param1, LONG_PTR param2) { return NotifyEvent(code, param1, param2); });
  data_sink_ = std::move(sink);
  audio_sink_ = std::make_unique<CAudioMixer>();
  split_audio_allowed_ = false;
  // The broadcast writer skips the registry and keeps initialMuxType from its class entry.
  if (!kind.broadcast) LoadInitialMuxType();
  kMP4FilterSettings.SetDefaults(&filter_settings_);
  kMP4FilterSettings.LoadRegistry(kind.timeoutKey, &filter_settings_);
  ApplyTimeouts();
}

// The pins go before the sinks: their watchdogs call into them, and the
// sink's status reaches this filter.
CMP4Renderer::~CMP4Renderer() {
  for (BS::CInputPin* pin : pins_) delete pin;
  pins_.clear();
  data_sink_.reset();
  audio_sink_.reset();
}

// A missing registry value reads as 0, and one that SetMuxType refuses is replaced by 0.
void CMP4Renderer::LoadInitialMuxType() {
  const int muxType = getRegistryKey(kMP4MuxTypeRegistryKey, L"MuxType", 0);
  if (SetMuxType(muxType) != S_OK) SetMuxType(0);
  // SetMuxType has just marked the settings as changed, but a start value is not a change by the
  // host, so IsDirty must answer S_FALSE for a new filter.
  dirty_ = false;
  orvaDbgLog(TRACE, 1, L"mp4 mux type %d", settings_.muxMode);
}

// A time-out of 0 or less switches its watchdog off, on every pin at once.
void CMP4Renderer::ApplyTimeouts() {
  BS::TimeoutParams params;
  {
    // The lock covers only the clamping and the copying into params; SetTimeoutParams runs after
    // it is released, so the framework is not entered with settings_lock_ held.
    std::lock_guard lock(settings_lock_);
    // Negative values are stored back as 0: a stop time-out of -5 becomes 0 with stop_enabled 0,
    // while 3000 stays and gives stop_enabled 1.
    filter_settings_.stopTimeoutMs = std::max<LONG>(filter_settings_.stopTimeoutMs, 0);
    filter_settings_.blockTimeoutMs = std::max<LONG>(filter_settings_.blockTimeoutMs, 0);
    params.stop_enabled = filter_settings_.stopTimeoutMs > 0 ? 1 : 0;
    params.stop_timeout_ms = filter_settings_.stopTimeoutMs;
    params.block_enabled = filter_settings_.blockTimeoutMs > 0 ? 1 : 0;
    params.block_timeout_ms = filter_settings_.blockTimeoutMs;
  }
  SetTimeoutParams(params);
}

// The cast holds because the constructor puts a CMP4Sink into data_sink_; a different sink type
// there would break it.
CMP4Sink& CMP4Renderer::Sink() const { return static_cast<CMP4Sink&>(*data_sink_); }

// The class has several COM bases, each with its own vtable, so every interface needs the cast to
// its own base before GetInterface adds the reference. An interface added to the class must be
// listed here too, or hosts cannot get it; the rest is left to the framework.
HRESULT CMP4Renderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IMP4Mux) return ::GetInterface(static_cast<IMP4Mux*>(this), object);
  if (iid == IID_IMP4MuxInternal) return ::GetInterface(static_cast<IMP4MuxInternal*>(this), object);
  if (iid == IID_IFileSinkFilter) return ::GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (iid == IID_ISpecifyPropertyPages) return ::GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (iid == IID_ICodecAPI) return ::GetInterface(static_cast<ICodecAPI*>(this), object);
  if (iid == IID_IPersistStream) return ::GetInterface(static_cast<IPersistStream*>(this), object);
  if (iid == IID_IOrvaStartTimecode) return ::GetInterface(static_cast<IOrvaStartTimecode*>(this), object);
  return BS::CAdvRenderer::NonDelegatingQueryInterface(iid, object);
}

HRESULT CMP4Renderer::CheckMediaType(const CMediaType* type, int pinIndex) {
  // Video pins are numbered before audio pins: with one video pin, index 0 is video and index 1
  // the first audio pin.
  return CheckMP4InputType(type, pinIndex < kind_.videoPins, kind_.broadcast);
}

HRESULT CMP4Renderer::GetMediaType(int position, CMediaType* type, int pinIndex) {
  return GetMP4InputType(position, type, pinIndex < kind_.videoPins);
}

// The sink gets a snapshot taken under the lock and is opened after the lock is released, so
// setters on other threads neither wait for the opening nor alter the values in use.
int CMP4Renderer::OpenSink() {
  MP4SinkSettings copy;
  {
    std::lock_guard lock(settings_lock_);
    copy = settings_;
  }
  // Like the next line, this adjusts the copy only. A host's interval of 100 stays 100 in
  // settings_ while the sink gets 500; 800 is passed on as it is.
  if (kind_.broadcast) copy.amf0TimecodeTrack = 0;
  copy.amf0TimecodeInterval = std::max(copy.amf0TimecodeInterval, kMinAmf0IntervalMs);
  return data_sink_->Open(&copy) ? 1 : 0;
}

bool CMP4Renderer::OpenAudioSink(BS::CPureSink* mainSink, int bitsPerSample, int sampleRate, int videoTracks,
                                 int channels) {
  // The fields are filled by position, with channels ahead of the sample rate, unlike this
  // method's own parameter order.
  AudioMixerOpenParams params{mainSink, videoTracks, bitsPerSample, channels, sampleRate};
  return audio_sink_->Open(&params);
}

BS::CBaseTrackData* CMP4Renderer::CreateAudioTrackData() { return new AudioTrackData; }

HRESULT CMP4Renderer::GetLiveMode(BOOL* live) {
  if (live) *live = IsLiveMode() ? TRUE : FALSE;
  return S_OK;
}

HRESULT CMP4Renderer::GetAudioDelay(LONG* milliseconds) {
  if (milliseconds) *milliseconds = static_cast<LONG>(audio_delay_.load());
  return S_OK;
}

// The handle has to be set before the lock, since the second property starts the logging with the
// handle stored by then, INVALID_HANDLE_VALUE at first. For the handle, value points to a HANDLE;
// for the lock, value is the lock pointer itself. A null value or another property is ignored with
// S_OK.
HRESULT CMP4Renderer::SetProp(REFGUID property, void* value) {
  if (property == CODECPROP_LOG_HANDLE && value) log_handle_ = *static_cast<HANDLE*>(value);
  if (property == CODECPROP_LOG_LOCK && value) orvaDbgSetLogHandle(log_handle_, 1, static_cast<COwnedLock*>(value));
  return S_OK;
}

HRESULT CMP4Renderer::GetPages(CAUUID* pages) { return GetSinglePropertyPage(CLSID_MP4MuxerPropertyPage, pages); }
