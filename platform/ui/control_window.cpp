// The standard controls' window procedure: one procedure serves every class;
// the state of each control is kept in one table.
//
// Threads: a control's messages run on its owner's thread (winbase sends
// them there). GetControlState may be called on any thread. One leaf lock
// (g_controls.lock) guards the table; it is never held while a message is
// sent, so notifications reach the parent without it.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "ui/control_state.h"
#include "ui/focus.h"
#include "ui/notify.h"
#include "ui/paint.h"
#include "winbase/text.h"

namespace ui {
namespace {

// Keeps what the standard controls hold and answers the messages that read or change it.
// ControlProc adds a control's record on WM_CREATE, drops it on WM_DESTROY, and in between picks a
// handler by message or by message number range. Handlers touch the record inside WithState and
// leave text updates and parent notices until it has returned. The Notify functions turn events
// into WM_COMMAND, WM_NOTIFY or scroll messages to the parent, while GetControlState and the
// colour queries serve readers outside. InitCommonControls has to register the classes before
// windows of them can be created.
struct ControlTable {
  std::mutex lock;
  std::map<HWND, ControlState> states;
};

ControlTable& Controls() {
  static ControlTable* table = new ControlTable;  // windows may outlive static destruction
  return *table;
}

// Runs `change` on the control's state under the table lock; nullopt for a
// window that is no control.
template <class Change>
auto WithState(HWND window, Change change) -> std::optional<decltype(change(std::declval<ControlState&>()))> {
  ControlTable& t = Controls();
  // The mutex is not recursive, so `change` must not call KindOf, send a message or do anything
  // else that comes back here: the thread would deadlock on itself. The result is handed out by
  // value, after which the record may change or vanish.
  std::lock_guard guard(t.lock);
  auto found = t.states.find(window);
  if (found == t.states.end()) return std::nullopt;
  return change(found->second);
}

// Only buttons need the style: one class covers four kinds, told apart by the low four bits. A
// style ending in 0x83 (BS_BITMAP with BS_AUTOCHECKBOX) masks to 0x3 and is a check box; values
// without a case of their own, BS_DEFPUSHBUTTON among them, count as push buttons.
ControlKind KindFromClass(const std::wstring& className, DWORD style) {
  if (className == WC_BUTTONW) {
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX: return ControlKind::kCheckBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return ControlKind::kRadioButton;
      case BS_GROUPBOX: return ControlKind::kGroupBox;
      default: return ControlKind::kPushButton;
    }
  }
  if (className == WC_EDITW) return ControlKind::kEdit;
  if (className == WC_STATICW) return ControlKind::kStatic;
  if (className == WC_COMBOBOXW) return ControlKind::kComboBox;
  if (className == WC_LISTVIEWW) return ControlKind::kListView;
  if (className == PROGRESS_CLASSW) return ControlKind::kProgress;
  if (className == TRACKBAR_CLASSW) return ControlKind::kTrackbar;
  return ControlKind::kNone;
}

// Answers the length without the terminator but writes the terminator too, so the caller's buffer
// needs length + 1 characters; no size is passed to check against. A null buffer just asks for the
// length.
LRESULT CopyText(const std::wstring& text, LPWSTR buffer) {
  if (buffer) std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
  return static_cast<LRESULT>(text.size());
}

// The comparison is unsigned, so one test covers both ends: an index of -1 becomes the largest
// WPARAM and is rejected like one past the end.
bool ValidIndex(const ControlState& s, WPARAM index) { return index < s.items.size(); }

// Combo box messages.
LRESULT ComboMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto* text = reinterpret_cast<LPCWSTR>(lParam);
  // Filled in under the lock and applied after it, because setting the window text goes through
  // DefWindowProcW. Empty optional means leave the text alone, while an empty string means clear
  // it.
  std::optional<std::wstring> shown;  // the text the selection puts into the combo box
  const auto result = WithState(window, [&](ControlState& s) -> LRESULT {
    switch (message) {
      case CB_ADDSTRING:
      case CB_INSERTSTRING: {
        if (!text) return CB_ERR;
        size_t at = s.items.size();
        // A negative index appends and one past the end is cut to the end: with 3 items, -1 and 10
        // both insert at 3. CBS_SORT is not consulted here, so an insert by index can break the
        // order that the sorted add relies on.
        if (message == CB_INSERTSTRING && static_cast<int>(wParam) >= 0) at = std::min<size_t>(wParam, at);
        if (message == CB_ADDSTRING && (s.style & CBS_SORT)) {
          // The binary search finds the first item that sorts after the new text, so an equal text
          // goes behind those already there: adding "apple" to "Apple", "Pear" gives index 1.
          at = std::upper_bound(
                   s.items.begin(), s.items.end(), std::wstring(text),
                   [](const std::wstring& a, const ListItem& b) { return winbase::CompareNoCase(a, b.text) < 0; }) -
               s.items.begin();
        }
        s.items.insert(s.items.begin() + at, ListItem{text});
        // Keeps the selection on the same item when a new one lands at or before it: with
        // selection 1, an insert at 1 makes it 2. No selection (-1) is below every index and
        // stays.
        if (s.selection >= static_cast<int>(at)) ++s.selection;
        return static_cast<LRESULT>(at);
      }
      case CB_DELETESTRING:
        if (!ValidIndex(s, wParam)) return CB_ERR;
        s.items.erase(s.items.begin() + wParam);
        // Deleting the selected item leaves no selection, and -1 then fails the next test.
        // Deleting an earlier one moves the index down: selection 3 becomes 2 when item 1 goes.
        if (s.selection == static_cast<int>(wParam)) s.selection = -1;
        if (s.selection > static_cast<int>(wParam)) --s.selection;
        return static_cast<LRESULT>(s.items.size());
      case CB_GETCOUNT: return static_cast<LRESULT>(s.items.size());
      case CB_GETCURSEL: return s.selection;
      case CB_SETCURSEL:
        // An index out of range, -1 included, is the way to clear the selection; the answer is
        // CB_ERR even though the clearing was done.
        if (!ValidIndex(s, wParam)) {
          s.selection = -1;
          shown = L"";
          return CB_ERR;
        }
        s.selection = static_cast<int>(wParam);
        shown = s.items[wParam].text;
        return s.selection;
      case CB_GETLBTEXT:
        return ValidIndex(s, wParam) ? CopyText(s.items[wParam].text, const_cast<LPWSTR>(text)) : CB_ERR;
      case CB_GETLBTEXTLEN: return ValidIndex(s, wParam) ? static_cast<LRESULT>(s.items[wParam].text.size()) : CB_ERR;
      case CB_RESETCONTENT:
        s.items.clear();
        s.selection = -1;
        return 0;
      case CB_FINDSTRINGEXACT: {
        if (!text) return CB_ERR;
        // The search starts after the given item and wraps round to end on it: with 3 items and
        // wParam 1 the order is 2, 0, 1. A negative wParam starts at 0. On an empty list the loop
        // body does not run, so the modulo never divides by zero.
        const size_t start = static_cast<int>(wParam) < 0 ? 0 : wParam + 1;
        for (size_t i = 0; i < s.items.size(); ++i) {
          const size_t at = (start + i) % s.items.size();
          if (winbase::CompareNoCase(s.items[at].text, text) == 0) return static_cast<LRESULT>(at);
        }
        return CB_ERR;
      }
      // Item data of -1 cannot be told from CB_ERR by the answer alone.
      case CB_GETITEMDATA: return ValidIndex(s, wParam) ? s.items[wParam].param : CB_ERR;
      case CB_SETITEMDATA:
        if (!ValidIndex(s, wParam)) return CB_ERR;
        s.items[wParam].param = lParam;
        return TRUE;
      default: return 0;
    }
  });
  // Goes straight to DefWindowProcW, not through ControlProc, and sends the parent no notice: a
  // selection made by message is silent.
  if (shown) DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown->c_str()));
  return result.value_or(0);
}

