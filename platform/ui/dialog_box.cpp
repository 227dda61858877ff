// Dialog windows: creation from a template, the dialog procedure around the
// caller's, the modal run through the front end, EndDialog, and the calls
// by control id.
//
// Threads: a dialog is made, run and destroyed on one thread (its owner);
// other threads reach it by sends. One leaf lock guards the table of dialogs.
#include <map>
#include <memory>
#include <mutex>

#include "ui/common_dialogs.h"
#include "ui/control_host.h"
#include "ui/control_state.h"
#include "ui/dialogs.h"
#include "ui/input.h"
#include "ui/key_state.h"
#include "ui/menus.h"

namespace ui {
namespace {

// Shared ownership lets a caller go on reading this after the window is destroyed and its table
// entry erased, as DialogBoxIndirectParamW does for `result`.
struct DialogData {
  DialogTemplate dialogTemplate;
  DLGPROC proc = nullptr;
  LPARAM param = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  PreTranslateHook hook = nullptr;
  void* hookContext = nullptr;
};

struct DialogTable {
  std::mutex lock;
  std::map<HWND, std::shared_ptr<DialogData>> dialogs;
};

DialogTable& Dialogs() {
  static DialogTable* table = new DialogTable;
  return *table;
}

std::shared_ptr<DialogData> Find(HWND dialog) {
  DialogTable& t = Dialogs();
  std::lock_guard guard(t.lock);
  auto found = t.dialogs.find(dialog);
  return found == t.dialogs.end() ? nullptr : found->second;
}

// The data of the dialog being created on this thread, until WM_CREATE takes it.
thread_local std::shared_ptr<DialogData> t_creating;

// The caller's procedure sees each message first; a nonzero answer ends the processing, and zero
// lets the defaults below run. The local `data` keeps the state alive even if that procedure
// destroys the dialog.
LRESULT DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE && t_creating) {
    std::lock_guard guard(Dialogs().lock);
    // Moving empties t_creating, so another window created later on this thread cannot take the
    // same data.
    Dialogs().dialogs[dialog] = std::move(t_creating);
  }
  auto data = Find(dialog);
  // The text is stored before the caller's procedure runs, so a handler that reads the caption
  // gets the new one.
  if (message == WM_SETTEXT) DefWindowProcW(dialog, message, wParam, lParam);
  INT_PTR answer = 0;
  if (data && data->proc) {
    answer = GuardCallback(
        dialog, [&] { return data->proc(dialog, message, wParam, lParam); }, INT_PTR{0});
  }
  if (message == WM_DESTROY) {
    ForgetSystemMenu(dialog);
    std::lock_guard guard(Dialogs().lock);
    // Erased only after the caller's procedure has handled WM_DESTROY, so lookups by handle still
    // work inside that handler.
    Dialogs().dialogs.erase(dialog);
  }
  if (answer) return answer;
  // Closing becomes a press of Cancel, so the close box and the system menu take the same path as
  // the Cancel button.
  if (message == WM_CLOSE) SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  if (message == WM_CONTEXTMENU && reinterpret_cast<HWND>(wParam) == dialog) {
    // Screen coordinates can be negative left of or above the primary monitor; the cast keeps the
    // sign, so a low word of 0xFFF6 gives -10, not 65526.
    ShowSystemMenu(dialog, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
  }
  if (message == WM_SETTEXT) return TRUE;
  return 0;
}

void RegisterDialogClass() {
  // The static initializer runs once even when several threads create their first dialog together.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DialogProc;
    windowClass.lpszClassName = WC_DIALOGW;
    RegisterClassExW(&windowClass);
    return true;
  }();
  (void)registered;
}

bool IsHostedClass(const std::wstring& className) { return !className.empty() && className.front() == L'{'; }

