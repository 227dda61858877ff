// CRenderer: construction, interfaces, media types, the destination, the
// writer mode, the log properties and the status callback.
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "com/taskmem.h"
#include "common/debuglog.h"
#include "common/log_mask.h"
#include "core/plugins/rtmppush/filter/rtmp_media_types.h"
#include "strmbase/page_support.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace {

constexpr const wchar_t* kObjectName = L"RUdudAzidArazuv";
constexpr LONG kPinStopTimeoutMs = 5000;
// Used in CreatePins, where the block time-out is in force for both pins.
constexpr LONG kPinBlockTimeoutMs = 1000;
constexpr LONG kMaxLogLevel = 9;
// Applies when the host has set no level, or one outside 0 to kMaxLogLevel.
constexpr LONG kDefaultLogLevel = 1;

unsigned ThreadIdForLog() { return static_cast<unsigned>(GetCurrentThreadId()); }

}  // namespace

// Turns a failed allocation into E_OUTOFMEMORY and a null object, so it does not leave as an
// exception. Other errors travel in `result` while the object is still returned, so a caller has
// to look at both.
CUnknown* CRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CRenderer(outer, result);
  } catch (const std::bad_alloc&) {
    if (result) *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

CRenderer::CRenderer(IUnknown* outer, HRESULT* result)
    : BS::CBaseRenderer(kObjectName, outer, CLSID_RTMPRenderer, result), settings_(LoadRendererSettings()) {
  // Sink() only casts data_sink_, so the sink must exist before the last line of this constructor
  // uses it. events_ is a member and already constructed when the body runs, so its address can be
  // handed over.
  data_sink_ = std::make_unique<CRTMPSink>();
  CreatePins(result);
  Sink()->SetEventObserver(&events_);
}

void CRenderer::CreatePins(HRESULT* result) {
  // With the room reserved, push_back has nothing left to allocate, so a pin that was just created
  // cannot be lost between its construction and its place in the list.
  pins_.reserve(2);
  BS::TimeoutParams timeouts;
  // The stop time-out is in force only if the registry asks for it; its length is filled in either
  // way.
  timeouts.stop_enabled = StopIfTimeoutFromRegistry() ? 1 : 0;
  timeouts.stop_timeout_ms = kPinStopTimeoutMs;
  timeouts.block_enabled = 1;
  timeouts.block_timeout_ms = kPinBlockTimeoutMs;
  const wchar_t* const names[] = {L"Video", L"Audio"};
  // The index is the pin's identity: 0 is Video and 1 is Audio. Both pins get the filter's own two
  // locks, not locks of their own.
  for (int index = 0; index < 2; ++index) {
    pins_.push_back(
        new BS::CInputPin(kObjectName, this, result, names[index], index, &filter_lock_, &receive_lock_, timeouts));
  }
}

CRenderer::~CRenderer() {
  orvaDbgLog(TRACE, 3, L"CRenderer::~CRenderer:+ tid: 0x%x", ThreadIdForLog());
  // The pins are held as raw pointers and freed here, while the filter and the locks they were
  // given still exist. The list is cleared afterwards so that the base class, whose destructor
  // runs later, finds no dangling pointers.
  for (std::size_t index = 0; index < pins_.size(); ++index) {
    orvaDbgLog(TRACE, 3, L"CRenderer::~CRenderer: tid: 0x%x - Cleanup pin %d", ThreadIdForLog(),
               static_cast<int>(index));
    delete pins_[index];
  }
  pins_.clear();
  orvaDbgLog(TRACE, 3, L"CRenderer::~CRenderer: tid: 0x%x - Cleanup sink", ThreadIdForLog());
  // The sink's threads may still raise events while it shuts down; the
  // forwarder is a member and outlives it.
  data_sink_.reset();
  orvaDbgLog(TRACE, 3, L"CRenderer::~CRenderer:- tid: 0x%x", ThreadIdForLog());
}

// Each cast picks the part of the object that carries that interface's function table, so `this`
// cannot be passed on without it. An interface added to the class must be added here too, or a
// host cannot obtain it; whatever is not listed goes to the base class.
HRESULT CRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (iid == IID_ISinkMode) return GetInterface(static_cast<ISinkMode*>(this), object);
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (iid == IID_IRTMPOptions) return GetInterface(static_cast<IRTMPOptions*>(this), object);
  if (iid == IID_ITimecode) return GetInterface(static_cast<ITimecode*>(this), object);
  if (iid == IID_IRTMPStatusNotify) return GetInterface(static_cast<IRTMPStatusNotify*>(this), object);
  if (iid == IID_IRTMPMetadataSink) return GetInterface(static_cast<IRTMPMetadataSink*>(this), object);
  if (iid == IID_IRTMPCommandSink) return GetInterface(static_cast<IRTMPCommandSink*>(this), object);
  if (iid == IID_ICodecAPI) return GetInterface(static_cast<ICodecAPI*>(this), object);
  return BS::CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

HRESULT CRenderer::CheckMediaType(const CMediaType* type, int pinIndex) { return CheckRtmpInputType(type, pinIndex); }

HRESULT CRenderer::GetMediaType(int position, CMediaType* type, int pinIndex) {
  return GetRtmpInputType(position, type, pinIndex);
}

void CRenderer::OnReceived() {
  RTMPWriterStatistics latest{};
  // Read into a local copy first, so that stats_lock_ is not held while the sink takes its own
  // locks. The stored figures are therefore as old as the last sample received.
  Sink()->GetStatistics(&latest);
  std::lock_guard lock(stats_lock_);
  statistics_ = latest;
}

HRESULT CRenderer::EventForwarder::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  // The qualified name calls the base filter's version directly, without virtual dispatch.
  return filter_->CBaseFilter::NotifyEvent(static_cast<LONG>(code), param1, param2);
}

