/*
 * Hosts COM controls in dialogs by giving each one a slot window of its own. CreateHostedControl
 * makes the slot, and Activate creates the control, connects it to a ControlSite and activates it
 * in place. A table from slot to control, guarded by one mutex, links the two; SlotProc looks the
 * control up there to pass on size and mouse messages. Destroying the slot runs Close, which takes
 * the entry out of the table and shuts the control down.
 */
#include "ui/control_host.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/property_bag.h"
#include "ui/ole_interfaces.h"
#include "winbase/guid.h"
#include "winbase/text.h"

namespace ui {
namespace {

// The site a slot offers its control: the slot is the in-place window; there
// is no container document.
class ControlSite final : public IOleClientSite, public IOleInPlaceSite {
 public:
  explicit ControlSite(HWND slot) : slot_(slot) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
      *object = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow) {
      *object = static_cast<IOleInPlaceSite*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // Reached only when an interface was handed out, and the reference counted here belongs to the
    // caller.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = slot_;
    return S_OK;
  }
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }
  HRESULT GetWindowContext(RECT* position, RECT* clip) override {
    RECT client{};
    GetClientRect(slot_, &client);
    if (position) *position = client;
    if (clip) *clip = client;
    return S_OK;
  }

 private:
  const HWND slot_;
  // Starts at 1 for the creator, which must release it once.
  std::atomic<ULONG> references_{1};
};

struct Hosted {
  CComPtr<IUnknown> control;
  // A plain pointer that stands for one counted reference, taken in Activate and released in
  // Close.
  ControlSite* site = nullptr;
};

std::mutex g_hostedLock;
std::map<HWND, Hosted>& HostedBySlot() {
  static auto* slots = new std::map<HWND, Hosted>;
  return *slots;
}

IUnknown* ControlOf(HWND slot) {
  std::lock_guard guard(g_hostedLock);
  auto found = HostedBySlot().find(slot);
  return found == HostedBySlot().end() ? nullptr : found->second.control.p;
}

void Close(HWND slot) {
  // The entry is moved out under the lock and the control is called after it is released. Those
  // calls can lead back into SlotProc, which takes the same non-recursive mutex. A second Close
  // for the slot finds no entry and returns.
  Hosted hosted;
  {
    std::lock_guard guard(g_hostedLock);
    auto found = HostedBySlot().find(slot);
    if (found == HostedBySlot().end()) return;
    hosted = std::move(found->second);
    HostedBySlot().erase(found);
  }
  if (CComQIPtr<IOleInPlaceObject> inPlace(hosted.control.p); inPlace) inPlace->InPlaceDeactivate();
  if (CComQIPtr<IOleObject> object(hosted.control.p); object) {
    object->Close(OLECLOSE_NOSAVE);
    // Detaches the control from its site before the table's references to both are dropped.
    object->SetClientSite(nullptr);
  }
  hosted.control.Release();
  hosted.site->Release();
}

LRESULT SlotProc(HWND slot, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      if (CComQIPtr<IOleInPlaceObject> inPlace(ControlOf(slot)); inPlace) {
        // WM_SIZE packs the new client size into lParam, width in the low word and height in the
        // high word.
        const RECT rect{0, 0, LOWORD(lParam), HIWORD(lParam)};
        inPlace->SetObjectRects(&rect, &rect);
      }
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      // The coordinates are passed on unchanged, which fits because the control is given the
      // slot's whole client area.
      if (HWND window = HostedControlWindow(slot)) return SendMessageW(window, message, wParam, lParam);
      return 0;
    case WM_DESTROY: Close(slot); return 0;
    default: return DefWindowProcW(slot, message, wParam, lParam);
  }
}

void RegisterSlotClass() {
  // The initialiser of a local static runs once, so the class is registered on the first call and
  // later calls do nothing.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &SlotProc;
    windowClass.lpszClassName = kControlSlotClass;
    RegisterClassExW(&windowClass);
    return true;
  }();
  (void)registered;
}

HRESULT Activate(HWND slot, REFCLSID clsid, ControlSite* site, CComPtr<IUnknown>& control) {
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control));
  if (FAILED(hr)) return hr;
  if (CComQIPtr<IPersistPropertyBag> persist(control.p); persist) {
    // Controls with property bag persistence are initialised to their defaults before they are
    // given a site or activated.
    hr = persist->InitNew();
    if (FAILED(hr)) return hr;
  }
  CComQIPtr<IOleObject> object(control.p);
  if (!object) return E_NOINTERFACE;
  hr = object->SetClientSite(site);
  if (FAILED(hr)) return hr;
  {
    std::lock_guard guard(g_hostedLock);
    // Recorded before activation, so that messages reaching the slot during DoVerb already find
    // the control.
    HostedBySlot()[slot] = Hosted{control, site};
    site->AddRef();
  }
  RECT rect{};
  GetClientRect(slot, &rect);
  return object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, slot, &rect);
}

}  // namespace

HWND CreateHostedControl(HWND dialog, const DialogItem& item, const RECT& pixels) {
  RegisterSlotClass();
  // The slot itself takes no tab stop, even if the dialog item's style asks for one.
  HWND slot = CreateWindowExW(0, kControlSlotClass, L"", (item.style | WS_CHILD) & ~WS_TABSTOP, pixels.left, pixels.top,
                              pixels.right - pixels.left, pixels.bottom - pixels.top, dialog,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
  if (!slot) return nullptr;
  CLSID clsid{};
  HRESULT hr = winbase::GuidFromString(item.className, &clsid) ? S_OK : CO_E_CLASSSTRING;
  auto* site = new ControlSite(slot);
  CComPtr<IUnknown> control;
  if (SUCCEEDED(hr)) hr = Activate(slot, clsid, site, control);
  // Drops the creator's reference. After a successful Activate the table still holds its own.
  site->Release();
  if (FAILED(hr)) {
    std::fprintf(stderr, "UI: the control %s of item %d could not be created (0x%08X); its place stays empty\n",
                 winbase::ToNarrow(item.className).c_str(), item.id, static_cast<unsigned>(hr));
    // If activation failed after the control was recorded, this removes it; after an earlier
    // failure there is no entry and nothing happens.
    Close(slot);
  }
  // The slot is returned even if the control failed, so the dialog keeps its item and
  // HostedControl answers null for it.
  return slot;
}

IUnknown* HostedControl(HWND dialog, int id) { return ControlOf(GetDlgItem(dialog, id)); }

HWND HostedControlWindow(HWND slot) {
  CComQIPtr<IOleInPlaceObject> inPlace(ControlOf(slot));
  HWND window = nullptr;
  // A null pointer here covers an empty slot, a control without in-place support and one that
  // reports no window.
  if (!inPlace || FAILED(inPlace->GetWindow(&window))) return nullptr;
  return window;
}

}  // namespace ui