// The states an LVM_SETITEMSTATE changed: item, old state, new state.
struct StateChange {
  int item;
  UINT oldState;
  UINT newState;
  LPARAM param;
};

LRESULT ListMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* item = reinterpret_cast<LVITEMW*>(lParam);
  // Notices are gathered while the table is locked and sent once it is free, since the parent's
  // handler may well send messages back to this list.
  std::vector<StateChange> changes;
  const auto setState = [&](ControlState& s, size_t index, UINT state, UINT mask) {
    ListItem& entry = s.items[index];
    // Bits inside the mask come from `state`, the others are kept: 0x1002 with state 0x2000 and
    // mask 0xF000 becomes 0x2002, so the selection bit survives a new state image. When nothing
    // changes no notice is queued.
    const UINT updated = (entry.state & ~mask) | (state & mask);
    if (updated != entry.state) changes.push_back({static_cast<int>(index), entry.state, updated, entry.param});
    entry.state = updated;
  };
  const auto result = WithState(window, [&](ControlState& s) -> LRESULT {
    switch (message) {
      case LVM_INSERTITEMW: {
        if (!item) return -1;
        // Negative positions go to the front and those past the end append; the answer is the
        // index really used.
        const size_t at = std::clamp<size_t>(static_cast<size_t>(std::max(item->iItem, 0)), 0, s.items.size());
        ListItem entry;
        if ((item->mask & LVIF_TEXT) && item->pszText) entry.text = item->pszText;
        if (item->mask & LVIF_IMAGE) entry.image = item->iImage;
        if (item->mask & LVIF_PARAM) entry.param = item->lParam;
        // The first state is stored directly, not through setState, so inserting an item that is
        // already selected sends no LVN_ITEMCHANGED.
        if (item->mask & LVIF_STATE) entry.state = item->state & item->stateMask;
        s.items.insert(s.items.begin() + at, entry);
        return static_cast<LRESULT>(at);
      }
      case LVM_SETITEMW: {
        if (!item || !ValidIndex(s, item->iItem)) return FALSE;
        ListItem& entry = s.items[item->iItem];
        if ((item->mask & LVIF_TEXT) && item->pszText) entry.text = item->pszText;
        if (item->mask & LVIF_IMAGE) entry.image = item->iImage;
        if (item->mask & LVIF_PARAM) entry.param = item->lParam;
        if (item->mask & LVIF_STATE) setState(s, item->iItem, item->state, item->stateMask);
        return TRUE;
      }
      case LVM_GETITEMW: {
        if (!item || !ValidIndex(s, item->iItem)) return FALSE;
        const ListItem& entry = s.items[item->iItem];
        if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
          // One place is kept for the terminator: "Orange" with cchTextMax 4 is copied as "Ora". A
          // zero or negative cchTextMax writes nothing.
          const size_t length = std::min<size_t>(entry.text.size(), item->cchTextMax - 1);
          std::copy_n(entry.text.begin(), length, item->pszText);
          item->pszText[length] = L'\0';
        }
        if (item->mask & LVIF_IMAGE) item->iImage = entry.image;
        if (item->mask & LVIF_PARAM) item->lParam = entry.param;
        if (item->mask & LVIF_STATE) item->state = entry.state & item->stateMask;
        return TRUE;
      }
      case LVM_DELETEITEM:
        if (!ValidIndex(s, wParam)) return FALSE;
        s.items.erase(s.items.begin() + wParam);
        return TRUE;
      case LVM_DELETEALLITEMS: s.items.clear(); return TRUE;
      case LVM_GETITEMCOUNT: return static_cast<LRESULT>(s.items.size());
      case LVM_SETITEMSTATE:
        if (!item) return FALSE;
        // Index -1 applies the change to the whole list, with a separate notice for each item
        // whose state really changed.
        if (static_cast<int>(wParam) == -1) {
          for (size_t i = 0; i < s.items.size(); ++i) setState(s, i, item->state, item->stateMask);
          return TRUE;
        }
        if (!ValidIndex(s, wParam)) return FALSE;
        setState(s, wParam, item->state, item->stateMask);
        return TRUE;
      case LVM_GETITEMSTATE: return ValidIndex(s, wParam) ? static_cast<LRESULT>(s.items[wParam].state & lParam) : 0;
      case LVM_GETNEXTITEM: {
        // The search begins after wParam, so -1 starts at item 0 and passing the last answer back
        // walks the list. Without LVNI_SELECTED the next item matches whatever its state.
        for (size_t i = static_cast<size_t>(static_cast<int>(wParam) + 1); i < s.items.size(); ++i) {
          if (!(lParam & LVNI_SELECTED) || (s.items[i].state & LVIS_SELECTED)) return static_cast<LRESULT>(i);
        }
        return -1;
      }
      case LVM_SETIMAGELIST:
        // The array has three entries, up to LVSIL_STATE (2), so a larger index must stop here.
        // The caller gets the previous list back; the table only stores the pointer and frees
        // nothing.
        if (wParam > LVSIL_STATE) return 0;
        return reinterpret_cast<LRESULT>(std::exchange(s.imageLists[wParam], reinterpret_cast<void*>(lParam)));
      default: return 0;
    }
  });
  // Each notice carries the index, states and param as they were when changed, so it does not
  // depend on the item still existing after an earlier notice was handled.
  for (const StateChange& change : changes) {
    NMLISTVIEW notice{};
    notice.hdr.code = LVN_ITEMCHANGED;
    notice.iItem = change.item;
    notice.uOldState = change.oldState;
    notice.uNewState = change.newState;
    notice.uChanged = LVIF_STATE;
    notice.lParam = change.param;
    NotifyParent(window, notice.hdr);
  }
  return result.value_or(0);
}

