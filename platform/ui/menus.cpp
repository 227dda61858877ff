#include "ui/menus.h"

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

}  // namespace

UINT TrackPopupMenuEntries(HWND owner, POINT at, std::vector<MenuEntry> entries) {
  return CurrentFrontEnd().TrackPopup({owner, at, std::move(entries)});
}

}  // namespace ui

HMENU CreatePopupMenu() { return new ui::Menu; }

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
