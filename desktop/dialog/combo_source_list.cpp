/*
 * Carries out the source list operations as messages to a combo box that is looked up anew for
 * each call. The combo box itself holds the entries, so nothing is cached here and an index is
 * valid only until entries are added or removed.
 */
#include "dialog/combo_source_list.h"

#include "ui/controls.h"
#include "ui/dialogs.h"
#include "winbase/message.h"

namespace tavoran {

HWND ComboSourceList::Combo() const { return ::GetDlgItem(dialog_, controlId_); }

// Compared exactly: the list's own search ignores case, and "no video" is not "No Video".
int ComboSourceList::Find(const std::wstring& text) const {
  HWND combo = Combo();
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
    // Comparing lengths first avoids fetching texts that cannot match; an error result of -1
    // equals no size and is skipped too.
    if (length != static_cast<LRESULT>(text.size())) continue;
    // One character more for the terminating null that CB_GETLBTEXT writes, cut off again before
    // comparing.
    std::wstring entry(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(static_cast<size_t>(length));
    if (entry == text) return static_cast<int>(i);
  }
  return -1;
}

void ComboSourceList::Append(const std::wstring& text) {
  SendMessageW(Combo(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ComboSourceList::Remove(int index) { SendMessageW(Combo(), CB_DELETESTRING, index, 0); }

int ComboSourceList::Selected() const {
  const LRESULT selected = SendMessageW(Combo(), CB_GETCURSEL, 0, 0);
  return selected == CB_ERR ? -1 : static_cast<int>(selected);
}

void ComboSourceList::Select(int index) { SendMessageW(Combo(), CB_SETCURSEL, index, 0); }

}  // namespace tavoran
