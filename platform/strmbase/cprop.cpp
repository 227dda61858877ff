/*
 * Runs a property page as a child dialog inside a frame's window. Activate creates the window from
 * the stored template, lets the derived page fill it, then places and shows it; Deactivate
 * destroys it, after which Activate may run again. DialogProc finds the page object through the
 * window's user data and passes messages to the virtual OnReceiveMessage. SetDirty and Apply share
 * m_bDirty, and Apply also needs both a site and a connected object.
 */
#include "strmbase/cprop.h"

#include <cwchar>

#include "com/taskmem.h"
#include "ui/common_dialogs.h"

CBasePropertyPage::CBasePropertyPage(const wchar_t* name, IUnknown* outer, ui::DialogTemplate dialogTemplate,
                                     std::wstring title)
    : CUnknown(name, outer), m_DialogTemplate(std::move(dialogTemplate)), m_Title(std::move(title)) {
  // The page has to live inside the frame, so the popup and caption styles go and WS_CHILD comes
  // in. Without WS_VISIBLE the window stays hidden until Activate has filled and placed it.
  // DS_CONTROL lets the keyboard move between the page's controls and the frame's.
  m_DialogTemplate.style = (m_DialogTemplate.style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE)) | WS_CHILD | DS_CONTROL;
}

CBasePropertyPage::~CBasePropertyPage() {
  // Covers a page released without Deactivate. The derived part is already gone here, so messages
  // sent during the destruction reach the base OnReceiveMessage.
  if (m_hwnd && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  if (m_pPageSite) m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

INT_PTR CBasePropertyPage::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    page = reinterpret_cast<CBasePropertyPage*>(lParam);
    SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
    // This runs inside CreateDialogIndirectParamW, before Activate has stored m_hwnd, so code
    // handling WM_INITDIALOG must use m_Dlg.
    page->m_Dlg = dialog;
  }
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, while the user data is still
  // zero.
  if (!page) return FALSE;
  return page->OnReceiveMessage(dialog, message, wParam, lParam);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
  if (site) {
    // A site can't be replaced directly: it has to be cleared with null first, which gives back
    // the reference taken below.
    if (m_pPageSite) return E_UNEXPECTED;
    m_pPageSite = site;
    m_pPageSite->AddRef();
    return S_OK;
  }
  if (!m_pPageSite) return E_UNEXPECTED;
  m_pPageSite->Release();
  m_pPageSite = nullptr;
  return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND parent, const RECT* rect, BOOL) {
  if (!rect) return E_POINTER;
  if (m_hwnd) return E_UNEXPECTED;
  m_hwnd = CreateDialogIndirectParamW(nullptr, &m_DialogTemplate, parent, &DialogProc, reinterpret_cast<LPARAM>(this));
  if (!m_hwnd) return E_OUTOFMEMORY;
  const HRESULT hr = ui::GuardCallback(
      m_hwnd, [&] { return OnActivate(); }, E_UNEXPECTED);
  // Placed before it is shown, so the page doesn't flash at the template's position. If OnActivate
  // failed, the window stays hidden and exists until Deactivate or the destructor.
  Move(rect);
  return FAILED(hr) ? hr : Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate() {
  if (!m_hwnd) return E_UNEXPECTED;
  const HRESULT hr = ui::GuardCallback(
      m_hwnd, [&] { return OnDeactivate(); }, E_UNEXPECTED);
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
  m_Dlg = nullptr;
  return hr;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  // The allocation counts bytes and the copy counts characters, both with the terminator: a title
  // of 5 characters takes 6 wchar_t. The caller frees it with CoTaskMemFree.
  const size_t bytes = (m_Title.size() + 1) * sizeof(wchar_t);
  info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!info->pszTitle) return E_OUTOFMEMORY;
  std::wmemcpy(info->pszTitle, m_Title.c_str(), m_Title.size() + 1);
  // Template sizes are in dialog units, which depend on the font. The rectangle starts at 0,0, so
  // its right and bottom are the width and height.
  const RECT size = ui::DialogUnitsToPixels(RECT{0, 0, m_DialogTemplate.cx, m_DialogTemplate.cy},
                                            ui::BaseUnitsFor(m_DialogTemplate.fontName, m_DialogTemplate.pointSize));
  info->cb = sizeof *info;
  info->size = SIZE{size.right, size.bottom};
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 1) {
    if (!objects || !objects[0]) return E_POINTER;
    m_bObjectSet = TRUE;
    return OnConnect(objects[0]);
  }
  if (count == 0) {
    m_bObjectSet = FALSE;
    return OnDisconnect();
  }
  return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT command) {
  if (!m_hwnd) return E_UNEXPECTED;
  if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
  ShowWindow(m_hwnd, static_cast<int>(command));
  InvalidateRect(m_hwnd, nullptr, TRUE);
  return S_OK;
}

HRESULT CBasePropertyPage::Move(const RECT* rect) {
  if (!rect) return E_POINTER;
  if (!m_hwnd) return E_UNEXPECTED;
  // MoveWindow takes a size, not a corner: left 10 and right 210 give a width of 200.
  MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

HRESULT CBasePropertyPage::Apply() {
  if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
  if (!m_bDirty) return S_OK;
  const HRESULT hr = ui::GuardCallback(
      m_hwnd, [&] { return OnApplyChanges(); }, E_UNEXPECTED);
  // After a failure the page stays dirty, so a later Apply tries again.
  if (SUCCEEDED(hr)) m_bDirty = FALSE;
  return hr;
}

void CBasePropertyPage::SetDirty() {
  m_bDirty = TRUE;
  if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
