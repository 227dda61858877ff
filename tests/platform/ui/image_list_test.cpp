// The composed icons of a list view: the state image first, then the item's
// image with its overlay drawn over it, the mask colour transparent.
#include "ui/image_list.h"

#include <gtest/gtest.h>

#include "support/control_gallery.h"

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);  // the mask colour

// A bitmap of `count` pictures of 4 x 4 side by side, filled by `colour(picture, x, y)`.
template <class Colour>
HBITMAP Pictures(int width, int count, Colour colour) {
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, width * count, 4);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bitmap);
  for (int p = 0; p < count; ++p) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < width; ++x) {
        HBRUSH brush = CreateSolidBrush(colour(p, x, y));
        const RECT pixel{p * width + x, y, p * width + x + 1, y + 1};
        FillRect(dc, &pixel, brush);
        DeleteObject(brush);
      }
    }
  }
  DeleteDC(dc);
  return bitmap;
}

DWORD Rgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

TEST(ImageListTest, ListItemsShowTheirComposedIcons) {
  ui_test::GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  HWND list = dialog.GetDlgItem(ui_test::kList);
  HIMAGELIST small = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 0);
  HIMAGELIST states = ImageList_Create(2, 4, ILC_COLOR32 | ILC_MASK, 1, 0);
  // Picture 0: red with a masked top-left corner; picture 1 (the overlay): one blue pixel at (3, 3).
  HBITMAP pictures = Pictures(4, 2, [](int p, int x, int y) {
    if (p == 0) return x == 0 && y == 0 ? kMagenta : RGB(255, 0, 0);
    return x == 3 && y == 3 ? RGB(0, 0, 255) : kMagenta;
  });
  EXPECT_EQ(ImageList_AddMasked(small, pictures, kMagenta), 0);
  EXPECT_EQ(ImageList_GetImageCount(small), 2);
  EXPECT_TRUE(ImageList_SetOverlayImage(small, 1, 1));
  EXPECT_FALSE(ImageList_SetOverlayImage(small, 5, 1));  // no such image
  HBITMAP checks = Pictures(2, 1, [](int, int, int) { return RGB(0, 160, 0); });
  EXPECT_EQ(ImageList_AddMasked(states, checks, kMagenta), 0);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
  LVITEMW item{};
  item.mask = LVIF_IMAGE | LVIF_STATE;
  item.iItem = 0;
  item.iImage = 0;
  item.state = INDEXTOOVERLAYMASK(1) | INDEXTOSTATEIMAGEMASK(1);
  item.stateMask = LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK;
  ASSERT_TRUE(SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  item.iItem = 1;
  item.state = 0;
  ASSERT_TRUE(SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));

  const ui::Picture full = ui::ComposeListItemIcon(list, 0);
  ASSERT_EQ(full.width, 6);
  ASSERT_EQ(full.height, 4);
  const auto at = [&](const ui::Picture& p, int x, int y) { return p.pixels[static_cast<size_t>(y) * p.width + x]; };
  EXPECT_EQ(at(full, 0, 0), Rgb(RGB(0, 160, 0)));  // the state image
  EXPECT_EQ(at(full, 2, 0), ui::kTransparent);     // the image's masked corner
  EXPECT_EQ(at(full, 3, 0), Rgb(RGB(255, 0, 0)));
  EXPECT_EQ(at(full, 5, 3), Rgb(RGB(0, 0, 255)));  // the overlay over the image
  const ui::Picture plain = ui::ComposeListItemIcon(list, 1);
  ASSERT_EQ(plain.width, 4);
  EXPECT_EQ(at(plain, 3, 3), Rgb(RGB(255, 0, 0)));
  EXPECT_EQ(ui::ComposeListItemIcon(list, 9).width, 0);
  EXPECT_EQ(ui::ComposeListItemIcon(dialog.GetDlgItem(ui_test::kEdit), 0).width, 0);
  dialog.DestroyWindow();
  ImageList_Destroy(small);
  ImageList_Destroy(states);
  DeleteObject(pictures);
  DeleteObject(checks);
}

}  // namespace
