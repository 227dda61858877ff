/*
 * Turns the rows that a connected IOrvaPageProps object hands out into child controls, and user
 * input back into row values. OnConnect must get the interface before OnActivate can build
 * anything; OnActivate walks the rows until the object reports no more, and BuildRow creates each
 * row's controls. A row's index doubles as its control id, so a WM_COMMAND leads straight back to
 * its row through ControlChanged. The object keeps the values: RefreshControls asks for the rows
 * again instead of trusting the controls.
 */
#include "core/plugins/encoders/videoencoder/codec_property_page.h"

#include <string>
#include <string_view>

#include "strmbase/page_support.h"
#include "winbase/text.h"

namespace {

enum RowKind { kNumberRow = 1, kListRow = 3, kCheckRow = 5 };

constexpr int kFirstRowY = 10;
constexpr int kRowStep = 24;
constexpr int kEditTextLimit = 254;  // 255 with the terminating zero

// The template is the page's only fixed measure. 230 units high (not 210):
// fifteen rows of 24 pixels need 370 pixels, which 210 units at 13-pixel
// base units (341 pixels) would cut off after the fourteenth.
ui::DialogTemplate CodecTemplate() { return {L"", 237, 230, WS_CHILD, 0, L"Arial", 8, {}}; }

HFONT PageFont() {
  LOGFONTW font{};
  font.lfHeight = -11;  // 8 points at 96 dpi
  font.lfWeight = FW_NORMAL;
  // Copies at most 31 characters; the zeroed structure supplies the terminator.
  std::wcsncpy(font.lfFaceName, L"Arial", std::size(font.lfFaceName) - 1);
  return CreateFontIndirectW(&font);
}

// Takes edges in `at` and passes Windows a width and height. For a child window the menu argument
// carries the control id. A null font skips WM_SETFONT, leaving the control its default font.
HWND MakeControl(HWND page, DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style, RECT at,
                 int id, HFONT font) {
  HWND control =
      CreateWindowExW(exStyle, className, text.c_str(), style, at.left, at.top, at.right - at.left, at.bottom - at.top,
                      page, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void ShowValue(HWND page, int index, const CodecPropertyInfo& row) {
  switch (row.kind) {
    case kNumberRow: SetDialogItemNumber(page, index, static_cast<LONG>(row.current)); break;
    case kListRow: SendDlgItemMessageW(page, index, CB_SETCURSEL, static_cast<WPARAM>(row.current), 0); break;
    case kCheckRow: CheckDlgButton(page, index, row.current ? BST_CHECKED : BST_UNCHECKED); break;
    default: break;
  }
}

}  // namespace

CBaseCodecPropertyPage::CBaseCodecPropertyPage(IUnknown* outer)
    : CBasePropertyPage(L"Codec Properties", outer, CodecTemplate(), L"Codec"), m_font(PageFont()) {}

// WM_SETFONT does not hand the font over to the controls, so the page owns it and deletes it here.
CBaseCodecPropertyPage::~CBaseCodecPropertyPage() {
  if (m_font) DeleteObject(m_font);
}

CUnknown* CBaseCodecPropertyPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new CBaseCodecPropertyPage(outer);
}

HRESULT CBaseCodecPropertyPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  return object->QueryInterface(IID_IOrvaPageProps, reinterpret_cast<void**>(&m_pageProps));
}

// Revert has to come before Release, while the interface can still be called. Without a connection
// this only answers S_OK.
HRESULT CBaseCodecPropertyPage::OnDisconnect() {
  if (m_pageProps) {
    // What was not applied is dropped.
    m_pageProps->Revert();
    m_pageProps.Release();
  }
  return S_OK;
}

void CBaseCodecPropertyPage::BuildRow(int index, const CodecPropertyInfo& row, int width, int y) {
  const int split = width / 2;
  if (row.label) {
    MakeControl(m_hwnd, 0, WC_STATICW, winbase::ToWide(row.label), WS_CHILD | WS_VISIBLE,
                RECT{10, y + 5, split, y + 20}, kCodecPageLabelBase + index, m_font);
  }
  switch (row.kind) {
    case kNumberRow:
      MakeControl(m_hwnd, WS_EX_CLIENTEDGE, WC_EDITW, std::to_wstring(static_cast<LONG>(row.current)),
                  WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{split - 1, y, width - 10, y + 23}, index, m_font);
      break;
    case kListRow: {
      // A combo box's height includes its dropped list, so it grows with the highest index: a
      // maximum of 2 gives 2 * 20 + 40 = 80 pixels.
      HWND list = MakeControl(m_hwnd, 0, WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                              RECT{split, y, width - 10, y + row.maximum * 20 + 40}, index, m_font);
      int count = 0;
      // Splits at each bar: "A|B|C" adds three entries, the last one counted just before the
      // break. Null choices skip the loop and leave count at 0.
      for (std::string_view choices = row.choices ? row.choices : ""; row.choices; ++count) {
        const size_t bar = choices.find('|');
        const std::wstring choice = winbase::ToWide(choices.substr(0, bar));
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.c_str()));
        if (bar == std::string_view::npos) {
          ++count;
          break;
        }
        choices.remove_prefix(bar + 1);
      }
      // A value outside the list leaves the combo box without a selection.
      if (count > 0 && row.current >= 0 && row.current < count) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(row.current), 0);
      }
      break;
    }
    case kCheckRow: {
      // BS_CHECKBOX does not toggle itself on a click; ControlChanged sets the new state.
      HWND box = MakeControl(m_hwnd, 0, WC_BUTTONW, L"", WS_CHILD | WS_VISIBLE | BS_CHECKBOX,
                             RECT{split, y, width - 10, y + 23}, index, nullptr);
      SendMessageW(box, BM_SETCHECK, row.current ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    }
    default: break;
  }
}

