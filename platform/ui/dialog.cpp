/*
 * Ties a C++ object to a dialog window, so that messages reaching a plain callback end up in the
 * object's virtual handlers. DoModal and Create pass `this` as the creation parameter;
 * WM_INITDIALOG brings it to CALLBACK_Proc, which records it in a map shared by the process. Later
 * messages find the object there by window handle, and WM_DESTROY removes the entry once the
 * handlers have run. Messages that come before WM_INITDIALOG find no object and are answered
 * FALSE.
 */
#include "ui/dialog.h"

#include <map>
#include <mutex>

#include "ui/common_dialogs.h"

namespace ui {
namespace {

std::mutex g_dialogsLock;
std::map<HWND, Dialog*>& DialogObjects() {
  static auto* objects = new std::map<HWND, Dialog*>;
  return *objects;
}

Dialog* ObjectOf(HWND dialog) {
  std::lock_guard guard(g_dialogsLock);
  auto found = DialogObjects().find(dialog);
  return found == DialogObjects().end() ? nullptr : found->second;
}

}  // namespace

Dialog::Dialog(DialogTemplate dialogTemplate) : template_(std::move(dialogTemplate)) {}

Dialog::~Dialog() { DestroyWindow(); }

INT_PTR Dialog::DoModal(HWND parent) {
  return DialogBoxIndirectParamW(nullptr, &template_, parent, &CALLBACK_Proc, reinterpret_cast<LPARAM>(this));
}

bool Dialog::Create(HWND parent) {
  DialogTemplate modeless = template_;
  modeless.style |= WS_VISIBLE;
  return CreateDialogIndirectParamW(nullptr, &modeless, parent, &CALLBACK_Proc, reinterpret_cast<LPARAM>(this)) !=
         nullptr;
}

void Dialog::DestroyWindow() {
  // From the destructor, the derived part is already gone, so WM_DESTROY reaches Dialog's own
  // OnDestroy, not an override.
  if (m_hWnd && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

void Dialog::EndDialog(INT_PTR result) { ::EndDialog(m_hWnd, result); }

BOOL Dialog::OnCommand(WPARAM wParam, LPARAM) {
  switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    default: return FALSE;
  }
}

bool Dialog::PreTranslate(void* context, MSG* message) {
  auto* self = static_cast<Dialog*>(context);
  return GuardCallback(
      self->m_hWnd, [&] { return self->PreTranslateMessage(message) != FALSE; }, false);
}

INT_PTR Dialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog();
    case WM_COMMAND: return OnCommand(wParam, lParam);
    case WM_NOTIFY: {
      LRESULT result = 0;
      // Zero would read as not handled, so a handled notification with result 0 answers TRUE; a
      // result of 5 stays 5.
      return OnNotify(wParam, lParam, &result) ? (result ? result : TRUE) : FALSE;
    }
    case WM_DESTROY: OnDestroy(); return 0;
    default: {
      bool handled = true;
      const LRESULT result = OnMessage(message, wParam, lParam, &handled);
      return handled ? (result ? result : TRUE) : FALSE;
    }
  }
}

INT_PTR Dialog::CALLBACK_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = ObjectOf(dialog);
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    self->m_hWnd = dialog;
    {
      // Held only for the insertion: handlers may send messages that re-enter this procedure, and
      // ObjectOf takes the same non-recursive mutex.
      std::lock_guard guard(g_dialogsLock);
      DialogObjects()[dialog] = self;
    }
    SetPreTranslateHook(dialog, &PreTranslate, self);
  }
  if (!self) return FALSE;
  const INT_PTR result = GuardCallback(
      dialog, [&] { return self->Handle(message, wParam, lParam); }, INT_PTR{0});
  if (message == WM_DESTROY) {
    std::lock_guard guard(g_dialogsLock);
    DialogObjects().erase(dialog);
    // m_hWnd is cleared only if it still names this window, as the object may have moved on to
    // another.
    if (self->m_hWnd == dialog) self->m_hWnd = nullptr;
  }
  return result;
}

}  // namespace ui
