/*
 * Turns dialog calls into requests to the current front end and its answers back into plain
 * results. The choosers share one pattern: fill a request, wait for the answer, and hand a value
 * back only if it was confirmed. Window message numbers are the exception, as they come from a
 * table kept here for the life of the process.
 */
#include "ui/common_dialogs.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "winbase/text.h"

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return ui::CurrentFrontEnd().ShowMessageBox({owner, text ? text : L"", caption ? caption : L"Error", type});
}

BOOL MessageBeep(UINT type) {
  ui::CurrentFrontEnd().Beep(type);
  return TRUE;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) return 0;
  static std::mutex lock;
  // Allocated once and not freed, so the table outlives static destructors that may still ask for
  // a number.
  static std::map<std::wstring, UINT>* registered = new std::map<std::wstring, UINT>;
  std::wstring key;
  for (const wchar_t* c = name; *c; ++c) key += winbase::ToLowerInvariant(*c);
  std::lock_guard guard(lock);
  // The size is read before the insertion: the first name gets 0xC000, the second 0xC001, and a
  // known name keeps its old number.
  auto [entry, added] = registered->try_emplace(key, static_cast<UINT>(0xC000 + registered->size()));
  return entry->second;
}

namespace ui {

std::wstring ChooseFile(HWND owner, bool save, const std::wstring& title, const std::wstring& filter,
                        const std::wstring& initialPath) {
  const ChooserAnswer answer = CurrentFrontEnd().Choose(
      {save ? ChooserKind::kSaveFile : ChooserKind::kOpenFile, owner, title, filter, initialPath});
  return answer.ok ? answer.path : std::wstring();
}

std::wstring ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder) {
  const ChooserAnswer answer = CurrentFrontEnd().Choose({ChooserKind::kFolder, owner, title, L"", initialFolder});
  return answer.ok ? answer.path : std::wstring();
}

bool ChooseColour(HWND owner, COLORREF* colour) {
  ChooserRequest request{ChooserKind::kColour, owner, L"", L"", L""};
  request.colour = *colour;
  const ChooserAnswer answer = CurrentFrontEnd().Choose(request);
  // On cancel the caller's colour is left as it was.
  if (answer.ok) *colour = answer.colour;
  return answer.ok;
}

bool ChooseFontFace(HWND owner, ChooserAnswer* font) {
  // The path field carries the face name for fonts.
  ChooserRequest request{ChooserKind::kFont, owner, L"", L"", font->path};
  request.pointSize = font->pointSize;
  const ChooserAnswer answer = CurrentFrontEnd().Choose(request);
  if (answer.ok) *font = answer;
  return answer.ok;
}

void ReportCallbackFailure(HWND owner, const std::string& description) {
  std::fprintf(stderr, "UI: exception in a message handler: %s\n", description.c_str());
  MessageBoxW(owner, winbase::ToWide(description).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

}  // namespace ui
