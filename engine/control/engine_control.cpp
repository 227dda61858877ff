// The engine control's object: creation, interfaces, property bag, host
// events and the close sequence. See engine_control.h for its threads.
#include "engine/control/engine_control.h"

#include <array>

#include "com/variant.h"
#include "common/debuglog.h"
#include "common/event_callback.h"
#include "winbase/format.h"

namespace engine {
namespace {

// The control's extent before a host sets one: 194 x 139 dialog units in HIMETRIC
// (a dialog unit of the 8-point dialog font is 1.5 x 1.625 pixels at 96 dpi).
constexpr SIZE kDefaultExtent{7700, 5976};
// The control window's private messages: events queued by other threads are waiting.
constexpr UINT kPendingEventsMessage = WM_USER + 105;
constexpr int kRemoteStartState = 0;
constexpr int kRemoteStopState = 1;

// The VARIANTs of `arguments` as the connection point takes them (the copies share the texts).
template <std::size_t N>
std::array<VARIANT, N> Shallow(const CComVariant (&arguments)[N]) {
  // The copies are plain VARIANTs without a destructor, so each text is freed once, by the
  // CComVariant it came from. The originals must therefore outlive the Fire call that uses the
  // copies.
  std::array<VARIANT, N> copies;
  for (std::size_t i = 0; i < N; ++i) copies[i] = arguments[i];
  return copies;
}

// Feeds the log lines; 0 can also mean that the enumeration failed.
int ConnectionCount(IConnectionPoint& point) {
  CComPtr<IEnumConnections> connections;
  if (FAILED(point.EnumConnections(&connections))) return 0;
  int count = 0;
  // Next returns each sink with a reference added, which has to be released here or the sink would
  // leak.
  for (CONNECTDATA data{}; connections->Next(1, &data, nullptr) == S_OK; ++count) data.pUnk->Release();
  return count;
}

}  // namespace

CUnknown* CTestDLG2::CreateInstance(IUnknown* outer, HRESULT* hr) {
  // Aggregation is refused. *hr is written in this case alone; on success it keeps the caller's
  // value.
  if (outer) {
    *hr = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  return new CTestDLG2(outer);
}

// The window is built with *engine_, and members are initialised in the order the class declares
// them, so engine_ has to stay declared ahead of window_.
CTestDLG2::CTestDLG2(IUnknown* outer)
    : CUnknown(L"RTMPActiveX", outer),
      com::ConnectionPointContainer({&events_}),
      engine_(CGraphBuilder::Create()),
      extent_(kDefaultExtent),
      window_(std::make_unique<ControlWindow>(*engine_, *this)) {}

// The window goes last, because StopBroadcast inside CloseEncoder still asks for the control
// window's handle.
CTestDLG2::~CTestDLG2() {
  InPlaceDeactivate();
  fetcher_.Stop();
  CloseEncoder();
  window_.reset();
}

// Each cast picks the base whose method table the caller expects. IDispatch, IOleWindow and
// IPersist are answered by the interface derived from them; unlisted ids go to CUnknown.
HRESULT CTestDLG2::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IRTMPActiveXCommands || iid == IID_IDispatch) {
    return GetInterface(static_cast<IRTMPActiveXCommands*>(this), object);
  }
  if (iid == IID_IConnectionPointContainer) return GetInterface(static_cast<IConnectionPointContainer*>(this), object);
  if (iid == IID_ISupportErrorInfo) return GetInterface(static_cast<ISupportErrorInfo*>(this), object);
  if (iid == IID_IOleObject) return GetInterface(static_cast<IOleObject*>(this), object);
  if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow) {
    return GetInterface(static_cast<IOleInPlaceObject*>(this), object);
  }
  if (iid == IID_IPersistPropertyBag || iid == IID_IPersist) {
    return GetInterface(static_cast<IPersistPropertyBag*>(this), object);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CTestDLG2::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IRTMPActiveXCommands ? S_OK : S_FALSE; }

HRESULT CTestDLG2::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_RTMPActiveX;
  return S_OK;
}

