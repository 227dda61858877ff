// Windows beyond message queues: window classes, child and message-only
// windows, position, size, visibility and text, the enumeration of our own
// top-level windows, the console window (a headless root every process has),
// and a surface that keeps the last frame a video renderer handed to a
// window. Nothing is drawn to a screen here; a window keeps its last frame
// (for tests and for a UI layer to show).
#pragma once

#include <vector>

#include "winbase/message.h"
#include "winbase/types.h"

using ATOM = WORD;
using HMENU = void*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using WNDENUMPROC = BOOL (*)(HWND window, LPARAM lParam);

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

// lParam of WM_CREATE.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

// The parent of a message-only window.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<intptr_t>(-3));
inline const HWND HWND_TOP = nullptr;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

inline constexpr WPARAM SIZE_RESTORED = 0;

// Sent by ShowWindow to the window when its own visibility changes (SWP_SHOWWINDOW or SWP_HIDEWINDOW).
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

// Registers a class for CreateWindowExW; 0 (ERROR_CLASS_ALREADY_EXISTS) for a name in use.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// A window of a registered class, owned and pumped by the calling thread.
// WM_CREATE is sent before the call returns (-1 from it destroys the window
// and answers null). Parent HWND_MESSAGE makes a message-only window, which
// is never visible nor enumerated.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// What a window procedure does with a message it does not handle: WM_SETTEXT
// keeps the text (TRUE); anything else is ignored (0).
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The process's headless root window: top-level, hidden, pumped by a thread of its own.
HWND GetConsoleWindow();
HWND GetParent(HWND window);
// Makes `window` a child of `parent` (null: top-level; HWND_MESSAGE: a
// message-only window again); answers the previous parent.
HWND SetParent(HWND window, HWND parent);
// The name of the class the window was created with (empty for a message window).
int GetClassNameW(HWND window, LPWSTR buffer, int size);

// Answers whether the window was visible before. A change made on the window's
// own thread sends it WM_WINDOWPOSCHANGED.
BOOL ShowWindow(HWND window, int command);
// Visible itself and every parent.
BOOL IsWindowVisible(HWND window);
// Position relative to the parent; a change of size sends WM_SIZE (SIZE_RESTORED, width | height << 16).
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// (0, 0, width, height): windows have no frame here.
BOOL GetClientRect(HWND window, RECT* rect);
// In screen coordinates: the position plus every parent's.
BOOL GetWindowRect(HWND window, RECT* rect);
// Posts one WM_PAINT until the window has handled it.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Our own top-level windows (not message-only, visible or not), in creation order.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
// The text the window keeps (read directly, so any thread may ask).
int GetWindowTextW(HWND window, LPWSTR buffer, int size);
// Sends WM_SETTEXT (on the owner's thread); a procedure that passes it to
// DefWindowProcW keeps the text, so controls can notify their parent.
BOOL SetWindowTextW(HWND window, LPCWSTR text);

namespace winbase {

// The window styles (GWL_STYLE of Get/SetWindowLongPtrW).
LONG_PTR GetWindowStyle(HWND window);
LONG_PTR SetWindowStyle(HWND window, LONG_PTR style);
// A child window's control id (GWLP_ID).
LONG_PTR GetWindowId(HWND window);
LONG_PTR SetWindowId(HWND window, LONG_PTR id);
// WM_PAINT was taken: InvalidateRect may post it again.
void PaintHandled(HWND window);

// The window's direct children, in creation order.
std::vector<HWND> ChildWindows(HWND window);

// A frame for the window's surface: top-down 32-bit RGB (B, G, R, unused per pixel).
struct WindowFrame {
  int width = 0;
  int height = 0;
  std::vector<BYTE> pixels;
};
// Keeps the frame as the window's last frame; FALSE for a window that is gone.
BOOL SetWindowFrame(HWND window, WindowFrame frame);
// The window's last frame; false when it has none.
bool GetWindowFrame(HWND window, WindowFrame* frame);

}  // namespace winbase
