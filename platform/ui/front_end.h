// The front end shows what the model holds: natively (the program's UI
// library, when a display is there) or headless (the default), where modal
// loops pump the thread's queue and questions to the user get scripted
// answers that are recorded (headless.h).
#pragma once

#include <string>
#include <vector>

#include "ui/controls.h"
#include "winbase/gdi.h"

namespace ui {

struct MessageBoxRequest {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;  // MB_ buttons, icon and default button
};

enum class ChooserKind { kOpenFile, kSaveFile, kFolder, kFont, kColour };

struct ChooserRequest {
  ChooserKind kind;
  HWND owner;
  std::wstring title;
  std::wstring filter;   // file dialogs: "Name|*.ext;*.ext2|..." pairs
  std::wstring initial;  // a file or folder path, or a font's face name
  COLORREF colour = 0;
  int pointSize = 0;
};

struct ChooserAnswer {
  bool ok = false;
  std::wstring path;  // a file or folder, or a font's face name
  COLORREF colour = 0;
  int pointSize = 0;
  bool bold = false;
  bool italic = false;
};

struct MenuEntry {
  UINT id;  // 0: a separator
  std::wstring text;
  bool checked = false;
  bool disabled = false;
  bool isDefault = false;
};

struct PopupRequest {
  HWND owner;
  POINT at;  // screen coordinates
  std::vector<MenuEntry> entries;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // A dialog was made (its items exist, WM_INITDIALOG has run).
  virtual void DialogCreated(HWND dialog) = 0;
  // Shows the dialog and runs a loop until it ends (EndDialog).
  virtual void RunModal(HWND dialog) = 0;
  // EndDialog was called for a dialog RunModal runs.
  virtual void ModalEnded(HWND dialog) = 0;
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual ChooserAnswer Choose(const ChooserRequest& request) = 0;
  // The chosen entry's id, 0 when nothing was chosen.
  virtual UINT TrackPopup(const PopupRequest& request) = 0;
  virtual void Beep(UINT type) = 0;
};

// The front end in use: the headless one unless a native one was installed.
FrontEnd& CurrentFrontEnd();
// Installs a front end (null: back to headless). Done once at start-up.
void SetFrontEnd(FrontEnd* frontEnd);

}  // namespace ui
