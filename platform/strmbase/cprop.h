// CBasePropertyPage: the base of a filter's property page. The page is a
// child dialog made from its template when the frame activates it; the
// derived page fills and reads its controls in OnActivate and
// OnApplyChanges, handles its controls in OnReceiveMessage and marks itself
// dirty (SetDirty), which tells the frame to enable Apply.
//
// Threads: the frame calls the page on the UI thread; a page may run
// threads of its own and reach its controls from them (the controls' calls
// are sends to the UI thread).
#pragma once

#include <string>

#include "com/cunknown.h"
#include "ui/dialogs.h"
#include "ui/ole_interfaces.h"

class CBasePropertyPage : public IPropertyPage, public CUnknown {
 public:
  CBasePropertyPage(const wchar_t* name, IUnknown* outer, ui::DialogTemplate dialogTemplate, std::wstring title);
  ~CBasePropertyPage() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
  virtual HRESULT OnDisconnect() { return S_OK; }
  virtual HRESULT OnActivate() { return S_OK; }
  virtual HRESULT OnDeactivate() { return S_OK; }
  virtual HRESULT OnApplyChanges() { return S_OK; }
  // The page dialog's messages (after WM_INITDIALOG has set m_Dlg).
  virtual INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  // IPropertyPage
  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT Show(UINT command) override;
  HRESULT Move(const RECT* rect) override;
  HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

 protected:
  // Marks the page changed and tells the site (PROPPAGESTATUS_DIRTY).
  void SetDirty();

  HWND m_hwnd = nullptr;  // the page's window while active
  HWND m_Dlg = nullptr;   // the same, set when its WM_INITDIALOG arrives
  IPropertyPageSite* m_pPageSite = nullptr;
  BOOL m_bDirty = FALSE;
  BOOL m_bObjectSet = FALSE;

 private:
  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  ui::DialogTemplate m_DialogTemplate;
  std::wstring m_Title;
};
