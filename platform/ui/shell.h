// Opening a document or an address with the desktop's handler: the target
// goes to the launcher (xdg-open, or the program ORVA_SHELL_OPEN names) as
// one argument of its own; no command line is built, so nothing in the
// target is read by a shell. A target starting with "-" is refused (the
// launcher would take it as an option).
#pragma once

#include "winbase/types.h"

inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_NOASSOC = 31;
inline constexpr int SE_ERR_ACCESSDENIED = 5;

// Answers a value above 32 when the launcher was started; SE_ERR_FNF for an
// empty target, SE_ERR_ACCESSDENIED for a refused one, SE_ERR_NOASSOC when no
// launcher could be run. Only the "open" verb (or none) is known.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR target, LPCWSTR parameters, LPCWSTR directory, int show);
