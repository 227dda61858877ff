/*
 * Keeps each menu as a heap-allocated list of entries and uses its address as the HMENU. The menu
 * calls cast that handle back without checking its type, so it has to come from CreatePopupMenu or
 * GetSystemMenu and still be alive. System menus sit in a map under a lock, one per dialog, made
 * on first use and deleted by ForgetSystemMenu. Showing a menu hands a copy of its entries to the
 * current front end, and the id that comes back is returned or sent to the owner.
 */
#include "ui/menus.h"

#include <map>
#include <mutex>

namespace ui {
namespace {

struct Menu {
  std::vector<MenuEntry> entries;
};

MenuEntry* FindEntry(HMENU menu, UINT id) {
  if (!menu) return nullptr;
  for (MenuEntry& entry : static_cast<Menu*>(menu)->entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::mutex g_systemMenusLock;
// Allocated and not deleted, so the map stays usable while other statics are destroyed at exit.
// Callers hold g_systemMenusLock.
std::map<HWND, Menu*>& SystemMenus() {
  static auto* menus = new std::map<HWND, Menu*>;
  return *menus;
}

Menu* SystemMenuOf(HWND dialog) {
  std::lock_guard guard(g_systemMenusLock);
  // Indexing inserts a null for a dialog not seen before, which is what the next line tests.
  Menu*& menu = SystemMenus()[dialog];
  if (!menu) menu = new Menu{{{SC_MOVE, L"Move"}, {0, L""}, {SC_CLOSE, L"Close", false, false, true}}};
  return menu;
}

}  // namespace

std::vector<MenuEntry> SystemMenuEntries(HWND dialog) { return SystemMenuOf(dialog)->entries; }

void ForgetSystemMenu(HWND dialog) {
  std::lock_guard guard(g_systemMenusLock);
  auto found = SystemMenus().find(dialog);
  if (found == SystemMenus().end()) return;
  delete found->second;
  SystemMenus().erase(found);
}

UINT TrackPopupMenuEntries(HWND owner, POINT at, std::vector<MenuEntry> entries) {
  return CurrentFrontEnd().TrackPopup({owner, at, std::move(entries)});
}

}  // namespace ui

HMENU CreatePopupMenu() { return new ui::Menu; }

HMENU GetSystemMenu(HWND dialog, BOOL revert) {
  // Reverting only drops the stored menu, so handles to it go stale; the next request builds Move
  // and Close afresh.
  if (revert) {
    ui::ForgetSystemMenu(dialog);
    return nullptr;
  }
  return IsWindow(dialog) ? ui::SystemMenuOf(dialog) : nullptr;
}

BOOL DestroyMenu(HMENU menu) {
  delete static_cast<ui::Menu*>(menu);
  return menu ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  if (!menu) return FALSE;
  ui::MenuEntry entry{(flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(id), text ? text : L""};
  entry.checked = flags & MF_CHECKED;
  entry.disabled = flags & (MF_GRAYED | MF_DISABLED);
  static_cast<ui::Menu*>(menu)->entries.push_back(entry);
  return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
  ui::MenuEntry* entry = ui::FindEntry(menu, id);
  if (!entry) return static_cast<DWORD>(-1);
  const DWORD previous = entry->checked ? MF_CHECKED : MF_UNCHECKED;
  entry->checked = check & MF_CHECKED;
  return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
  ui::MenuEntry* entry = ui::FindEntry(menu, id);
  if (!entry) return -1;
  // Greyed and disabled share one flag: an entry set with MF_DISABLED (0x2) reads back as
  // MF_GRAYED (0x1).
  const BOOL previous = entry->disabled ? MF_GRAYED : MF_ENABLED;
  entry->disabled = enable & (MF_GRAYED | MF_DISABLED);
  return previous;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT id, UINT) {
  if (!menu) return FALSE;
  for (ui::MenuEntry& entry : static_cast<ui::Menu*>(menu)->entries) entry.isDefault = entry.id == id;
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!menu) return FALSE;
  const UINT chosen = ui::TrackPopupMenuEntries(owner, POINT{x, y}, static_cast<ui::Menu*>(menu)->entries);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen && owner) SendMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return TRUE;
}
