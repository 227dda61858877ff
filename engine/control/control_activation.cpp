// In-place activation of the control by a container (a dialog hosting it):
// the control window (dialog 104) becomes a visible child of the container's
// window, gets WM_INITDIALOG, and follows the rectangles the container sets
// (WM_SIZE hands them to the preview renderer). Deactivation makes it a
// message-only window again, so destroying the container's window leaves it
// to the control.
//
// Threads: the container's user-interface thread, which pumps the window.
#include "common/debuglog.h"
#include "engine/control/engine_control.h"
#include "ui/controls.h"

namespace engine {

HRESULT CTestDLG2::SetClientSite(IOleClientSite* site) {
  clientSite_ = site;
  return S_OK;
}

HRESULT CTestDLG2::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = clientSite_;
  if (*site) (*site)->AddRef();
  return S_OK;
}

HRESULT CTestDLG2::Close(DWORD) { return InPlaceDeactivate(); }

HRESULT CTestDLG2::DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND parent, const RECT* position) {
  if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW) return E_NOTIMPL;
  if (site && !clientSite_) clientSite_ = site;
  CComQIPtr<IOleInPlaceSite> inPlaceSite(clientSite_.p);
  if (!inPlaceSite) return E_NOINTERFACE;
  if (inPlaceSite->CanInPlaceActivate() != S_OK) return E_FAIL;
  if (!parent && FAILED(inPlaceSite->GetWindow(&parent))) return E_FAIL;
  RECT rect{};
  if (position) {
    rect = *position;
  } else {
    inPlaceSite->GetWindowContext(&rect, nullptr);
  }
  HWND window = ControlWindowHandle();
  if (!window) return E_UNEXPECTED;
  inPlaceSite->OnInPlaceActivate();
  SetParent(window, parent);
  SetWindowLongPtrW(window, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
  if (!inPlaceActive_) {
    inPlaceActive_ = true;
    SendMessageW(window, WM_INITDIALOG, 0, 0);
  }
  return SetObjectRects(&rect, &rect);
}

HRESULT CTestDLG2::GetExtent(DWORD, SIZE* extent) {
  if (!extent) return E_POINTER;
  *extent = extent_;
  return S_OK;
}

HRESULT CTestDLG2::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = inPlaceActive_ ? ControlWindowHandle() : nullptr;
  return *window ? S_OK : E_FAIL;
}

HRESULT CTestDLG2::InPlaceDeactivate() {
  if (!inPlaceActive_) return S_OK;
  inPlaceActive_ = false;
  HWND window = ControlWindowHandle();
  ShowWindow(window, SW_HIDE);
  SetParent(window, HWND_MESSAGE);
  if (CComQIPtr<IOleInPlaceSite> inPlaceSite(clientSite_.p); inPlaceSite) inPlaceSite->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT CTestDLG2::SetObjectRects(const RECT* position, const RECT*) {
  if (!position) return E_POINTER;
  if (!inPlaceActive_) return E_UNEXPECTED;
  MoveWindow(ControlWindowHandle(), position->left, position->top, position->right - position->left,
             position->bottom - position->top, TRUE);
  return S_OK;
}

HRESULT CTestDLG2::GetBrowser() {
  orvaDbgLog(TRACE, 8, L"GetBrowser");
  if (!clientSite_) return E_FAIL;
  CComPtr<IOleContainer> container;
  const HRESULT hr = clientSite_->GetContainer(&container);
  // No container here is a web document: none answers for an HTML document.
  orvaDbgLog(TRACE, 5, L"Not running in a browser");
  return hr;
}

}  // namespace engine