// ICodecProp

HRESULT CRenderer::SetProp(REFGUID property, void* value) {
  if (!value) return E_POINTER;
  // `value` points to the handle here. It is only remembered; logging changes when the lock
  // property arrives.
  if (property == CODECPROP_LOG_HANDLE) {
    log_handle_ = *static_cast<HANDLE*>(value);
    return S_OK;
  }
  if (property == CODECPROP_LOG_LEVEL) {
    const LONG level = *static_cast<const LONG*>(value);
    // An out-of-range level counts as unset: 12 is stored as -1, and the lock property then uses
    // level 1.
    log_level_ = level >= 0 && level <= kMaxLogLevel ? level : -1;
    return S_OK;
  }
  // This property applies the handle and level stored so far, so a host sends it last; a later
  // handle or level has no effect until the lock is sent again. Here `value` is the lock itself,
  // not a pointer to a variable holding it.
  if (property == CODECPROP_LOG_LOCK) {
    const DWORD level = static_cast<DWORD>(log_level_ < 0 ? kDefaultLogLevel : log_level_);
    orvaDbgSetLogHandle(log_handle_, level, static_cast<COwnedLock*>(value));
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT CRenderer::GetProp(REFGUID, void*) { return E_FAIL; }

// IFileSinkFilter

HRESULT CRenderer::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_FAIL;
  if (!std::wcschr(fileName, L':') && !std::wcschr(fileName, L'.')) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  settings_.url = winbase::ToNarrow(fileName);
  // A publishing URL can carry credentials, so the log gets the masked form.
  orvaDbgLogA(TRACE, 1, "SetFileName/OutputUrl %s", MaskDestination(settings_.url).c_str());
  return S_OK;
}

HRESULT CRenderer::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) {
  if (!fileName) return S_OK;
  const std::wstring url = winbase::ToWide(settings_.url);
  const std::size_t bytes = (url.size() + 1) * sizeof(wchar_t);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  std::memcpy(*fileName, url.c_str(), bytes);
  return S_OK;
}

// ISinkMode

HRESULT CRenderer::SetLiveMode(BOOL live) {
  live_mode_ = live != FALSE;
  return S_OK;
}

HRESULT CRenderer::SetAudioDelay(LONG milliseconds) {
  orvaDbgLog(TRACE, 1, L"SetAudioDelay %d", milliseconds);
  audio_delay_ = static_cast<double>(milliseconds);
  return S_OK;
}

HRESULT CRenderer::GetLiveMode(BOOL* live) {
  if (live) *live = live_mode_ ? TRUE : FALSE;
  return S_OK;
}

HRESULT CRenderer::GetAudioDelay(LONG* milliseconds) {
  // A double holds each LONG exactly, so a delay set through SetAudioDelay comes back unchanged.
  if (milliseconds) *milliseconds = static_cast<LONG>(audio_delay_.load());
  return S_OK;
}

// ISpecifyPropertyPages

HRESULT CRenderer::GetPages(CAUUID* pages) { return GetSinglePropertyPage(CLSID_RTMPRendererPropertyPage, pages); }

// IRTMPStatusNotify

HRESULT CRenderer::SetStatusNotifyHandler(DWORD value1, DWORD value2, RTMPStatusNotifyHandler handler) {
  // Null does not mean "remove" here; ClearStatusNotifyHandler does that.
  if (!handler) {
    orvaDbgLog(ERROR, 0, L"CRenderer::SetStatusNotifyHandler: Error invalid argument - Handler function NULL");
    return E_INVALIDARG;
  }
  if (!Sink()) {
    orvaDbgLog(ERROR, 0, L"CRenderer::SetStatusNotifyHandler: Error invalid RTMPSink - NULL");
    return E_FAIL;
  }
  return Sink()->SetStatusNotifyHandler(value1, value2, handler);
}

HRESULT CRenderer::ClearStatusNotifyHandler() {
  if (!Sink()) {
    orvaDbgLog(ERROR, 0, L"CRenderer::ClearStatusNotifyHandler: Error invalid RTMPSink - NULL");
    return E_FAIL;
  }
  return Sink()->ClearStatusNotifyHandler();
}
