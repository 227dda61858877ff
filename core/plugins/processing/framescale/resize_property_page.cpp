/*
 * Builds the resizer's settings dialog and moves values between its controls and the connected
 * filter. OnConnect obtains the filter's interface, OnActivate fills the controls from it, Command
 * copies edits into the page's members, and OnApplyChanges sends those members back. The nudge
 * buttons reach the filter without waiting for Apply. m_tracking separates the user's edits from
 * the page's own writes to its controls.
 */
#include "core/plugins/processing/framescale/resize_property_page.h"

#include <string>

namespace {

// An even step keeps an even origin even.
constexpr int kNudgeStep = 2;
constexpr const wchar_t* kModeNames[kResizeModes] = {L"Stretch", L"Crop Region", L"Keep aspect ratio (pad)",
                                                     L"Keep aspect ratio (crop)"};

ui::DialogTemplate ResizeTemplate() {
  ui::DialogTemplate t{L"", 200, 150, WS_CHILD, 0, L"MS Shell Dlg", 8};
  constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER;
  constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  // Only the first button carries WS_GROUP, which puts the four radio buttons in one group so that
  // checking one clears the others. Rows are 12 units apart, at 7, 19, 31 and 43.
  for (int mode = 0; mode < kResizeModes; ++mode) {
    t.items.push_back({kResizeFirstMode + mode, WC_BUTTONW, kModeNames[mode], 7, 7 + mode * 12, 120, 10,
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | (mode == 0 ? WS_GROUP : 0)});
  }
  t.items.push_back({-1, WC_STATICW, L"Input size:", 7, 60, 45, 8});
  t.items.push_back({kResizeInputSize, WC_STATICW, L"(no size yet)", 55, 60, 100, 8});
  t.items.push_back({-1, WC_STATICW, L"Output size:", 7, 76, 45, 8});
  t.items.push_back({kResizeWidth, WC_EDITW, L"", 55, 74, 40, 12, kEdit});
  t.items.push_back({-1, WC_STATICW, L"X", 99, 76, 8, 8});
  t.items.push_back({kResizeHeight, WC_EDITW, L"", 110, 74, 40, 12, kEdit});
  t.items.push_back({-1, WC_STATICW, L"Crop Origin (Left/Top):", 7, 94, 90, 8});
  t.items.push_back({kResizeOriginLeft, WC_EDITW, L"", 100, 92, 40, 12, kEdit});
  t.items.push_back({kResizeOriginTop, WC_EDITW, L"", 145, 92, 40, 12, kEdit});
  t.items.push_back({kResizeNudgeUp, WC_BUTTONW, L"^", 120, 108, 18, 12, kButton});
  t.items.push_back({kResizeNudgeLeft, WC_BUTTONW, L"<", 100, 120, 18, 12, kButton});
  t.items.push_back({kResizeNudgeRight, WC_BUTTONW, L">", 140, 120, 18, 12, kButton});
  t.items.push_back({kResizeNudgeDown, WC_BUTTONW, L"v", 120, 132, 18, 12, kButton});
  t.items.push_back({kResizeRegion, WC_BUTTONW, L"Region...", 7, 120, 50, 14, WS_CHILD | BS_PUSHBUTTON});
  t.items.push_back({kResizeKeepAspect, WC_BUTTONW, L"Keep aspect", 7, 136, 60, 10, WS_CHILD | BS_AUTOCHECKBOX});
  return t;
}

int UnsignedItem(HWND dialog, int id) { return static_cast<int>(ParseUnsignedText(DialogItemText(dialog, id))); }

}  // namespace

CResizeFilterProps::CResizeFilterProps(IUnknown* outer)
    : CBasePropertyPage(L"Resize Filter Property Page", outer, ResizeTemplate(), L"Resizer Properties") {}

CUnknown* CResizeFilterProps::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new CResizeFilterProps(outer);
}

HRESULT CResizeFilterProps::OnConnect(IUnknown* object) {
  // The interface obtained here is held until OnDisconnect; OnActivate and OnReceiveMessage test
  // it before use.
  if (!object) return E_POINTER;
  return object->QueryInterface(IID_IOrvaVideoResize2, reinterpret_cast<void**>(&m_resize));
}

HRESULT CResizeFilterProps::OnDisconnect() {
  m_resize.Release();
  return S_OK;
}