LRESULT TrackbarMessage(ControlState& s, UINT message, LPARAM lParam) {
  switch (message) {
    case TBM_GETPOS: return s.position;
    case TBM_GETRANGEMIN: return s.rangeMin;
    case TBM_GETRANGEMAX: return s.rangeMax;
    case TBM_SETPOS:
      // std::clamp needs its lower bound not above the upper one, and the two ends are set by
      // separate messages. Moving 0..100 to 200..300 by setting the minimum first passes through
      // 200..100; the inner max makes the upper bound 200, so a position set then becomes 200.
      s.position = std::clamp(static_cast<int>(lParam), s.rangeMin, std::max(s.rangeMin, s.rangeMax));
      return 0;
    case TBM_SETRANGEMIN: s.rangeMin = static_cast<int>(lParam); return 0;
    case TBM_SETRANGEMAX: s.rangeMax = static_cast<int>(lParam); return 0;
    default: return 0;
  }
}

LRESULT ProgressMessage(ControlState& s, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE32:
      s.rangeMin = static_cast<int>(wParam);
      s.rangeMax = static_cast<int>(lParam);
      // A new range pulls the position inside it: 80 becomes 50 when the range turns into 0..50.
      s.position = std::clamp(s.position, s.rangeMin, std::max(s.rangeMin, s.rangeMax));
      return 0;
    case PBM_SETPOS:
      // Answers the position before the change, while the trackbar's TBM_SETPOS answers 0.
      return std::exchange(s.position,
                           std::clamp(static_cast<int>(wParam), s.rangeMin, std::max(s.rangeMin, s.rangeMax)));
    case PBM_GETPOS: return s.position;
    case PBM_SETBARCOLOR: return static_cast<LRESULT>(std::exchange(s.barColour, static_cast<COLORREF>(lParam)));
    default: return 0;
  }
}