void CreateItems(HWND dialog, const DialogTemplate& dialogTemplate, DialogBaseUnits base) {
  for (const DialogItem& item : dialogTemplate.items) {
    // Both edges are converted and the size is their difference, so items that touch in dialog
    // units touch in pixels. With base.x 7, x 2 and cx 50 give edges 4 and 91, a width of 87,
    // where converting 50 alone would give 88.
    const RECT pixels = DialogUnitsToPixels(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy}, base);
    if (IsHostedClass(item.className)) {
      CreateHostedControl(dialog, item, pixels);
      continue;
    }
    // For a child window the menu argument carries the control id, which GetDlgItem later searches
    // for.
    CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, pixels.left,
                    pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top, dialog,
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
  }
}

// The first enabled, visible child with WS_TABSTOP.
HWND FirstTabStop(HWND dialog) {
  for (HWND child : winbase::ChildWindows(dialog)) {
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    // Tests the control's own style bit, not whether it is on screen, so it also works while the
    // dialog is still hidden.
    if ((style & WS_TABSTOP) && !(style & WS_DISABLED) && (style & WS_VISIBLE)) return child;
  }
  return nullptr;
}

}  // namespace

const DialogTemplate* TemplateOf(HWND dialog) {
  auto data = Find(dialog);
  return data ? &data->dialogTemplate : nullptr;  // kept until the dialog is destroyed
}

// A dialog holds one hook, and a later call replaces it. The dialog must already be in the table,
// which is so from WM_CREATE on; other windows are ignored.
void SetPreTranslateHook(HWND dialog, PreTranslateHook hook, void* context) {
  if (auto data = Find(dialog)) {
    data->hook = hook;
    data->hookContext = context;
  }
}

void ProcessMessage(MSG* message) {
  const bool isKey = message->message >= WM_KEYDOWN && message->message <= WM_SYSKEYDOWN;
  // Key messages carry their modifier bits in lParam. In other messages lParam means something
  // else, so no modifier counts as down.
  const KeyStateScope keys(isKey ? message->lParam : 0);
  HWND topDialog = nullptr;
  // Walks outwards from the target, so an inner dialog's hook runs before that of the dialog
  // around it. topDialog ends as the outermost dialog, whose keys then cover nested ones too.
  for (HWND window = message->hwnd; window; window = GetParent(window)) {
    auto data = Find(window);
    if (!data) continue;
    if (data->hook && data->hook(data->hookContext, message)) return;
    topDialog = window;
  }
  if (topDialog && IsDialogMessageW(topDialog, message)) return;
  DispatchMessageW(message);
}

void PumpWaitingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PM_REMOVE took the quit message off the queue; posting it again lets the enclosing message
      // loop end as well.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    ProcessMessage(&message);
  }
}

bool DialogEnded(HWND dialog) {
  auto data = Find(dialog);
  return !data || data->ended;
}


}  // namespace ui

