// Threads: any thread may ask about or change a window's attributes; window
// procedures run on the owning thread (message.cpp). One lock guards the
// classes and the attributes of every window; it is never held while a
// window procedure or a callback runs, nor while message.cpp sends or posts
// (IsWindow, which takes only a queue lock, is the one call made with it held).
#include "winbase/window.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "winbase/error.h"

namespace winbase {
namespace {

// Keeps a table of attributes beside the windows that CreateMessageWindow makes, and builds the
// class, geometry, visibility and text calls on it. Reads and changes of one window go through
// Update, which locks the table, has Find check that the window is alive and then runs a small
// change on its entry; walks over several windows take the lock themselves and call Find. The lock
// is not recursive, so code holding it must not call Update or another function here that locks.
// Results are copied out under the lock, and messages and callbacks follow once it is released.
struct Attributes {
  HWND parent = nullptr;
  std::wstring className;
  LONG_PTR id = 0;  // a child's control id (the menu argument of CreateWindowExW)
  // Needed beside `parent`, which is null for message-only and top-level windows alike.
  bool messageOnly = false;
  DWORD style = 0;
  RECT rect{};  // relative to the parent
  std::wstring text;
  bool paintPosted = false;
  // A width of 0 means no frame is kept.
  WindowFrame frame;
};

// `windows` and `order` hold the same handles, so an entry must be added to or erased from both
// together. The map sorts by handle value, hence the separate order.
struct WindowTable {
  std::mutex lock;
  std::map<std::wstring, WNDPROC> classes;
  std::map<HWND, Attributes> windows;
  std::vector<HWND> order;  // creation order
};

WindowTable& Windows() {
  static WindowTable* table = new WindowTable;  // never destroyed: windows may outlive static destruction
  return *table;
}

// The window's attributes (made for a window created without them); null
// with ERROR_INVALID_WINDOW_HANDLE for a window that is gone. Table lock held.
Attributes* Find(HWND window) {
  WindowTable& t = Windows();
  // Liveness is tested at each lookup, and this is where entries of dead windows are dropped. A
  // loop that calls Find must therefore not iterate over `order` itself.
  if (!IsWindow(window)) {
    t.windows.erase(window);
    std::erase(t.order, window);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // An existing entry is left untouched, so a handle enters `order` once, at its first lookup;
  // CreateWindowExW makes that lookup right after creation.
  auto [entry, added] = t.windows.try_emplace(window);
  if (added) t.order.push_back(window);
  // Map entries do not move when others are added or erased, so the pointer holds while the lock
  // does, even across a Find for another window.
  return &entry->second;
}

// Runs `change` with the table lock held. For a window that is gone it is not run, so callers
// preset the result they want to answer then.
template <class Change>
BOOL Update(HWND window, Change change) {
  std::lock_guard guard(Windows().lock);
  Attributes* attributes = Find(window);
  if (!attributes) return FALSE;
  change(*attributes);
  return TRUE;
}

LRESULT ConsoleProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

LONG_PTR GetWindowStyle(HWND window) {
  LONG_PTR style = 0;
  Update(window, [&](Attributes& a) { style = a.style; });
  return style;
}

// Only the low 32 bits are kept. No message is sent, so changing WS_VISIBLE here is not announced
// as it is in ShowWindow.
LONG_PTR SetWindowStyle(HWND window, LONG_PTR style) {
  LONG_PTR previous = 0;
  Update(window, [&](Attributes& a) {
    previous = a.style;
    a.style = static_cast<DWORD>(style);
  });
  return previous;
}

LONG_PTR GetWindowId(HWND window) {
  LONG_PTR id = 0;
  Update(window, [&](Attributes& a) { id = a.id; });
  return id;
}

LONG_PTR SetWindowId(HWND window, LONG_PTR id) {
  LONG_PTR previous = 0;
  Update(window, [&](Attributes& a) { previous = std::exchange(a.id, id); });
  return previous;
}

void PaintHandled(HWND window) {
  Update(window, [](Attributes& a) { a.paintPosted = false; });
}

// Matches direct parents only, so grandchildren are left out; null finds windows without a parent,
// message-only ones included.
std::vector<HWND> ChildWindows(HWND window) {
  std::vector<HWND> children;
  WindowTable& t = Windows();
  std::lock_guard guard(t.lock);
  const std::vector<HWND> order = t.order;  // Find drops windows that are gone
  for (HWND candidate : order) {
    const Attributes* a = Find(candidate);
    if (a && a->parent == window) children.push_back(candidate);
  }
  return children;
}

BOOL SetWindowFrame(HWND window, WindowFrame frame) {
  return Update(window, [&](Attributes& a) { a.frame = std::move(frame); });
}

// Copies the pixels under the lock, so a later SetWindowFrame cannot alter the caller's frame;
// `*frame` is untouched when the answer is false.
bool GetWindowFrame(HWND window, WindowFrame* frame) {
  bool has = false;
  Update(window, [&](Attributes& a) {
    has = a.frame.width > 0;
    if (has) *frame = a.frame;
  });
  return has;
}

}  // namespace winbase

using winbase::Attributes;

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& t = winbase::Windows();
  std::lock_guard guard(t.lock);
  // emplace does not replace an existing entry, so a name in use keeps its first procedure.
  if (!t.classes.emplace(windowClass->lpszClassName, windowClass->lpfnWndProc).second) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return static_cast<ATOM>(t.classes.size());
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  auto& t = winbase::Windows();
  std::lock_guard guard(t.lock);
  if (!className || t.classes.erase(className) == 0) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  WNDPROC proc = nullptr;
  {
    // The procedure is copied out in a scope of its own, because Update below takes the same lock.
    auto& t = winbase::Windows();
    std::lock_guard guard(t.lock);
    auto found = className ? t.classes.find(className) : t.classes.end();
    if (found != t.classes.end()) proc = found->second;
  }
  if (!proc) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // HWND_MESSAGE is a marker, not a window, so it has to be recognised before the IsWindow check.
  const bool messageOnly = parent == HWND_MESSAGE;
  if (!messageOnly && parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND window = winbase::CreateMessageWindow(proc, nullptr);
  if (!window) return nullptr;
  // CW_USEDEFAULT is the lowest int and must not reach the sums below: x = CW_USEDEFAULT with
  // width 640 gives left 0, right 640.
  const auto size = [](int value) { return value == CW_USEDEFAULT ? 0 : value; };
  // Stored before WM_CREATE goes out, so the window procedure can already ask for its parent, id,
  // size and text.
  winbase::Update(window, [&](Attributes& a) {
    a.parent = messageOnly ? nullptr : parent;
    a.className = className;
    a.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    a.messageOnly = messageOnly;
    a.style = style;
    a.rect = RECT{size(x), size(y), size(x) + size(width), size(y) + size(height)};
    a.text = windowName ? windowName : L"";
  });
  CREATESTRUCTW create{
      parameter,  instance,  menu,   parent, size(height), size(width), size(y), size(x), static_cast<LONG>(style),
      windowName, className, exStyle};
  // `create` lives on this stack, so a procedure must copy what it wants to keep beyond the
  // message.
  if (SendMessageW(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_SETTEXT) return 0;
  const auto* text = reinterpret_cast<LPCWSTR>(lParam);
  // Null text is stored as empty. Update's TRUE becomes the message result, which SetWindowTextW
  // reports to its caller.
  return winbase::Update(window, [&](Attributes& a) { a.text = text ? text : L""; });
}

HWND GetConsoleWindow() {
  // The initialiser runs once, and other callers block until the title is set. Handling of that
  // WM_SETTEXT must not call GetConsoleWindow, or it would wait for the initialiser that waits for
  // it.
  static HWND console = [] {
    HWND window = winbase::CreateMessageWindow(&winbase::ConsoleProc, nullptr, winbase::MessagePump::kOwnThread);
    SetWindowTextW(window, L"Console");
    return window;
  }();
  return console;
}

HWND GetParent(HWND window) {
  HWND parent = nullptr;
  winbase::Update(window, [&](Attributes& a) { parent = a.parent; });
  return parent;
}

// The stored rect is not adjusted, so the window moves on screen: one at (10, 10) put under a
// top-level parent at (100, 50) lands at (110, 60).
HWND SetParent(HWND window, HWND parent) {
  const bool messageOnly = parent == HWND_MESSAGE;
  if (messageOnly) parent = nullptr;
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND previous = nullptr;
  winbase::Update(window, [&](Attributes& a) {
    previous = a.parent;
    a.parent = parent;
    a.messageOnly = messageOnly;
  });
  return previous;
}

int GetClassNameW(HWND window, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::wstring name;
  winbase::Update(window, [&](Attributes& a) { name = a.className; });
  // `size` counts the terminator: with size 4, "Button" is cut to "But" and 3 is returned.
  const int length = std::min(static_cast<int>(name.size()), size - 1);
  std::copy_n(name.begin(), length, buffer);
  buffer[length] = L'\0';
  return length;
}

BOOL ShowWindow(HWND window, int command) {
  BOOL wasVisible = FALSE;
  bool visible = false;
  winbase::Update(window, [&](Attributes& a) {
    wasVisible = (a.style & WS_VISIBLE) ? TRUE : FALSE;
    // Any command other than SW_HIDE shows the window, except a message-only one, whose style is
    // left alone.
    if (command == SW_HIDE) {
      a.style &= ~WS_VISIBLE;
    } else if (!a.messageOnly) {
      a.style |= WS_VISIBLE;
    }
    visible = (a.style & WS_VISIBLE) != 0;
  });
  // The owner hears of the change (a dialog's first showing); a change made by
  // another thread is not announced, so no send waits on a thread that may be waiting for us.
  if (visible != (wasVisible != FALSE) && winbase::IsOwnedByCaller(window)) {
    // Only the flags carry news; the zero position and size are not the window's geometry.
    WINDOWPOS position{window, nullptr, 0, 0, 0, 0, visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW};
    SendMessageW(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
  auto& t = winbase::Windows();
  std::lock_guard guard(t.lock);
  for (HWND current = window; current;) {
    Attributes* a = winbase::Find(current);
    // One hidden or vanished window on the way up makes the answer FALSE, whatever the window's
    // own style says.
    if (!a || !(a->style & WS_VISIBLE)) return FALSE;
    current = a->parent;
  }
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  bool resized = false;
  RECT after{};
  const BOOL alive = winbase::Update(window, [&](Attributes& a) {
    const RECT before = a.rect;
    // The move keeps the old size, and the resize below starts from the corner already moved. For
    // (10, 20, 110, 70), moving to (0, 0) with SWP_NOSIZE gives (0, 0, 100, 50).
    if (!(flags & SWP_NOMOVE)) a.rect = RECT{x, y, x + before.right - before.left, y + before.bottom - before.top};
    if (!(flags & SWP_NOSIZE)) a.rect = RECT{a.rect.left, a.rect.top, a.rect.left + width, a.rect.top + height};
    if (flags & SWP_SHOWWINDOW) a.style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) a.style &= ~WS_VISIBLE;
    resized = before.right - before.left != a.rect.right - a.rect.left ||
              before.bottom - before.top != a.rect.bottom - a.rect.top;
    after = a.rect;
  });
  if (!alive) return FALSE;
  // A pure move sends nothing. For 640 by 480 the packed size is 0x01E00280, height in the high
  // word.
  if (resized) {
    const LPARAM size =
        MAKELONG(static_cast<WORD>(after.right - after.left), static_cast<WORD>(after.bottom - after.top));
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, size);
  }
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (!rect) return FALSE;
  return winbase::Update(window, [&](Attributes& a) {
    *rect = RECT{0, 0, a.rect.right - a.rect.left, a.rect.bottom - a.rect.top};
  });
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (!rect) return FALSE;
  auto& t = winbase::Windows();
  std::lock_guard guard(t.lock);
  Attributes* a = winbase::Find(window);
  if (!a) return FALSE;
  *rect = a->rect;
  // Both edges shift by the parent's left or top, so the size is kept: (10, 10, 60, 40) in a
  // top-level parent at (100, 50) becomes (110, 60, 160, 90). A parent that is gone ends the sum
  // there.
  for (HWND parent = a->parent; parent;) {
    Attributes* p = winbase::Find(parent);
    if (!p) break;
    rect->left += p->rect.left;
    rect->right += p->rect.left;
    rect->top += p->rect.top;
    rect->bottom += p->rect.top;
    parent = p->parent;
  }
  return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  bool post = false;
  // Test and set happen in one locked step, so of several threads invalidating at once only one
  // posts.
  if (!winbase::Update(window, [&](Attributes& a) { post = !std::exchange(a.paintPosted, true); })) return FALSE;
  return post ? PostMessageW(window, WM_PAINT, 0, 0) : TRUE;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
  if (!callback) return FALSE;
  // Handles are gathered first so that callbacks run unlocked and may create, change or destroy
  // windows; windows created meanwhile are not visited.
  std::vector<HWND> topLevel;
  {
    auto& t = winbase::Windows();
    std::lock_guard guard(t.lock);
    const std::vector<HWND> order = t.order;
    for (HWND window : order) {
      Attributes* a = winbase::Find(window);
      if (a && !a->parent && !a->messageOnly) topLevel.push_back(window);
    }
  }
  for (HWND window : topLevel) {
    if (!callback(window, lParam)) break;
  }
  return TRUE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::wstring text;
  // Reads the stored copy without sending a message, so the call does not wait for the owning
  // thread.
  if (!winbase::Update(window, [&](Attributes& a) { text = a.text; })) {
    buffer[0] = L'\0';
    return 0;
  }
  const int length = std::min(static_cast<int>(text.size()), size - 1);
  std::copy_n(text.begin(), length, buffer);
  buffer[length] = L'\0';
  return length;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}
