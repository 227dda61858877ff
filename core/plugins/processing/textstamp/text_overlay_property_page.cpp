/*
 * Lets a user compose a text item and send it to the overlay filter through m_object. The font and
 * colour buttons only change the page's members; AddItem reads the remaining controls, stores
 * their values and makes the filter calls. OnActivate fills the controls from those members, so
 * the values last added come back when the page is shown again. OnReceiveMessage routes the button
 * clicks and marks the page dirty after a handled command.
 */
#include "core/plugins/processing/textstamp/text_overlay_property_page.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>

#include "ui/common_dialogs.h"
#include "winbase/gdi.h"

namespace {

constexpr int kTextLimit = 1024;
// Upper bound for each rectangle edge: 5000 typed into a field becomes 2000 in AddItem.
constexpr int kRectMax = 2000;
// The first face the system offers: every face is drawn with it.
constexpr const wchar_t* kFirstFontFace = L"DejaVu Sans";
// Used as a negative lfHeight, which asks for character height and not cell height; 24 pixels are
// 18 points at 96 dpi.
constexpr int kFirstFontPixels = 24;

// Positions and sizes are in dialog units, not pixels. Labels carry the id -1 because no code
// addresses them.
ui::DialogTemplate OverlayTemplate() {
  ui::DialogTemplate t{L"", 250, 190, WS_CHILD, 0, L"MS Shell Dlg", 8};
  constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
  t.items = {{-1, WC_STATICW, L"Text:", 7, 9, 30, 8},
             {kOverlayText, WC_EDITW, L"", 40, 7, 203, 12, kEdit},
             {kOverlaySelectFont, WC_BUTTONW, L"Select Font", 7, 25, 70, 14, kButton}};
  t.items.push_back({kOverlayTextColour, WC_BUTTONW, L"Select Text Color", 82, 25, 78, 14, kButton});
  t.items.push_back({kOverlayBackColour, WC_BUTTONW, L"Select Back Color", 165, 25, 78, 14, kButton});
  t.items.push_back({kOverlaySample, WC_STATICW, L"The text", 7, 44, 236, 20});
  t.items.push_back({-1, WC_STATICW, L"Alpha:", 7, 70, 30, 8});
  t.items.push_back({kOverlayAlpha, TRACKBAR_CLASSW, L"", 40, 67, 120, 15, WS_CHILD | WS_VISIBLE | WS_TABSTOP});
  t.items.push_back({-1, WC_BUTTONW, L"Output Rectangle", 7, 86, 236, 30, WS_CHILD | WS_VISIBLE | BS_GROUPBOX});
  constexpr const wchar_t* kEdges[] = {L"Left", L"Top", L"Right", L"Bottom"};
  // Each edge takes 58 units, so for i = 2 the label "Right" starts at 129 and its field at 152.
  // The field ids are kOverlayLeft + i, so the four ids must stay consecutive and in the order of
  // kEdges; OnActivate and AddItem count the same way.
  for (int i = 0; i < 4; ++i) {
    t.items.push_back({-1, WC_STATICW, kEdges[i], 13 + i * 58, 100, 22, 8});
    t.items.push_back({kOverlayLeft + i, WC_EDITW, L"", 36 + i * 58, 98, 30, 12, kEdit | ES_NUMBER});
  }
  t.items.push_back({kOverlayAddItem, WC_BUTTONW, L"Add Item", 7, 122, 70, 14, kButton});
  t.items.push_back({kOverlayClearItems, WC_BUTTONW, L"Clear All Items", 82, 122, 70, 14, kButton});
  t.items.push_back({kOverlayChangeItem, WC_BUTTONW, L"Change Item", 165, 122, 70, 14, WS_CHILD | BS_PUSHBUTTON});
  t.items.push_back({kOverlayItemList, WC_LISTVIEWW, L"", 7, 140, 236, 45,
                     WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_LIST | LVS_SINGLESEL});
  return t;
}

LOGFONTW FirstFont() {
  LOGFONTW font{};
  font.lfHeight = -kFirstFontPixels;
  font.lfWeight = FW_NORMAL;
  // Copies at most one character less than the array holds; the terminator comes from the zeroed
  // LOGFONTW.
  std::wcsncpy(font.lfFaceName, kFirstFontFace, std::size(font.lfFaceName) - 1);
  return font;
}

}  // namespace

CTextOverlayProperties::CTextOverlayProperties(IUnknown* outer)
    : CInterfacePage(L"orvantis Text Overlay Property Page", outer, OverlayTemplate(), L"Orva Text Overlay"),
      m_font(FirstFont()),
      m_textColour(RGB(255, 255, 255)),
      m_backColour(RGB(0, 0, 0)) {}

CTextOverlayProperties::~CTextOverlayProperties() {
  // WM_SETFONT does not pass ownership to the control, so the page has to delete the font itself.
  if (m_sampleFont) DeleteObject(m_sampleFont);
}

CUnknown* CTextOverlayProperties::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new CTextOverlayProperties(outer);
}

