// The preview window: the video renderer in windowless mode, drawing into the
// window the start operations were given. Headless the renderer keeps the last
// frame only (the snapshot path reads it). Set-up runs on the building thread
// under m_graphLock; the window operations on the window's thread. The
// windowless controls are copied under m_graphPointersLock and used outside it.
#include <cstdint>

#include "com/guidliteral.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/preview_geometry.h"
#include "engine/pipeline/windowless_control.h"
#include "strmbase/uuids.h"
#include "winbase/window.h"

namespace engine {
namespace {

constexpr CLSID kClsidOrvaColourConverter = com::GuidLiteral("{E855821E-C055-4C85-B04F-19F65D5D50FD}");

// The VMR7 and VMR9 interfaces have matching methods but no common base, hence the template. A
// renderer without the config interface gives S_OK and leaves `control` untouched; without the
// control interface, the result of the mode change is returned.
template <class Config, class Control>
HRESULT SetWindowless(IBaseFilter* renderer, HWND window, CComPtr<Control>& control, const wchar_t* configName,
                      const wchar_t* controlName) {
  CComQIPtr<Config> config(renderer);
  if (!config) {
    LogErrorW(0, L"Can't get %s interface from pVideoRenderer", configName);
    return S_OK;
  }
  // Must come before the control interface is queried and before the renderer's pins are
  // connected: the renderer offers windowless control only in this mode, and the mode cannot
  // change once connected. The VMR9 constant has the same value, so one name serves both.
  HRESULT hr = config->SetRenderingMode(VMRMode_Windowless);
  if (FAILED(hr)) LogErrorW(0, L"Can't set video renderer mode to VMRMode_Windowless");
  control.Release();
  control = CComQIPtr<Control>(renderer);
  if (!control) {
    LogErrorW(0, L"Can't get %s interface from pVideoRenderer (2)", controlName);
    return hr;
  }
  if (!window) {
    // Headless: the renderer keeps the frames (snapshots read them) and draws nothing.
    orvaDbgLog(TRACE, 3, L"Setup video renderer: no window, frames are kept only");
    return hr;
  }
  hr = control->SetVideoClippingWindow(window);
  if (FAILED(hr))
    LogErrorW(0, L"Can't set video clipping window(window = %x)",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
  return hr;
}

}  // namespace

// Sets up one renderer generation, chosen by m_useVideoMixingRenderer9, and publishes its control
// for the window operations.
HRESULT CGraphBuilder::SetupVideoRenderer(IBaseFilter* renderer, HWND window) {
  orvaDbgLog(TRACE, 5, L"Setup video renderer");
  HRESULT hr = S_OK;
  CComPtr<IVMRWindowlessControl> control7;
  CComPtr<IVMRWindowlessControl9> control9;
  if (Setting(&EngineSettings::m_useVideoMixingRenderer9)) {
    hr = SetWindowless<IVMRFilterConfig9>(renderer, window, control9, L"IVMRFilterConfig9", L"IVMRWindowlessControl9");
  } else {
    hr = SetWindowless<IVMRFilterConfig>(renderer, window, control7, L"IVMRFilterConfig", L"IVMRWindowlessControl");
  }
  {
    std::lock_guard guard(m_graphPointersLock);
    // Only a control that was obtained is stored; a null one does not overwrite its slot.
    if (control7) m_graph.m_pWindowlessControl = control7;
    if (control9) m_graph.m_pWindowlessControl9 = control9;
  }
  // Compares with S_OK, so success codes such as S_FALSE are logged too, though SetupPreviewWindow
  // only stops on a failure.
  if (hr != S_OK) LogErrorW(0, L"Error in SetupVideoRenderer - maybe no video window?");
  return hr;
}

// The order matters: renderer into the graph, windowless mode, converter, connection, then
// position. The native video size used for the position is known only after the renderer is
// connected. `tee` is the tail of the branch, so it may be the sample grabber.
HRESULT CGraphBuilder::SetupPreviewWindow(IBaseFilter* tee, IBaseFilter* renderer, HWND window) {
  orvaDbgLog(TRACE, 5, L"SetupPreviewWindow");
  const EngineSettings settings = Settings();
  AddFilter(renderer, settings.m_useVideoMixingRenderer9 ? L"VMR9" : L"VMR7");
  HRESULT hr = SetupVideoRenderer(renderer, window);
  if (FAILED(hr)) {
    LogErrorW(0, L"SetupVideoRenderer FAILED");
    return hr;
  }
  CComPtr<IBaseFilter> converter;
  // 1, 2 and 3 each pick a converter; with another value `converter` stays null and no converter
  // is added here. A failed creation has the same effect and does not stop the set-up.
  const int converterKind = InternalConfig(L"UseColorConverter", 1);
  const wchar_t* converterName = nullptr;
  const wchar_t* converterText = L"Can't create color space converter for preview";
  if (converterKind == 1) {
    converterName = L"Color Space Converter (AviDec)";
    CreateFilter(&converter.p, CLSID_AVIDec, converterText, nullptr);
  } else if (converterKind == 2) {
    converterName = L"Color Space Converter (MS)";
    CreateFilter(&converter.p, CLSID_Colour, converterText, nullptr);
  } else if (converterKind == 3) {
    converterName = L"Color Space Converter (orva)";
    CreateFilter(&converter.p, kClsidOrvaColourConverter, converterText, L"pixconvert.ax");
  }
  // Placed in the graph but not connected here. DirectShow's intelligent connect tries filters
  // already in the graph before registered ones, so it has to be added before the renderer is
  // connected.
  if (converter) {
    orvaDbgLog(TRACE, 5, L"Adding %s", converterName);
    AddFilter(converter, converterName);
  }
  const int source = settings.m_videoSource[0];
  // For these sources the upstream pin is requested by name; for others nullptr is passed and no
  // particular pin is asked for.
  const bool namedPin = (source >= 0 && source < static_cast<int>(VideoDeviceNames().size())) || source == 100 ||
                        source == kSourceDeskGrabNeutral || source == kSourceCaptureCard;
  const wchar_t* pinName = namedPin ? (settings.m_useSampleGrabber ? L"Output" : L"Preview") : nullptr;
  // With the grabber in front the renderer follows the grabber, whose output is "Output".
  hr = ConnectFiltersWithOptionalColorspaceConverter(pinName, tee, renderer, true, L"SmartTee", L"VideoRenderer");
  // Saved before the result is checked, so the graph of a failed connection can be inspected as
  // well.
  if (orvaDbgCheckModuleLevel(TRACE, 3)) SaveGraphFileTemp(Graph(), L"live_preview_connect.grf");
  if (FAILED(hr)) {
    LogErrorW(0, L"ConnectFiltersWithOptionalColorspaceConverter FAILED: %d", hr);
    return hr;
  }
  // The generic lambda lets one body serve both control types. Its result is not used here: a
  // picture that cannot be positioned is logged, and the set-up still returns S_OK.
  CallWindowless(m_graphPointersLock, m_graph, [&](auto* control) {
    RECT client{};
    // Without a window `client` stays zero and the destination is an empty rectangle at 0,0.
    if (window) GetClientRect(window, &client);
    LONG width = 0, height = 0;
    control->GetNativeVideoSize(&width, &height, nullptr, nullptr);
    RECT sourceRect{};
    bool cut = false;
    // With no preview size set, the source is the whole native frame. A 1280x720 video with a
    // 640x480 preview has different shapes, so the centred cut 320,120 to 960,600 is shown.
    GetPreviewSourceRect(width, height, settings.m_previewWidth, settings.m_previewHeight, sourceRect, cut);
    const RECT destination{0, 0, client.right - client.left, client.bottom - client.top};
    const HRESULT positioned = control->SetVideoPosition(&sourceRect, &destination);
    if (FAILED(positioned)) {
      LogErrorW(0, L"Can't set video clipping rect(left,top,right,bottom) = {%d,%d,%d,%d}", destination.left,
                destination.top, destination.right, destination.bottom);
    }
    return positioned;
  });
  return S_OK;
}

// Moves the picture to another window or area. A null destination changes nothing, not even the
// window.
void CGraphBuilder::SetVideoWindowAndPosition(HWND window, const RECT* destination) {
  if (!destination) return;
  CallWindowless(m_graphPointersLock, m_graph, [&](auto* control) {
    // A failure here is only logged; the position below is still attempted.
    if (FAILED(control->SetVideoClippingWindow(window))) {
      LogErrorW(0, L"Set video clipping window FAILED(hWnd = 0x%x)",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
    }
    const HRESULT hr = control->SetVideoPosition(nullptr, destination);
    if (FAILED(hr)) {
      LogErrorW(0, L"Set Video position FAILED(rc = {left = %d,top = %d,right = %d,bottom = %d})", destination->left,
                destination->top, destination->right, destination->bottom);
    }
    return hr;
  });
}

// In windowless mode the renderer has no window of its own, so the host has to pass on its paint
// requests through this call.
void CGraphBuilder::RepaintVideo(HWND window, void* deviceContext) {
  CallWindowless(m_graphPointersLock, m_graph, [&](auto* control) {
    const HRESULT hr = control->RepaintVideo(window, deviceContext);
    if (FAILED(hr)) LogErrorW(0, L"Video interface repaint FAILED");
    return hr;
  });
}

// Needed for the same reason as RepaintVideo: display change messages reach the host's window, not
// the renderer.
void CGraphBuilder::DisplayModeChanged() {
  CallWindowless(m_graphPointersLock, m_graph, [&](auto* control) {
    const HRESULT hr = control->DisplayModeChanged();
    if (FAILED(hr)) LogErrorW(0, L"Display mode changed event processing FAILED");
    return hr;
  });
}

}  // namespace engine
