// The program's small pictures, drawn at start instead of loaded from
// resources: 128 the program's icon, 146 and 147 the banners, 151 and 152 the
// clip list's move-down and move-up arrows.
#pragma once

#include "ui/paint.h"

namespace tavoran {

inline constexpr int kIconProgram = 128, kBitmapBannerLeft = 146, kBitmapBannerRight = 147, kBitmapMoveDown = 151,
                     kBitmapMoveUp = 152;

// A new bitmap (the caller deletes it with DeleteObject); null for an unknown id.
HBITMAP LoadAppImage(int id, int size = 0);

}  // namespace tavoran