HRESULT CTextOverlayProperties::OnActivate() {
  if (!m_object) return E_UNEXPECTED;
  // The range is set before the position below, because a trackbar holds its position within its
  // range.
  SendDlgItemMessageW(m_Dlg, kOverlayAlpha, TBM_SETRANGEMIN, FALSE, 0);
  SendDlgItemMessageW(m_Dlg, kOverlayAlpha, TBM_SETRANGEMAX, TRUE, 100);
  LONG items = 0;
  // With no items in the filter the font goes back to the first one, while text, colours, alpha
  // and rectangle keep their last values.
  if (SUCCEEDED(m_object->GetItemCount(&items)) && items == 0) m_font = FirstFont();
  SetDlgItemTextW(m_Dlg, kOverlayText, m_text.c_str());
  SendDlgItemMessageW(m_Dlg, kOverlayAlpha, TBM_SETPOS, TRUE, m_alphaPercent);
  const LONG edges[] = {m_rect.left, m_rect.top, m_rect.right, m_rect.bottom};
  for (int i = 0; i < 4; ++i) SetDialogItemNumber(m_Dlg, kOverlayLeft + i, edges[i]);
  ShowSampleFont();
  return S_OK;
}

void CTextOverlayProperties::ShowSampleFont() {
  HFONT font = CreateFontIndirectW(&m_font);
  // The control gets the new font before the old one is deleted, so it never draws with a deleted
  // handle.
  SendDlgItemMessageW(m_Dlg, kOverlaySample, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (m_sampleFont) DeleteObject(m_sampleFont);
  m_sampleFont = font;
}

// The values are stored in the members before the filter is called, so they are kept even when
// AddText fails. Alpha and rectangle need the index AddText returns, hence they follow only on
// success.
void CTextOverlayProperties::AddItem() {
  m_text = DialogItemText(m_Dlg, kOverlayText, kTextLimit);
  m_alphaPercent = static_cast<int>(SendDlgItemMessageW(m_Dlg, kOverlayAlpha, TBM_GETPOS, 0, 0));
  LONG edges[4];
  for (int i = 0; i < 4; ++i) {
    edges[i] = std::min<LONG>(static_cast<LONG>(ParseUnsignedText(DialogItemText(m_Dlg, kOverlayLeft + i))), kRectMax);
  }
  m_rect = RECT{edges[0], edges[1], edges[2], edges[3]};
  LONG index = -1;
  if (SUCCEEDED(m_object->AddText(m_text.c_str(), FALSE, m_font, m_textColour, m_backColour, &index))) {
    // The slider's 0 to 100 becomes the 0.0 to 1.0 the filter accepts: 75 gives 0.75.
    m_object->SetItemAlpha(index, m_alphaPercent / 100.0);
    // Replaces the rect AddText measured, so the text wraps at the width entered on the page.
    m_object->SetItemRect(index, m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
  }
  SendDlgItemMessageW(m_Dlg, kOverlayItemList, LVM_DELETEALLITEMS, 0, 0);
}

bool CTextOverlayProperties::SelectFont() {
  ui::ChooserAnswer chosen;
  chosen.path = m_font.lfFaceName;
  // Converts pixels at 96 dpi to points of 1/72 inch: an lfHeight of -24 gives 18. This relies on
  // lfHeight being negative, as FirstFont and the line that stores the choice make it.
  chosen.pointSize = -m_font.lfHeight * 72 / 96;
  chosen.bold = m_font.lfWeight >= FW_BOLD;
  chosen.italic = m_font.lfItalic != 0;
  if (!ui::ChooseFontFace(m_Dlg, &chosen)) return false;
  std::wcsncpy(m_font.lfFaceName, chosen.path.c_str(), std::size(m_font.lfFaceName) - 1);
  // wcsncpy writes no terminator when the name fills the whole count, so the last element is ended
  // by hand.
  m_font.lfFaceName[std::size(m_font.lfFaceName) - 1] = L'\0';
  // Adding 36, half of 72, rounds to the nearest pixel: 11 points give 1092 / 72, so -15, where
  // plain truncation would give -14. A size of zero or less keeps the old height.
  if (chosen.pointSize > 0) m_font.lfHeight = -(chosen.pointSize * 96 + 36) / 72;
  m_font.lfWeight = chosen.bold ? FW_BOLD : FW_NORMAL;
  m_font.lfItalic = chosen.italic ? 1 : 0;
  ShowSampleFont();
  return true;
}

INT_PTR CTextOverlayProperties::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  // Without a connected filter even button clicks go to the base class, so the commands below may
  // use m_object unchecked.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED || !m_object) {
    return CBasePropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
  }
  switch (LOWORD(wParam)) {
    case kOverlayAddItem: AddItem(); break;
    case kOverlayClearItems:
      m_object->ClearItems();
      SendDlgItemMessageW(m_Dlg, kOverlayItemList, LVM_DELETEALLITEMS, 0, 0);
      break;
    case kOverlaySelectFont:
      // A cancelled font choice changed nothing, so it returns before SetDirty.
      if (!SelectFont()) return TRUE;
      break;
    // A chosen colour applies to items added afterwards; those already in the filter keep theirs.
    case kOverlayTextColour: ui::ChooseColour(m_Dlg, &m_textColour); break;
    case kOverlayBackColour: ui::ChooseColour(m_Dlg, &m_backColour); break;
    default: return FALSE;
  }
  SetDirty();
  return TRUE;
}