HRESULT CTestDLG2::Load(IPropertyBag* bag, IErrorLog* errorLog) {
  if (!bag) return E_POINTER;
  // Reset first, so a bag without the property, or with a value that does not convert to text,
  // gives a control with a window.
  windowless_ = false;
  CComVariant windowless;
  if (SUCCEEDED(bag->Read(L"windowless", &windowless, errorLog)) &&
      SUCCEEDED(VariantChangeType(&windowless, &windowless, 0, VT_BSTR))) {
    // The match is exact: "true", "TRUE" and "1" count, while "True" does not.
    const std::wstring_view text(windowless.bstrVal ? windowless.bstrVal : L"");
    windowless_ = text == L"true" || text == L"TRUE" || text == L"1";
  }
  // The extent: both values, or the extent stays as it was.
  CComVariant cx(ULONG{0}), cy(ULONG{0});
  // cx and cy start out as unsigned longs, the type Save writes, so the bag is asked for that type
  // and ulVal is the member to read.
  if (SUCCEEDED(bag->Read(L"_cx", &cx, errorLog)) && SUCCEEDED(bag->Read(L"_cy", &cy, errorLog))) {
    extent_ = {static_cast<LONG>(cx.ulVal), static_cast<LONG>(cy.ulVal)};
  }
  return S_OK;
}

HRESULT CTestDLG2::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  CComVariant cx, cy;
  cx.vt = cy.vt = VT_UI4;
  cx.ulVal = static_cast<ULONG>(extent_.cx);
  cy.ulVal = static_cast<ULONG>(extent_.cy);
  const HRESULT hr = bag->Write(L"_cx", &cx);
  return FAILED(hr) ? hr : bag->Write(L"_cy", &cy);
}

HRESULT CTestDLG2::Fail(const wchar_t* text, HRESULT hr) {
  return com::ReportError(kRTMPActiveXProgId, text, IID_NULL, hr);
}

void CTestDLG2::OnEvent(const std::wstring& type, const wchar_t* result) {
  orvaDbgLog(TRACE, 2, L"Fire_OnEvent %d", ConnectionCount(events_));
  CComVariant arguments[2];
  arguments[0] = CComVariant(type.c_str());
  arguments[1].vt = VT_BSTR;
  // Filled by hand so that a missing result reaches the host as a null BSTR, distinct from an
  // empty text. The destructor of arguments frees it after the Fire.
  arguments[1].bstrVal = result ? SysAllocString(result) : nullptr;
  const auto shallow = Shallow(arguments);
  events_.Fire(kDispidOnEvent, shallow);
}

void CTestDLG2::OnStop(const std::wstring& result) {
  orvaDbgLog(TRACE, 1, L"Fire_OnStop %d", ConnectionCount(events_));
  const CComVariant arguments[1] = {CComVariant(result.c_str())};
  const auto shallow = Shallow(arguments);
  events_.Fire(kDispidOnStop, shallow);
}

// Setting *handled keeps ControlWindow from passing the message on to the engine; the default case
// leaves it unset, so the engine gets its turn.
LRESULT CTestDLG2::OnWindowMessage(UINT message, WPARAM, LPARAM lParam, BOOL* handled) {
  switch (message) {
    case WM_INITDIALOG:
      *handled = TRUE;
      orvaDbgLogA(TRACE, 7, "Plugin: InitDialog");
      GetBrowser();
      return TRUE;
    case WM_PAINT:
      *handled = TRUE;
      if (!windowless_) engine_->RepaintVideo(ControlWindowHandle(), nullptr);
      return 0;
    case WM_SIZE: {
      *handled = TRUE;
      // The new size is packed into lParam, width in the low word: 0x00F00140 gives 320 by 240.
      const RECT position{0, 0, LOWORD(lParam), HIWORD(lParam)};
      engine_->SetVideoWindowAndPosition(ControlWindowHandle(), &position);
      return 0;
    }
    case WM_DISPLAYCHANGE:
      *handled = TRUE;
      engine_->DisplayModeChanged();
      return 0;
    case WM_LBUTTONDOWN: {
      *handled = TRUE;
      orvaDbgLog(TRACE, 2, L"Fire_OnLMouseDown %d", ConnectionCount(events_));
      CComVariant point[2];
      point[0] = CComVariant(static_cast<LONG>(LOWORD(lParam)));
      point[1] = CComVariant(static_cast<LONG>(HIWORD(lParam)));
      const auto shallow = Shallow(point);
      events_.Fire(kDispidOnLMouseDown, shallow);
      return 0;
    }
    case WM_CLOSE:
    case WM_DESTROY:
      *handled = TRUE;
      orvaDbgLogA(TRACE, 1, "Window.OnClose %d", message);
      return CloseEncoder();
    case kPendingEventsMessage:
      *handled = TRUE;
      FirePendingEvents();
      return 0;
    default: return 0;
  }
}