// Trackbar and progress bar messages share numbers: the kind decides.
LRESULT RangeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // For example WM_USER + 2 sets a progress bar's position but reads a trackbar's maximum, and
  // WM_USER + 8 reads the one's position but sets the other's maximum. The kind is read under the
  // same lock as the change.
  return WithState(window,
                   [&](ControlState& s) -> LRESULT {
                     if (s.kind == ControlKind::kTrackbar) return TrackbarMessage(s, message, lParam);
                     if (s.kind == ControlKind::kProgress) return ProgressMessage(s, message, wParam, lParam);
                     return 0;
                   })
      .value_or(0);
}

LRESULT ButtonMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK:
      return WithState(window, [](ControlState& s) { return static_cast<LRESULT>(s.check); }).value_or(0);
    case BM_SETCHECK: WithState(window, [&](ControlState& s) { return s.check = wParam; }); return 0;
    case BM_SETIMAGE:
    case STM_SETIMAGE:
    case STM_SETICON:
      // Buttons and statics share one image field, and the answer is the pointer it held before,
      // which lets the sender dispose of it; nothing is freed here.
      return WithState(window,
                       [&](ControlState& s) {
                         return reinterpret_cast<LRESULT>(std::exchange(s.image, reinterpret_cast<void*>(lParam)));
                       })
          .value_or(0);
    default: return 0;
  }
}

