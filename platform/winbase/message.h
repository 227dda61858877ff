// Message queues standing in for windows.
//
// An HWND is a handle to a message window of ours: a window procedure, a user
// data value and the message queue of the thread that owns it. PostMessageW
// queues a message; SendMessageW runs the window procedure on the owning
// thread and waits for its result. The owning thread pumps its queue with
// GetMessageW/PeekMessageW and DispatchMessageW; while it waits inside
// GetMessageW, or inside its own SendMessageW to another thread, it runs the
// messages other threads send it. A window created with MessagePump::kOwnThread
// gets a thread of its own that pumps until the window is destroyed.
#pragma once

#include "winbase/hresult.h"
#include "winbase/types.h"

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR timerId, DWORD tickCount);

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWLP_ID = -12;

namespace winbase {

enum class MessagePump {
  kCallerThread,  // the creating thread owns the window and pumps its queue
  kOwnThread,     // a new thread owns the window and pumps until it is destroyed
};

// A window whose messages go to `proc`. `context` is its initial GWLP_USERDATA.
// Null (ERROR_INVALID_PARAMETER) without a procedure.
HWND CreateMessageWindow(WNDPROC proc, void* context, MessagePump pump = MessagePump::kCallerThread);

// True when the calling thread owns the window (runs its procedure).
bool IsOwnedByCaller(HWND window);

// The calling thread's queue as a descriptor an event loop (the GTK loop of a
// UI) watches: it becomes readable when a message is posted or sent to the
// thread, a timer is set or a quit is asked for (and at once when one is
// waiting). The loop reads its 8 bytes, then drains with PeekMessageW.
int QueueWakeFd();
// Milliseconds until the calling thread's next timer is due (0: due now), -1 without timers.
int NextTimerDelay();

}  // namespace winbase

// Sends WM_DESTROY, then destroys the window's child windows (window.h) the
// same way, then drops the window's queued messages and timers; sends still
// waiting for it return 0. Only the owning thread may destroy a window,
// except that any thread may destroy a kOwnThread window (it is destroyed on
// its own thread; the call waits). Others get ERROR_ACCESS_DENIED. A child
// owned by another thread is destroyed on that thread, the call waiting
// until it pumps its messages, as on Windows.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that is gone.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 0 with ERROR_INVALID_WINDOW_HANDLE for a window that is gone, also when it
// goes while the send waits. Blocks until the owning thread pumps.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The calling thread's next message for `filter` (null: any of its windows)
// within [first, last] (both 0: any). Posted messages come in order, then a
// quit request, then due timers. Returns FALSE for WM_QUIT, -1 with
// ERROR_INVALID_WINDOW_HANDLE for a filter window that is gone.
BOOL GetMessageW(LPMSG message, HWND filter, UINT first, UINT last);
// The same without waiting: FALSE when there is nothing. PM_NOREMOVE leaves
// the message in the queue.
BOOL PeekMessageW(LPMSG message, HWND filter, UINT first, UINT last, UINT remove);
// Runs the window procedure (or, for WM_TIMER with a TIMERPROC, the timer
// procedure) and returns its result.
LRESULT DispatchMessageW(const MSG* message);
// There is no keyboard input to translate: always FALSE.
BOOL TranslateMessage(const MSG* message);
// Makes the calling thread's GetMessageW return FALSE once its posted
// messages are drained.
void PostQuitMessage(int exitCode);

// GWLP_USERDATA, GWL_STYLE, GWLP_ID and GWLP_WNDPROC (the procedure; setting
// one answers the previous, which the new one passes messages on to with
// CallWindowProcW); other indexes fail with ERROR_INVALID_INDEX.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);

// WM_TIMER (wParam = timerId, lParam = the TIMERPROC) comes to the window's
// queue every `elapse` ms (at least 10) while nothing else is queued; a timer
// that falls behind fires once, not once per missed interval. Setting an
// existing id restarts it. Returns timerId, 0 for a window that is gone.
UINT_PTR SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR timerId);
// Runs `proc` for the message (a subclassing procedure passing a message on).
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
