// Image lists: small pictures of one size cut from bitmaps (with a mask
// colour), some of them named as overlays. A list view shows per item the
// composed icon: its image with its overlay drawn over it (the mask colour is
// transparent) and its state image before it.
//
// Threads: made, filled and read on the UI thread.
#pragma once

#include <vector>

#include "ui/paint.h"

using HIMAGELIST = void*;

inline constexpr UINT ILC_MASK = 0x1;
inline constexpr UINT ILC_COLOR32 = 0x20;

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds the bitmap's pictures (its width cut into the list's width); the index of the first, -1 on failure.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
int ImageList_GetImageCount(HIMAGELIST list);
// Names image `image` overlay `overlay` (1 to 15), as INDEXTOOVERLAYMASK takes it.
BOOL ImageList_SetOverlayImage(HIMAGELIST list, int image, int overlay);

namespace ui {

// A composed picture: top-down 0x00RRGGBB pixels; transparent ones are 0xFF000000.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;
};
inline constexpr DWORD kTransparent = 0xFF000000;

// The icon list view `list` shows for item `item`: the state image (LVSIL_STATE,
// state index 1-based), then the small image with its overlay. Empty without images.
Picture ComposeListItemIcon(HWND list, int item);
// The bitmap's pixels (for the image list and tests); false for no bitmap of ours.
bool BitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<DWORD>* pixels);

}  // namespace ui
