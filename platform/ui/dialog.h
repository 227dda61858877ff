// A dialog class in the style of the class library the system's dialog code
// was written for: a template, virtual handlers (the message map), modal
// (DoModal) or modeless (Create), PreTranslateMessage before any child sees
// a message. No exception leaves a handler: it is reported and logged.
#pragma once

#include "ui/dialogs.h"

namespace ui {

class Dialog {
 public:
  explicit Dialog(DialogTemplate dialogTemplate);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally; EndDialog's result, -1 when it could not be made.
  INT_PTR DoModal(HWND parent = nullptr);
  // A modeless dialog, shown at once; false when it could not be made.
  bool Create(HWND parent = nullptr);
  void DestroyWindow();
  void EndDialog(INT_PTR result);

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  const DialogTemplate& Template() const { return template_; }

  HWND m_hWnd = nullptr;

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  // WM_COMMAND: IDOK runs OnOK, IDCANCEL OnCancel.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }
  // Every other message; `handled` false lets the dialog's default run.
  virtual LRESULT OnMessage(UINT, WPARAM, LPARAM, bool* handled) {
    *handled = false;
    return 0;
  }
  virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnDestroy() {}

 private:
  static INT_PTR CALLBACK_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  static bool PreTranslate(void* context, MSG* message);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

  DialogTemplate template_;
};

}  // namespace ui
