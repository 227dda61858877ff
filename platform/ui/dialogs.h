// Dialogs made from templates: a template is a C++ table (caption, size and
// items in dialog units, styles, font); creating a dialog creates its items
// as controls (or, for an item naming a class id in braces, a hosted control:
// control_host.h), sends WM_INITDIALOG and hands the dialog to the front end,
// which shows it (natively, or headless). Controls are then reached by id.
#pragma once

#include <string>
#include <vector>

#include "ui/controls.h"

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
using HACCEL = void*;

inline constexpr const wchar_t* WC_DIALOGW = L"#32770";

namespace ui {

struct DialogItem {
  int id;
  std::wstring className;  // a control class, or "{clsid}" for a hosted control
  std::wstring text;
  int x, y, cx, cy;  // dialog units
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
};

struct DialogTemplate {
  std::wstring caption;
  int cx, cy;  // dialog units
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  DWORD exStyle = 0;
  std::wstring fontName = L"MS Shell Dlg";
  int pointSize = 8;
  std::vector<DialogItem> items = {};
};

// The dialog base units: the font's average width over the 52 letters
// (rounded as Windows does) and its height, in pixels.
struct DialogBaseUnits {
  int x;
  int y;
};
// The base units of a dialog font: measured by the front end when it has a
// screen, else those of the fixed font ("MS Shell Dlg" and "Arial" are DejaVu Sans).
DialogBaseUnits BaseUnitsFor(const std::wstring& fontName, int pointSize);
// The front end installs the measured font: the extent of the 52 letters and the height, in pixels.
void SetMeasuredFont(int widthOf52Letters, int height);
// Dialog units to pixels (x * base.x / 4, y * base.y / 8, rounded as MulDiv does).
RECT DialogUnitsToPixels(const RECT& units, DialogBaseUnits base);

// The template a dialog was made from (null for a window that is no dialog of ours).
const DialogTemplate* TemplateOf(HWND dialog);
// A check run before a message is dispatched (a dialog's PreTranslateMessage,
// its accelerators): true when it took the message.
using PreTranslateHook = bool (*)(void* context, MSG* message);
void SetPreTranslateHook(HWND dialog, PreTranslateHook hook, void* context);
// What a message loop does with each message: the pre-translate hooks of the
// target window and its parents, then the dialog keys (IsDialogMessageW) of
// the dialog it belongs to, then DispatchMessageW.
void ProcessMessage(MSG* message);
// Runs every message waiting for the calling thread (headless tests, the native loop).
void PumpWaitingMessages();
// True once EndDialog was called (or the dialog is gone).
bool DialogEnded(HWND dialog);

}  // namespace ui

// Creates the dialog and its items on the calling thread; WM_INITDIALOG gets
// `param`. Visible when the template's style says WS_VISIBLE.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const ui::DialogTemplate* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
// Creates the dialog, runs it modally (the front end's loop) until EndDialog,
// destroys it and answers EndDialog's result (-1 when it could not be made).
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const ui::DialogTemplate* dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL MapDialogRect(HWND dialog, RECT* rect);
// Asked by Enter: a dialog that answers DC_HASDEFID in the high word names its
// default button in the low word (0: none, Enter presses nothing).
inline constexpr UINT DM_GETDEFID = WM_USER;
inline constexpr WORD DC_HASDEFID = 0x534B;
// Enter (the focused push button, the button DM_GETDEFID names, the default button or IDOK), Escape (IDCANCEL), Space
// on a button, Tab, and Alt+Space (the system menu): TRUE when the message was one of them.
BOOL IsDialogMessageW(HWND dialog, MSG* message);

// Accelerators: a key with modifiers and the command it sends.
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// A key down matching an entry sends WM_COMMAND (cmd, 1) to `window`: TRUE then.
int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message);
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
// Negative when the key is down (as input last set it).
SHORT GetKeyState(int key);
