/*
 * Keeps image lists as plain pixel arrays and composes list view icons from them.
 * ImageList_AddMasked cuts a bitmap into pictures and replaces the mask colour with kTransparent;
 * ComposeListItemIcon later copies the pixels that aren't transparent into a new picture. The
 * item's state bits choose the state image and the overlay. Handles are bare pointers to
 * ImageList, so a list must stay alive while a list view refers to it.
 */
#include "ui/image_list.h"

#include <algorithm>
#include <map>

#include "ui/control_state.h"

namespace ui {
namespace {

struct ImageList {
  int width;
  int height;
  std::vector<std::vector<DWORD>> images;  // top-down pixels, kTransparent where masked
  std::map<int, int> overlays;             // overlay number -> image
};

ImageList* ListOf(HIMAGELIST list) { return static_cast<ImageList*>(list); }

// Draws image `index` of `list` at `x` into `picture`, over what is there.
void DrawImage(const ImageList& list, int index, int x, Picture& picture) {
  // An index outside the list draws nothing, so an item without a valid image keeps a transparent
  // gap of the usual width.
  if (index < 0 || index >= static_cast<int>(list.images.size())) return;
  const std::vector<DWORD>& image = list.images[static_cast<size_t>(index)];
  for (int y = 0; y < list.height && y < picture.height; ++y) {
    for (int i = 0; i < list.width && x + i < picture.width; ++i) {
      const DWORD pixel = image[static_cast<size_t>(y) * list.width + i];
      if (pixel != kTransparent) picture.pixels[static_cast<size_t>(y) * picture.width + x + i] = pixel;
    }
  }
}

}  // namespace

Picture ComposeListItemIcon(HWND list, int item) {
  const ControlState state = GetControlState(list);
  if (state.kind != ControlKind::kListView || item < 0 || item >= static_cast<int>(state.items.size())) return {};
  const ListItem& entry = state.items[static_cast<size_t>(item)];
  const ImageList* small = ListOf(state.imageLists[LVSIL_SMALL]);
  const ImageList* states = ListOf(state.imageLists[LVSIL_STATE]);
  // Both indexes are packed in the item state: 0x2100 gives state index 2, which is image 1, and
  // overlay 1. Zero means none in either field.
  const int stateIndex = static_cast<int>((entry.state & LVIS_STATEIMAGEMASK) >> 12);
  const int overlay = static_cast<int>((entry.state & LVIS_OVERLAYMASK) >> 8);
  const bool withState = states && stateIndex > 0;
  if (!small && !withState) return {};
  Picture picture;
  // The pictures stand side by side, aligned at the top: a 16 wide state image and a 16 wide small
  // image make 32, with the small one starting at x = 16.
  picture.width = (withState ? states->width : 0) + (small ? small->width : 0);
  picture.height = std::max(withState ? states->height : 0, small ? small->height : 0);
  picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, kTransparent);
  if (withState) DrawImage(*states, stateIndex - 1, 0, picture);
  if (small) {
    const int x = withState ? states->width : 0;
    DrawImage(*small, entry.image, x, picture);
    auto found = small->overlays.find(overlay);
    if (overlay > 0 && found != small->overlays.end()) DrawImage(*small, found->second, x, picture);
  }
  return picture;
}

}  // namespace ui

// Accepts sizes from 1 to 256 each way; the flags and the initial and grow counts have no effect.
HIMAGELIST ImageList_Create(int width, int height, UINT, int, int) {
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return nullptr;
  return new ui::ImageList{width, height, {}, {}};
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  delete ui::ListOf(list);
  return list ? TRUE : FALSE;
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP bitmap, COLORREF mask) {
  ui::ImageList* list = ui::ListOf(handle);
  int width = 0, height = 0;
  std::vector<DWORD> pixels;
  if (!list || !ui::BitmapPixels(bitmap, &width, &height, &pixels) || width < list->width) return -1;
  // COLORREF is 0x00BBGGRR and the pixels are 0x00RRGGBB, so red and blue swap: 0x008000FF becomes
  // 0x00FF0080.
  const DWORD masked = ((mask & 0xFF) << 16) | (mask & 0xFF00) | ((mask >> 16) & 0xFF);
  const int first = static_cast<int>(list->images.size());
  // Only whole pictures are cut: a bitmap 40 wide in a list 16 wide adds two and ignores the last
  // 8 columns.
  for (int left = 0; left + list->width <= width; left += list->width) {
    // Starts transparent, so rows below a bitmap shorter than the list stay see-through.
    std::vector<DWORD> image(static_cast<size_t>(list->width) * list->height, ui::kTransparent);
    for (int y = 0; y < list->height && y < height; ++y) {
      for (int x = 0; x < list->width; ++x) {
        const DWORD pixel = pixels[static_cast<size_t>(y) * width + left + x];
        image[static_cast<size_t>(y) * list->width + x] = pixel == masked ? ui::kTransparent : pixel;
      }
    }
    list->images.push_back(std::move(image));
  }
  return first;
}

int ImageList_GetImageCount(HIMAGELIST list) { return list ? static_cast<int>(ui::ListOf(list)->images.size()) : 0; }

BOOL ImageList_SetOverlayImage(HIMAGELIST handle, int image, int overlay) {
  ui::ImageList* list = ui::ListOf(handle);
  if (!list || overlay < 1 || overlay > 15 || image < 0 || image >= static_cast<int>(list->images.size())) return FALSE;
  // Naming an overlay number again replaces its earlier image.
  list->overlays[overlay] = image;
  return TRUE;
}
