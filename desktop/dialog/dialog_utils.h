// Small routines several dialogs use: the open-file chooser, the documents folder, the bold font.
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

// The user's documents folder (made when missing); empty when there is none.
std::wstring DocumentsFolder();

// The bold form of a dialog's 8-point font `face` (the caller deletes it).
HFONT CreateBoldDialogFont(const std::wstring& face);

}  // namespace tavoran