HRESULT CBaseCodecPropertyPage::OnActivate() {
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  if (!InitCommonControlsEx(&classes)) return E_FAIL;
  if (!m_pageProps) return E_UNEXPECTED;
  RECT client{};
  GetClientRect(m_hwnd, &client);
  int y = kFirstRowY;
  // Row 0 starts at y 10 and row 14 at 10 + 14 * 24 = 346. The end of the table is S_FALSE, a
  // success code, hence the comparison with S_OK rather than a FAILED test.
  for (int index = 0; index < kCodecPageMaxRows; ++index) {
    CodecPropertyInfo* row = nullptr;
    if (m_pageProps->GetPropertyInfo(index, &row) != S_OK || !row) break;
    BuildRow(index, *row, client.right, y);
    y += kRowStep;
  }
  return S_OK;
}

// Reads nothing from the controls: ControlChanged has already passed each edit to
// SetPropertyValue, so Apply finds the pending settings complete.
HRESULT CBaseCodecPropertyPage::OnApplyChanges() {
  RefreshControls();
  m_pageProps->Apply();
  return S_OK;
}

// Normally ends with S_FALSE, the answer past the last row, so callers cannot take S_OK as the
// only sign of success.
HRESULT CBaseCodecPropertyPage::RefreshControls() {
  if (!m_pageProps) return E_FAIL;
  HRESULT hr = S_OK;
  for (int index = 0; index < kCodecPageMaxRows; ++index) {
    CodecPropertyInfo* row = nullptr;
    hr = m_pageProps->GetPropertyInfo(index, &row);
    if (hr != S_OK || !row) break;
    ShowValue(m_hwnd, index, *row);
  }
  return hr;
}

bool CBaseCodecPropertyPage::ControlChanged(int index, WORD code) {
  CodecPropertyInfo* row = nullptr;
  // Ids that belong to no row, such as a label's 1000 + index, stop here before the page is marked
  // dirty.
  if (!m_pageProps || m_pageProps->GetPropertyInfo(index, &row) != S_OK || !row) return false;
  SetDirty();
  if (code == EN_CHANGE) {
    row->current = ParseSignedText(DialogItemText(m_hwnd, index, kEditTextLimit));
  } else if (code == CBN_SELCHANGE) {
    // The stored value is the zero-based position in the list, not its text.
    row->current = SendDlgItemMessageW(m_hwnd, index, CB_GETCURSEL, 0, 0);
  } else if (row->kind == kCheckRow) {
    // The box still shows its state from before the click, so the new value is the opposite.
    // Limits can undo the toggle: with a minimum of 1, unchecking gives 0, is raised to 1 and the
    // box stays checked.
    const bool wasChecked = IsDlgButtonChecked(m_hwnd, index) == BST_CHECKED;
    LONGLONG value = wasChecked ? 0 : 1;
    if (value < row->minimum) value = row->minimum;
    if (value > row->maximum) value = row->maximum;
    row->current = value;
    CheckDlgButton(m_hwnd, index, value ? BST_CHECKED : BST_UNCHECKED);
  }
  m_pageProps->SetPropertyValue(index, row);
  // One setting can change what other rows show, so rows flagged for it have the whole page read
  // again, after SetPropertyValue has taken the new value.
  if (row->refresh) RefreshControls();
  return true;
}

INT_PTR CBaseCodecPropertyPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COMMAND) return CBasePropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
  const WORD code = HIWORD(wParam);
  // Other notifications, such as focus changes, must not reach ControlChanged, which would treat
  // any of them on a check box row as a click.
  if (code != EN_CHANGE && code != CBN_SELCHANGE && code != BN_CLICKED) return FALSE;
  ControlChanged(LOWORD(wParam), code);
  return TRUE;
}