// A tooltip control keeps no state of its own: the texts live with the controls they describe.
LRESULT TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto* tool = reinterpret_cast<const TOOLINFOW*>(lParam);
  if ((message != TTM_ADDTOOLW && message != TTM_DELTOOLW && message != TTM_UPDATETIPTEXTW) || !tool) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (!(tool->uFlags & TTF_IDISHWND)) return FALSE;  // tools by rectangle are not offered
  // Deleting a tool stores an empty text, the same as a tool without text. The string is copied
  // before the lock is taken, so the record does not keep the caller's pointer.
  const std::wstring text = message != TTM_DELTOOLW && tool->lpszText ? tool->lpszText : L"";
  // uId is the described control's window, not this tooltip's. A window without a record in the
  // table gets FALSE.
  return WithState(reinterpret_cast<HWND>(tool->uId),
                   [&](ControlState& s) {
                     s.tooltip = text;
                     return TRUE;
                   })
      .value_or(FALSE);
}

LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Looked up before the switch and with the lock released again, so the cases below can notify
  // the parent. During WM_CREATE it is still kNone, as the record is only being made.
  const ControlKind kind = KindOf(window);
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ControlState state;
      state.kind = KindFromClass(create->lpszClass, static_cast<DWORD>(create->style));
      state.id = static_cast<int>(reinterpret_cast<LONG_PTR>(create->hMenu));
      state.style = static_cast<DWORD>(create->style);
      state.text = create->lpszName ? create->lpszName : L"";
      // The record is built first and the lock taken only to store it.
      std::lock_guard guard(Controls().lock);
      Controls().states[window] = std::move(state);
      return 0;
    }
    case WM_DESTROY: {
      std::lock_guard guard(Controls().lock);
      Controls().states.erase(window);
      return 0;
    }
    case WM_SETTEXT:
      // The text is stored before the notice, so a parent that reads the edit while handling
      // EN_CHANGE gets the new text. The notice goes out even if the text is the same as before.
      DefWindowProcW(window, message, wParam, lParam);
      if (kind == ControlKind::kEdit) NotifyCommand(window, EN_CHANGE);
      return TRUE;
    case WM_SETFOCUS:
      if (kind == ControlKind::kEdit) NotifyCommand(window, EN_SETFOCUS);
      if (kind == ControlKind::kComboBox) NotifyCommand(window, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (kind == ControlKind::kEdit) NotifyCommand(window, EN_KILLFOCUS);
      if (kind == ControlKind::kComboBox) NotifyCommand(window, CBN_KILLFOCUS);
      return 0;
    case EM_SETREADONLY: {
      // Read-only lives in the window's style, not in the table; GetControlState picks it up from
      // there.
      const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
      SetWindowLongPtrW(window, GWL_STYLE,
                        wParam ? (style | ES_READONLY) : (style & ~static_cast<LONG_PTR>(ES_READONLY)));
      return TRUE;
    }
    case WM_KEYDOWN:
      if (kind == ControlKind::kListView) {
        NMLVKEYDOWN key{};
        key.hdr.code = LVN_KEYDOWN;
        key.wVKey = static_cast<WORD>(wParam);
        NotifyParent(window, key.hdr);
      }
      return 0;
    case WM_SETFONT:
      WithState(window, [&](ControlState& s) { return s.font = reinterpret_cast<void*>(wParam); });
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(WithState(window, [](ControlState& s) { return s.font; }).value_or(nullptr));
    case WM_CONTEXTMENU: return GetParent(window) ? SendMessageW(GetParent(window), message, wParam, lParam) : 0;
    case WM_WINDOWPOSCHANGED:
      // A control being hidden gives up the focus. The break, unlike the returns above, lets the
      // message go on to DefWindowProcW.
      if (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_HIDEWINDOW) PassFocusOn(window);
      break;
    default: break;
  }
  // This test must come before the button one: 0x140 to 0x158 lies inside the range from
  // BM_GETCHECK (0xF0) to STM_SETIMAGE (0x172), and ButtonMessage would answer 0 to combo box
  // messages.
  if (message >= CB_GETEDITSEL && message <= CB_FINDSTRINGEXACT) return ComboMessage(window, message, wParam, lParam);
  if (message >= LVM_FIRST && message < LVM_FIRST + 0x100) return ListMessage(window, message, wParam, lParam);
  if (message >= WM_USER && message < WM_USER + 0x100) return RangeMessage(window, message, wParam, lParam);
  if (message >= BM_GETCHECK && message <= STM_SETIMAGE) return ButtonMessage(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

LRESULT NotifyCommand(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (!parent) return 0;
  // The id goes in the low word and the code in the high one: id 1001 with EN_CHANGE gives
  // 0x030003E9. The send returns only when the parent has handled it, and its answer is passed
  // back.
  return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                      reinterpret_cast<LPARAM>(control));
}

