// The OLE interfaces a dialog uses to host a control in place and to show
// property pages. Only the members the system calls are declared (no host
// here binds to other slots).
#pragma once

#include "com/dispatch.h"
#include "com/unknown.h"
#include "ui/controls.h"

inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;

ORVA_INTERFACE(IOleWindow, "00000114-0000-0000-C000-000000000046") : public IUnknown {
  virtual HRESULT GetWindow(HWND * window) = 0;
};

ORVA_INTERFACE(IOleContainer, "0000011B-0000-0000-C000-000000000046") : public IUnknown{};

ORVA_INTERFACE(IOleClientSite, "00000118-0000-0000-C000-000000000046") : public IUnknown {
  // The container holding the site; E_NOINTERFACE when there is none (no document).
  virtual HRESULT GetContainer(IOleContainer * *container) = 0;
  virtual HRESULT ShowObject() = 0;
};

ORVA_INTERFACE(IOleInPlaceSite, "00000119-0000-0000-C000-000000000046") : public IOleWindow {
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  // The control's place in the site's window.
  virtual HRESULT GetWindowContext(RECT * position, RECT * clip) = 0;
};

ORVA_INTERFACE(IOleInPlaceObject, "00000113-0000-0000-C000-000000000046") : public IOleWindow {
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
};

ORVA_INTERFACE(IOleObject, "00000112-0000-0000-C000-000000000046") : public IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite * site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite * *site) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
  virtual HRESULT DoVerb(LONG verb, MSG * message, IOleClientSite * site, LONG index, HWND parent,
                         const RECT* position) = 0;
  // The extent in HIMETRIC (0.01 mm).
  virtual HRESULT GetExtent(DWORD aspect, SIZE * extent) = 0;
};

// Property pages.
struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;  // CoTaskMemAlloc'ed
  SIZE size;          // pixels
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

ORVA_INTERFACE(IPropertyPageSite, "B196B28C-BAB4-101A-B69C-00AA00341D07") : public IUnknown {
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(LCID * locale) = 0;
  virtual HRESULT GetPageContainer(IUnknown * *container) = 0;
  virtual HRESULT TranslateAccelerator(MSG * message) = 0;
};

ORVA_INTERFACE(IPropertyPage, "B196B28D-BAB4-101A-B69C-00AA00341D07") : public IUnknown {
  virtual HRESULT SetPageSite(IPropertyPageSite * site) = 0;
  virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO * info) = 0;
  virtual HRESULT SetObjects(ULONG count, IUnknown * *objects) = 0;
  virtual HRESULT Show(UINT command) = 0;
  virtual HRESULT Move(const RECT* rect) = 0;
  // S_OK when dirty, S_FALSE when not.
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR helpDir) = 0;
  virtual HRESULT TranslateAccelerator(MSG * message) = 0;
};