// Takes the origin from the filter rather than from the page, so the boxes show what the filter
// reports. Writing an edit box raises EN_CHANGE, so callers switch m_tracking off first.
void CResizeFilterProps::ShowOrigin() {
  m_resize->GetRegionOrigin(&m_left, &m_top);
  SetDialogItemNumber(m_Dlg, kResizeOriginLeft, m_left);
  SetDialogItemNumber(m_Dlg, kResizeOriginTop, m_top);
}

void CResizeFilterProps::ShowMode() {
  for (int mode = 0; mode < kResizeModes; ++mode) {
    CheckDlgButton(m_Dlg, kResizeFirstMode + mode, mode == m_mode ? BST_CHECKED : BST_UNCHECKED);
  }
  // The origin matters only when a region is cropped.
  for (int id = kResizeOriginLeft; id <= kResizeNudgeRight; ++id) EnableWindow(GetDlgItem(m_Dlg, id), m_mode == 1);
}

HRESULT CResizeFilterProps::OnActivate() {
  if (!m_resize) return E_UNEXPECTED;
  // Filling the width box would otherwise run Command while the height box is still unfilled,
  // overwriting m_height and marking the page dirty. Tracking resumes once every control is set.
  m_tracking = false;
  int inputWidth = -1;
  int inputHeight = -1;
  // On failure the template's placeholder text stays in place.
  if (SUCCEEDED(m_resize->GetInputSize(&inputWidth, &inputHeight))) {
    SetDlgItemTextW(m_Dlg, kResizeInputSize,
                    (std::to_wstring(inputWidth) + L" X " + std::to_wstring(inputHeight)).c_str());
  }
  m_resize->GetSize(&m_width, &m_height, &m_mode);
  SetDialogItemNumber(m_Dlg, kResizeWidth, m_width);
  SetDialogItemNumber(m_Dlg, kResizeHeight, m_height);
  ShowOrigin();
  ShowMode();
  m_tracking = true;
  return S_OK;
}

HRESULT CResizeFilterProps::OnApplyChanges() {
  // The members are already current here, since Command updates them with every tracked edit.
  m_resize->SetSize(m_width, m_height, m_mode);
  m_resize->SetRegionOrigin(m_left, m_top);
  return S_OK;
}

void CResizeFilterProps::Command(int id, WORD code) {
  if (id == kResizeWidth || id == kResizeHeight) {
    if (code != EN_CHANGE && code != EN_KILLFOCUS) return;
    // Either box refreshes both members. The page turns dirty only if the pair differs from the
    // filter's size, so merely tabbing through the boxes changes nothing.
    m_width = UnsignedItem(m_Dlg, kResizeWidth);
    m_height = UnsignedItem(m_Dlg, kResizeHeight);
    int width = 0;
    int height = 0;
    int mode = 0;
    m_resize->GetSize(&width, &height, &mode);
    if (width != m_width || height != m_height) SetDirty();
  } else if (id >= kResizeFirstMode && id < kResizeFirstMode + kResizeModes && code == BN_CLICKED) {
    m_mode = id - kResizeFirstMode;
    ShowMode();
    SetDirty();
  } else if (id == kResizeOriginLeft || id == kResizeOriginTop) {
    if (code != EN_CHANGE && code != EN_KILLFOCUS) return;
    // Unlike the size boxes, there is no comparison with the filter, so just leaving an origin box
    // marks the page dirty.
    m_left = UnsignedItem(m_Dlg, kResizeOriginLeft);
    m_top = UnsignedItem(m_Dlg, kResizeOriginTop);
    SetDirty();
  } else if (id >= kResizeNudgeUp && id <= kResizeNudgeRight && code == BN_CLICKED) {
    if (id == kResizeNudgeUp) m_top -= kNudgeStep;
    if (id == kResizeNudgeDown) m_top += kNudgeStep;
    if (id == kResizeNudgeLeft) m_left -= kNudgeStep;
    if (id == kResizeNudgeRight) m_left += kNudgeStep;
    // Sent at once so the crop moves with each click: a left of 10 goes out as 12 after ">".
    // ShowOrigin then replaces the members with what the filter reports.
    m_resize->SetRegionOrigin(m_left, m_top);
    // With tracking on, rewriting the left box would make Command read the old top back from its
    // box. A top nudged from 10 to 12 could then fall back to 10 before it is shown.
    m_tracking = false;
    ShowOrigin();
    m_tracking = true;
    SetDirty();
  }
}

INT_PTR CResizeFilterProps::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
      // Notifications also arrive while the page fills its controls or has no filter; those are
      // dropped but still reported as handled.
      if (m_tracking && m_resize) Command(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (m_tracking) SetDirty();
      return TRUE;
    default: return CBasePropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
  }
}
