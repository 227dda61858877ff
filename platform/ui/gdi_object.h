// The UI's GDI objects (bitmaps, brushes, fonts) start with their kind, so a
// handle can be told apart; winbase's DeleteObject destroys them.
#pragma once

namespace ui {

enum class GdiKind { kBitmap, kBrush, kFont };

struct GdiObject {
  GdiKind kind;
};

}  // namespace ui
