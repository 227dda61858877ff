/*
 * Translates the keys a dialog handles itself into model key codes and leaves others to the
 * widget.
 */
#include "ui_wx/native_keys.h"

#include "ui/controls.h"

namespace ui_wx {

WORD DialogKeyOf(const wxKeyEvent& event, bool multilineFocus) {
  const int code = event.GetKeyCode();
  // Both ranges are consecutive: F5 is WXK_F1 + 4 and so VK_F1 + 4.
  if (code >= WXK_F1 && code <= WXK_F12) return static_cast<WORD>(VK_F1 + (code - WXK_F1));
  switch (code) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return multilineFocus ? 0 : VK_RETURN;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_SPACE: return event.AltDown() ? VK_SPACE : 0;
    default: return 0;
  }
}

wxFont NativeDialogFont(int pointSize) {
  return wxFont(wxFontInfo(pointSize > 0 ? pointSize : 8).FaceName("DejaVu Sans"));
}

}  // namespace ui_wx
