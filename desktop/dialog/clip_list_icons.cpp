// The clip list's pictures, drawn at start: a file kind is a filled square,
// a behaviour a badge in the lower right corner drawn over it, the playing
// mark a triangle pointing right. Magenta is the mask colour.
#include <algorithm>
#include <cwctype>

#include "dialog/clip_list.h"

namespace tavoran {
namespace {

constexpr int kIconSize = 16;
constexpr COLORREF kMask = RGB(255, 0, 255);

void Fill(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// A bitmap of `count` icons side by side, the mask colour everywhere, drawn by `draw(dc, index, left)`.
template <class Draw>
HIMAGELIST MakeImages(int count, Draw draw) {
  HIMAGELIST list = ImageList_Create(kIconSize, kIconSize, ILC_COLOR32 | ILC_MASK, count, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, kIconSize * count, kIconSize);
  SelectObject(dc, bitmap);
  Fill(dc, RECT{0, 0, kIconSize * count, kIconSize}, kMask);
  for (int i = 0; i < count; ++i) draw(dc, i, i * kIconSize);
  DeleteDC(dc);
  ImageList_AddMasked(list, bitmap, kMask);
  DeleteObject(bitmap);
  return list;
}

}  // namespace

int ClipImage(const std::wstring& path) {
  std::wstring ending = path.size() >= 4 ? path.substr(path.size() - 4) : path;
  std::transform(ending.begin(), ending.end(), ending.begin(), [](wchar_t c) { return std::towlower(c); });
  return ending == L".wma" || ending == L".mp3" || ending == L".wav" ? kImageAudioFile : kImageVideoFile;
}

HIMAGELIST MakeClipImages() {
  HIMAGELIST list = MakeImages(kImageFirstOverlay + kClipBehaviourCount, [](HDC dc, int index, int left) {
    if (index == kImageVideoFile || index == kImageAudioFile) {
      Fill(dc, RECT{left + 1, 1, left + 15, 15}, index == kImageVideoFile ? kVideoFileColour : kAudioFileColour);
    } else {
      Fill(dc, RECT{left + 9, 9, left + 16, 16}, kBehaviourColours[static_cast<size_t>(index - kImageFirstOverlay)]);
    }
  });
  for (int behaviour = 0; behaviour < kClipBehaviourCount; ++behaviour) {
    ImageList_SetOverlayImage(list, kImageFirstOverlay + behaviour, behaviour + 1);
  }
  return list;
}

HIMAGELIST MakePlayingMarkImages() {
  return MakeImages(1, [](HDC dc, int, int left) {
    for (int column = 0; column < 10; ++column) {
      const int half = 7 - column * 7 / 10;
      Fill(dc, RECT{left + 3 + column, 8 - half, left + 4 + column, 8 + half}, kPlayingMarkColour);
    }
  });
}

}  // namespace tavoran