// Lets other threads raise events: the event is stored under the lock, and a posted message has
// the window's thread fire it.
void CTestDLG2::QueueEvent(std::wstring type, std::optional<std::wstring> result) {
  {
    std::lock_guard guard(pendingLock_);
    pending_.push_back({std::move(type), std::move(result)});
  }
  // Posted after the event is in the queue, so the message finds it there unless an earlier
  // message has already fired it.
  PostMessageW(ControlWindowHandle(), kPendingEventsMessage, 0, 0);
}

// Empties the queue in order of arrival, so one message may fire several events and a later one
// may find none.
void CTestDLG2::FirePendingEvents() {
  for (;;) {
    PendingEvent event;
    {
      std::lock_guard guard(pendingLock_);
      if (pending_.empty()) return;
      // Taken out under the lock but fired after its release, so a host handler that causes a new
      // event does not block on pendingLock_.
      event = std::move(pending_.front());
      pending_.pop_front();
    }
    OnEvent(event.type, event.result ? event.result->c_str() : nullptr);
  }
}

void CTestDLG2::OnRemoteState(void* context, int state) {
  // Other states are dropped. A stop, state 1, is queued as type "2000" with the result "1".
  if (state != kRemoteStartState && state != kRemoteStopState) return;
  static_cast<CTestDLG2*>(context)->QueueEvent(L"2000", winbase::FormatW(L"%i", state));
}

LONG CTestDLG2::OnRegistryEvent(LONG_PTR context, BSTR name, const wchar_t* text) {
  const std::wstring type = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
  orvaDbgLog(TRACE, 1, L"Event: %s - %s", type.c_str(), text ? text : L"");
  // A null text stays an absent result rather than an empty one, and OnEvent turns it back into a
  // null BSTR.
  reinterpret_cast<CTestDLG2*>(context)->QueueEvent(type, text ? std::optional<std::wstring>(text) : std::nullopt);
  return 0;
}

// Runs from the destructor and on WM_CLOSE and WM_DESTROY, so it can run more than once for a
// control and its steps have to bear repeating.
LRESULT CTestDLG2::CloseEncoder() {
  orvaDbgLogA(TRACE, 7, "CloseEncoder: StopBroadcast");
  StopBroadcast();
  // The engine's threads and the key server are stopped ahead of DestroyGraph, so that they are
  // not at work on a graph that is going away.
  engine_->StopReconnectThread();
  engine_->StopCpuLoadThread();
  engine_->StopKeyServer();
  orvaDbgLogA(TRACE, 7, "CloseEncoder: DestroyGraph");
  engine_->DestroyGraph();
  // Withdrawn after the graph is gone, so events raised during the teardown are still queued. Both
  // callbacks hold a pointer to this control and must not outlast it.
  engine_->RemoveEventCallback(reinterpret_cast<LONG_PTR>(this), &OnRegistryEvent);
  engine_->SetRemoteStateCallback(nullptr, nullptr);
  orvaDbgLogA(TRACE, 1, "PluginShutdown (1) %x", 0u);
  return 0;
}

}  // namespace engine
