// A test dialog with every control kind, which logs every notification it
// gets as one line ("1001 EN_CHANGE", "1040 NM_CLICK 2"), and the script of
// user actions the headless and the native runs both play.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/control_state.h"
#include "ui/dialog.h"
#include "ui/fonts.h"
#include "ui/menus.h"
#include "ui/paint.h"

namespace ui_test {

enum GalleryId : int {
  kEdit = 1001,
  kPassword = 1002,
  kReadOnly = 1003,
  kPushButton = 1010,
  kCheckBox = 1011,
  kRadioA = 1012,
  kRadioB = 1013,
  kGroupBox = 1014,
  kLink = 1020,
  kChoiceList = 1030,
  kEditableCombo = 1031,
  kList = 1040,
  kProgress = 1050,
  kSlider = 1051,
  kRefreshCommand = 2001,  // F5
};
// The link's look: blue on a light yellow, bold and underlined, with a tooltip.
inline constexpr COLORREF kLinkText = RGB(0, 0, 255);
inline constexpr COLORREF kLinkBackground = RGB(255, 255, 224);
inline constexpr const wchar_t* kLinkTooltip = L"Opens the help page";

// 579 x 375 dialog units.
ui::DialogTemplate GalleryTemplate();

class GalleryDialog : public ui::Dialog {
 public:
  GalleryDialog();
  ~GalleryDialog() override;
  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Lines without focus changes (which a window manager may add on its own).
  std::vector<std::string> LogWithoutFocus() const;
  // Runs once the dialog is up (inside DoModal).
  std::function<void(GalleryDialog&)> onShown;
  // Runs after a command was logged, with the command's id (what the program does on a click).
  std::function<void(GalleryDialog&, int id)> onCommand;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;
  BOOL PreTranslateMessage(MSG* message) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  std::vector<std::string> log_;
  HACCEL accelerators_ = nullptr;
  void* linkFont_ = nullptr;   // bold and underlined
  void* linkBrush_ = nullptr;  // the link's background, answered to WM_CTLCOLORSTATIC
};

std::string NotificationName(UINT message, WPARAM wParam, LPARAM lParam);

// The script both runs play: each step names what the user does.
struct ScriptStep {
  enum Kind { kType, kClick, kChoose, kClickListItem, kKey } kind;
  int id;
  std::wstring text = L"";  // kType
  int index = 0;            // kChoose, kClickListItem; the key for kKey
};
std::vector<ScriptStep> GalleryScript();
// The log the script must give.
std::vector<std::string> ExpectedScriptLog();

}  // namespace ui_test
