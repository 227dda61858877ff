// What a control holds, as the front end (which mirrors it onto native
// widgets) and tests read it. The state lives with the control's window
// procedure (control_window.cpp) and changes only through messages.
#pragma once

#include <string>
#include <vector>

#include "ui/controls.h"
#include "winbase/gdi.h"

namespace ui {

enum class ControlKind {
  kNone,  // not a control of ours (a dialog, a hosted control's window)
  kPushButton,
  kCheckBox,
  kRadioButton,
  kGroupBox,
  kStatic,
  kEdit,
  kComboBox,
  kListView,
  kProgress,
  kTrackbar,
};

struct ListItem {
  std::wstring text;
  int image = -1;
  UINT state = 0;  // LVIS_SELECTED, the overlay and state image indexes
  LPARAM param = 0;
};

struct ControlState {
  ControlKind kind = ControlKind::kNone;
  int id = 0;
  DWORD style = 0;
  std::wstring text;
  bool enabled = true;
  bool visible = false;
  WPARAM check = BST_UNCHECKED;
  std::vector<ListItem> items;  // combo box and list view entries
  int selection = -1;           // combo box
  int rangeMin = 0;
  int rangeMax = 100;
  int position = 0;                                   // progress bar and trackbar
  COLORREF barColour = CLR_DEFAULT;                   // progress bar (PBM_SETBARCOLOR)
  void* image = nullptr;                              // BM_SETIMAGE / STM_SETIMAGE
  void* imageLists[3] = {nullptr, nullptr, nullptr};  // a list view's, by LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE
  void* font = nullptr;                               // WM_SETFONT
  std::wstring tooltip;                               // a tooltip control's text for this control
};

// The colours the dialog answers for a control through WM_CTLCOLOR* (text
// colour set on the context, the brush's colour as background); empty when
// the dialog leaves the control's colours alone.
struct ControlColours {
  bool custom = false;
  COLORREF text = 0;
  COLORREF background = 0;
};
// A brush that is no solid one (none, the hollow brush) shows the dialog's background.
ControlColours AskControlColours(HWND control);
// The colour of the solid brush the dialog answers to WM_CTLCOLORDLG; false when it answers none.
bool AskDialogBackground(HWND dialog, COLORREF* colour);

ControlKind KindOf(HWND window);
// A copy of the control's state (kind kNone for a window that is no control).
ControlState GetControlState(HWND window);

}  // namespace ui
