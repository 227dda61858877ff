// Message boxes, file and folder choosers, font and colour choosers, beeps
// and registered window messages: the calls dialog code makes, answered by
// the front end (native dialogs, or scripted answers headless).
#pragma once

#include <string>

#include "ui/front_end.h"

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL MessageBeep(UINT type);
// The same number for the same name (case-insensitive) in the whole process, from 0xC000 up.
UINT RegisterWindowMessageW(LPCWSTR name);

namespace ui {

// A file to open or save: the chosen path, empty when cancelled.
std::wstring ChooseFile(HWND owner, bool save, const std::wstring& title, const std::wstring& filter,
                        const std::wstring& initialPath);
// A folder: the chosen path, empty when cancelled.
std::wstring ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder);
// A colour: true when one was chosen.
bool ChooseColour(HWND owner, COLORREF* colour);
// A font (face name and points, bold, italic): true when one was chosen.
bool ChooseFontFace(HWND owner, ChooserAnswer* font);

// The class library's report of a failure in a UI callback: logged, then a
// message box with the description.
void ReportCallbackFailure(HWND owner, const std::string& description);

// Runs `callback`; an exception it throws is reported (ReportCallbackFailure)
// and `fallback` answered, so no exception leaves a window procedure.
template <class Callback, class Result>
Result GuardCallback(HWND owner, Callback&& callback, Result fallback) {
  try {
    return callback();
  } catch (const std::exception& e) {
    ReportCallbackFailure(owner, e.what());
  } catch (...) {
    ReportCallbackFailure(owner, "Unknown exception");
  }
  return fallback;
}

}  // namespace ui