// The caller sets only the code; sender and id are filled in here. The header must be the first
// member of its record, since the parent receives the header's address and casts it to the larger
// type. The send is synchronous, so a record on the stack is enough.
LRESULT NotifyParent(HWND control, NMHDR& header) {
  HWND parent = GetParent(control);
  if (!parent) return 0;
  header.hwndFrom = control;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

LRESULT NotifyScroll(HWND trackbar, WORD code, int position) {
  HWND parent = GetParent(trackbar);
  if (!parent) return 0;
  const UINT message = (GetWindowLongPtrW(trackbar, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  // Only 16 bits of the position fit: 70000 arrives as 4464.
  return SendMessageW(parent, message, MAKEWPARAM(code, static_cast<WORD>(position)),
                      reinterpret_cast<LPARAM>(trackbar));
}

ControlKind KindOf(HWND window) {
  return WithState(window, [](ControlState& s) { return s.kind; }).value_or(ControlKind::kNone);
}

ControlState GetControlState(HWND window) {
  // The record is copied under the lock, then style, enabled, visible and text are read from the
  // window, where their current values live. On another thread the two halves may therefore
  // straddle a change. A window without a record gets kind kNone but still has these fields filled
  // in.
  ControlState state = WithState(window, [](ControlState& s) { return s; }).value_or(ControlState{});
  state.style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  state.enabled = !(state.style & WS_DISABLED);
  state.visible = IsWindowVisible(window) != FALSE;
  // Longer text is cut to 4095 characters and the terminator.
  wchar_t buffer[4096];
  GetWindowTextW(window, buffer, 4096);
  state.text = buffer;
  return state;
}

bool AskDialogBackground(HWND dialog, COLORREF* colour) {
  // The context exists only for the dialog's handler to set colours on. The brush belongs to the
  // dialog and is not deleted here.
  HDC dc = CreateCompatibleDC(nullptr);
  const auto brush = reinterpret_cast<HGDIOBJ>(
      SendMessageW(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
  DeleteDC(dc);
  return BrushColour(brush, colour);
}

ControlColours AskControlColours(HWND control) {
  HWND parent = GetParent(control);
  UINT message = WM_CTLCOLORSTATIC;
  switch (KindOf(control)) {
    case ControlKind::kEdit:
    case ControlKind::kComboBox:
    case ControlKind::kListView: message = WM_CTLCOLOREDIT; break;
    case ControlKind::kPushButton: message = WM_CTLCOLORBTN; break;
    case ControlKind::kNone: return {};
    default: break;
  }
  if (!parent) return {};
  HDC dc = CreateCompatibleDC(nullptr);
  // Remembered so that a handler's SetTextColor shows up as a difference; setting the very same
  // colour goes unnoticed.
  const COLORREF defaultText = GetTextColor(dc);
  const auto brush = reinterpret_cast<HGDIOBJ>(
      SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  ControlColours colours;
  colours.text = GetTextColor(dc);
  // Either a solid brush or a changed text colour counts as an answer. A handler that sets red
  // text and returns the hollow brush is custom through its text alone and takes its background
  // from the steps below.
  colours.custom = BrushColour(brush, &colours.background) || colours.text != defaultText;
  DeleteDC(dc);
  // No brush, or a hollow one: the text stands on the dialog's own background.
  if (colours.custom && !BrushColour(brush, &colours.background) && !AskDialogBackground(parent, &colours.background)) {
    // Reached when neither the control's brush nor the dialog's own answer gives a solid colour.
    colours.background = GetSysColor(COLOR_BTNFACE);
  }
  return colours;
}

}  // namespace ui

void InitCommonControls() {
  // The initialiser of a local static runs once even if several threads arrive together, and the
  // others wait until the classes are registered.
  static const bool registered = [] {
    for (const wchar_t* name :
         {WC_BUTTONW, WC_EDITW, WC_STATICW, WC_COMBOBOXW, WC_LISTVIEWW, PROGRESS_CLASSW, TRACKBAR_CLASSW}) {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = &ui::ControlProc;
      windowClass.lpszClassName = name;
      RegisterClassExW(&windowClass);
    }
    WNDCLASSEXW tooltips{};
    tooltips.cbSize = sizeof tooltips;
    // Tooltips need their own procedure: their messages start at WM_USER + 50, which ControlProc
    // would hand to RangeMessage.
    tooltips.lpfnWndProc = &ui::TooltipProc;
    tooltips.lpszClassName = TOOLTIPS_CLASSW;
    RegisterClassExW(&tooltips);
    return true;
  }();
  (void)registered;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) {
  if (!classes || classes->dwSize != sizeof *classes) return FALSE;
  InitCommonControls();
  return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  const bool wasDisabled = (style & WS_DISABLED) != 0;
  // Nothing to do when the state already matches, so WM_ENABLE is sent only on a real change. As
  // in Win32 the answer is whether the window was disabled before, not whether the call succeeded.
  if (wasDisabled == !enable) return wasDisabled;
  // The style changes first, so the focus move and the WM_ENABLE handler already see the new
  // state.
  SetWindowLongPtrW(window, GWL_STYLE, enable ? (style & ~static_cast<LONG_PTR>(WS_DISABLED)) : (style | WS_DISABLED));
  if (!enable) ui::PassFocusOn(window);
  SendMessageW(window, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  // Looks at the window's own flag only, not at its parents'; a handle that is no window answers
  // FALSE.
  return IsWindow(window) && !(GetWindowLongPtrW(window, GWL_STYLE) & WS_DISABLED) ? TRUE : FALSE;
}

int GetDlgCtrlID(HWND window) { return static_cast<int>(GetWindowLongPtrW(window, GWLP_ID)); }

int GetWindowTextLengthW(HWND window) {
  wchar_t buffer[4096];
  // Measured by copying the text, so the answer is at most 4095.
  return GetWindowTextW(window, buffer, 4096);
}
