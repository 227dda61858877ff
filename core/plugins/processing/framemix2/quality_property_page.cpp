/*
 * Builds the mixer's settings dialog and turns its arrow clicks into rectangle changes on the
 * filter. The template and the click handling both read kMixerInputButtons, so a button's id alone
 * tells its input and direction. OnConnect fetches the IVideoPlacement that Nudge works through,
 * and OnDisconnect gives it back. OnReceiveMessage passes a click to Nudge, which reads the
 * current rectangle, shifts one edge and writes it straight back, so the page holds no edit of its
 * own.
 */
#include "core/plugins/processing/framemix2/quality_property_page.h"

#include <iterator>

namespace {

constexpr const wchar_t* kGroupNames[] = {L"First stream", L"2nd stream", L"3rd stream", L"4th stream"};
// A nudge moves a vertical edge by 2 and a horizontal one by 8.
constexpr LONG kVerticalStep = 2;
// Both steps are multiples of the alignment that SetPlacement applies (at most 4 across and 2
// down), so an aligned edge lands exactly: left 16 goes to 8. A step of 2 across could be lost to
// rounding, as 16 + 2 is cut back to 16.
constexpr LONG kHorizontalStep = 8;

ui::DialogTemplate MixerTemplate() {
  ui::DialogTemplate t{L"", 220, 120, WS_CHILD, 0, L"MS Shell Dlg", 8};
  constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  for (int i = 0; i < 4; ++i) {
    // Two columns and two rows: input 3 gets x = 7 + 106 = 113 and y = 7 + 55 = 62.
    const int x = 7 + (i % 2) * 106;
    const int y = 7 + (i / 2) * 55;
    const MixerInputButtons& b = kMixerInputButtons[i];
    t.items.push_back({-1, WC_BUTTONW, kGroupNames[i], x, y, 100, 50, WS_CHILD | WS_VISIBLE | BS_GROUPBOX});
    t.items.push_back({b.up, WC_BUTTONW, L"^", x + 40, y + 10, 20, 12, kButton});
    t.items.push_back({b.left, WC_BUTTONW, L"<", x + 15, y + 23, 20, 12, kButton});
    t.items.push_back({b.zero, WC_BUTTONW, L"0", x + 40, y + 23, 20, 12, kButton});
    t.items.push_back({b.right, WC_BUTTONW, L">", x + 65, y + 23, 20, 12, kButton});
    t.items.push_back({b.down, WC_BUTTONW, L"v", x + 40, y + 36, 20, 12, kButton});
  }
  return t;
}

// Moves the rectangle's edge as the button says: the near edge back while it
// can go, else the far edge out.
void NudgeEdges(RECT& r, int button, const MixerInputButtons& b) {
  if (button == b.up) {
    if (r.top >= 1)
      r.top -= kVerticalStep;
    else
      r.bottom += kVerticalStep;
  } else if (button == b.down) {
    if (r.bottom >= 1)
      r.bottom -= kVerticalStep;
    else
      r.top += kVerticalStep;
  } else if (button == b.right) {
    if (r.right >= 1)
      r.right -= kHorizontalStep;
    else
      r.left += kHorizontalStep;
  } else if (button == b.left) {
    if (r.left >= 1)
      r.left -= kHorizontalStep;
    else
      r.right += kHorizontalStep;
  }
}

}  // namespace

CQualityProperties::CQualityProperties(IUnknown* outer)
    : CCommandDirtyPage(L"Quality Property Page", outer, MixerTemplate(), L"Video Mixer 2 Property Page") {}

CUnknown* CQualityProperties::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new CQualityProperties(outer);
}

HRESULT CQualityProperties::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  // Any failure of the query is reported as E_NOINTERFACE. On success the reference is kept until
  // OnDisconnect.
  return FAILED(object->QueryInterface(IID_IVideoPlacement, reinterpret_cast<void**>(&m_placement))) ? E_NOINTERFACE
                                                                                                     : S_OK;
}

HRESULT CQualityProperties::OnDisconnect() {
  m_placement.Release();
  return S_OK;
}

HRESULT CQualityProperties::OnActivate() {
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  return InitCommonControlsEx(&classes) ? S_OK : E_FAIL;
}

void CQualityProperties::Nudge(int id) {
  for (LONG input = 0; input < static_cast<LONG>(std::size(kMixerInputButtons)); ++input) {
    const MixerInputButtons& b = kMixerInputButtons[input];
    if (id != b.up && id != b.down && id != b.left && id != b.right) continue;
    RECT r{};
    // The mixer's GetPlacement fails for an input that has no pin yet, so the click is dropped;
    // calling SetPlacement regardless would create that pin.
    if (m_placement && SUCCEEDED(m_placement->GetPlacement(input, &r))) {
      NudgeEdges(r, id, b);
      m_placement->SetPlacement(input, &r);
    }
    return;
  }
}

INT_PTR CQualityProperties::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) Nudge(LOWORD(wParam));
  return CCommandDirtyPage::OnReceiveMessage(dialog, message, wParam, lParam);
}