HWND CreateDialogIndirectParamW(HINSTANCE, const ui::DialogTemplate* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
  if (!dialogTemplate) return nullptr;
  InitCommonControls();
  ui::RegisterDialogClass();
  auto data = std::make_shared<ui::DialogData>();
  data->dialogTemplate = *dialogTemplate;
  data->proc = proc;
  data->param = param;
  const ui::DialogBaseUnits base = ui::BaseUnitsFor(dialogTemplate->fontName, dialogTemplate->pointSize);
  const RECT size = ui::DialogUnitsToPixels(RECT{0, 0, dialogTemplate->cx, dialogTemplate->cy}, base);
  const DWORD style = dialogTemplate->style;
  // WM_CREATE arrives inside CreateWindowExW, so the data must be in place before that call.
  ui::t_creating = data;
  // Created hidden whatever the style says, so that the items exist and WM_INITDIALOG has filled
  // them before anything shows.
  HWND dialog =
      CreateWindowExW(dialogTemplate->exStyle, WC_DIALOGW, dialogTemplate->caption.c_str(), style & ~WS_VISIBLE, 0, 0,
                      size.right, size.bottom, (style & WS_CHILD) ? parent : nullptr, nullptr, nullptr, nullptr);
  // If creation failed before WM_CREATE, the data is still here, and the next dialog on this
  // thread would take it.
  ui::t_creating.reset();
  if (!dialog) return nullptr;
  // The items come before WM_INITDIALOG, whose handler expects to reach them by id.
  ui::CreateItems(dialog, data->dialogTemplate, base);
  const LRESULT focusDefault =
      SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(ui::FirstTabStop(dialog)), param);
  // The WM_INITDIALOG handler may have destroyed the dialog.
  if (!IsWindow(dialog)) return nullptr;
  // A zero answer means the handler placed the focus itself. The tab stop is looked up again
  // because the handler may have disabled or hidden the first one.
  if (focusDefault && !(style & WS_CHILD)) SetFocus(ui::FirstTabStop(dialog));
  if (style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
  ui::CurrentFrontEnd().DialogCreated(dialog);
  return dialog;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const ui::DialogTemplate* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
  ui::DialogTemplate modal = dialogTemplate ? *dialogTemplate : ui::DialogTemplate{};
  modal.style &= ~WS_VISIBLE;
  HWND dialog = CreateDialogIndirectParamW(instance, &modal, parent, proc, param);
  if (!dialog) return -1;
  // Held across the modal run, so the result can be read even if a handler destroys the window.
  // Without EndDialog the result stays 0.
  auto data = ui::Find(dialog);
  if (!data) return -1;
  // Set only after WM_INITDIALOG has run: an EndDialog made in that handler just marks the dialog
  // ended, and the modal run below is skipped.
  data->modal = true;
  // An owner that was already disabled, say by another modal dialog, must stay disabled
  // afterwards.
  const bool ownerWasEnabled = parent && IsWindowEnabled(parent);
  if (ownerWasEnabled) EnableWindow(parent, FALSE);
  if (!data->ended) ui::CurrentFrontEnd().RunModal(dialog);
  if (ownerWasEnabled) EnableWindow(parent, TRUE);
  const INT_PTR result = data->result;
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

// Hides and marks the dialog but does not destroy it: DialogBoxIndirectParamW does that for a
// modal one, while a modeless one stays until its owner destroys it. A second call overwrites the
// result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto data = ui::Find(dialog);
  if (!data) return FALSE;
  data->ended = true;
  data->result = result;
  ShowWindow(dialog, SW_HIDE);
  if (data->modal) ui::CurrentFrontEnd().ModalEnded(dialog);
  return TRUE;
}

// When several children share an id, the first one found wins.
HWND GetDlgItem(HWND dialog, int id) {
  for (HWND child : winbase::ChildWindows(dialog)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // Leaves an empty string for a missing control, which GetDlgItemInt relies on to report
    // failure.
    if (buffer && size > 0) buffer[0] = L'\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits are read either way: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
  // not.
  const std::wstring text = isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
  return SetDlgItemTextW(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  wchar_t text[64];
  GetDlgItemTextW(dialog, id, text, 64);
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but does not clear it on success.
  errno = 0;
  const long long value = std::wcstoll(text, &end, 10);
  // The whole text must be a number in range, so "" and "12a" fail. "-1" gives 0xFFFFFFFF when
  // signed and fails when unsigned. As failure also returns 0, only `translated` tells it from a
  // real zero.
  const bool ok = end != text && *end == L'\0' && errno == 0 &&
                  (isSigned ? (value >= INT32_MIN && value <= INT32_MAX) : (value >= 0 && value <= UINT32_MAX));
  if (translated) *translated = ok ? TRUE : FALSE;
  return ok ? static_cast<UINT>(value) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  // Both ends are included and ids without a control are skipped. A checkId outside the range
  // clears the whole group.
  for (int id = firstId; id <= lastId; ++id) CheckDlgButton(dialog, id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  const ui::DialogTemplate* dialogTemplate = ui::TemplateOf(dialog);
  // On FALSE the rectangle is left as it was; otherwise it is converted in place with the font of
  // the dialog's own template.
  if (!dialogTemplate || !rect) return FALSE;
  *rect = ui::DialogUnitsToPixels(*rect, ui::BaseUnitsFor(dialogTemplate->fontName, dialogTemplate->pointSize));
  return TRUE;
}
