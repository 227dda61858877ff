// Small routines several dialogs use: the file choosers, the bold font,
// the user's videos and documents folders.
#pragma once

#include <string>

#include "ui/fonts.h"
#include "winbase/types.h"

namespace tavoran {

// Shows the open-file chooser (filter pairs "Name|*.ext|..."; empty: all
// files) starting in `initialFolder`. 0 with the path in `path` when a file was
// chosen; 1 otherwise, `path` unchanged: cancelled, failed, or a path that
// does not fit `size` characters with its terminator (logged, never cut).
int ChooseOpenFile(HWND owner, wchar_t* path, int size, const wchar_t* filter, const wchar_t* initialFolder);
// The same with the save chooser, where a new name may be typed.
int ChooseSaveFile(HWND owner, wchar_t* path, int size, const wchar_t* filter, const wchar_t* initialFolder);

// The bold form of a dialog's font `face`, 8 points (11 pixels) unless
// another height in pixels is given (the caller deletes it).
HFONT CreateBoldDialogFont(const std::wstring& face, int pixelHeight = 11);

// The user's videos folder (made when missing); empty when there is none.
std::wstring MyVideosFolder();

// The user's documents folder (made when missing); empty when there is none.
std::wstring DocumentsFolder();

}  // namespace tavoran
