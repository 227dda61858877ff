// What the native front end takes from wxWidgets for the model: the keys a
// dialog handles itself (Enter, Escape, function keys, Alt+Space), as the
// model's key codes, and the dialog font.
#pragma once

#include "winbase/types.h"

// The platform's headers come before wxWidgets': GTK's headers define TRUE and FALSE as macros.
#include <wx/event.h>
#include <wx/font.h>

#include <string>

namespace ui_wx {

inline wxString ToWx(const std::wstring& text) { return wxString(text.c_str()); }
inline std::wstring FromWx(const wxString& text) { return text.ToStdWstring(); }

// The model's key for a key the dialog handles, 0 for one the focused widget
// handles (typing, Tab, arrows; Enter in a multi-line edit).
WORD DialogKeyOf(const wxKeyEvent& event, bool multilineFocus);
// DejaVu Sans, which "MS Shell Dlg" and "Arial" map to, at the template's points.
wxFont NativeDialogFont(int pointSize);

}  // namespace ui_wx
