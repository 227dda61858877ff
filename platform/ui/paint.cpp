/*
 * Draws into 32-bit pixel buffers in memory. An HDC is the address of a DeviceContext, whose
 * target points at the bitmap being drawn on: its own buffer, or a bitmap selected into a memory
 * context. A window context starts as a copy of the window's frame, and its pixels reach the
 * window only when ReleaseDC commits them, directly or through EndPaint. Fill and BitBlt both cut
 * their area down with Drawable first, so that they write inside the target and the clip.
 */
#include "ui/paint.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "ui/gdi_object.h"
#include "ui/image_list.h"

namespace {

using Kind = ui::GdiKind;
using Object = ui::GdiObject;

// Handles are void* and are cast to Object to read the kind, then to Bitmap or Brush, so Object
// has to stay the first base. Pixel (x, y) is at y * width + x, so pixels has to hold width *
// height values.
struct Bitmap : Object {
  Bitmap(int w, int h, std::vector<DWORD> p) : Object{Kind::kBitmap}, width(w), height(h), pixels(std::move(p)) {}
  Bitmap() : Object{Kind::kBitmap} {}
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;  // top-down, 0x00RRGGBB (B G R x in memory)
};

struct Brush : Object {
  explicit Brush(COLORREF c) : Object{Kind::kBrush}, colour(c) {}
  COLORREF colour;
};

struct DeviceContext {
  HWND window = nullptr;  // a window's context, else a memory one
  Bitmap own;             // a window's pixels, or the memory context's first 1 x 1 bitmap
  // Points into the same object, so a copied context would draw on the original's bitmap. A
  // selected bitmap is not owned and has to outlive its use as the target.
  Bitmap* target = &own;
  HGDIOBJ selectedBitmap = nullptr;
  HGDIOBJ selectedBrush = nullptr;
  RECT clip{0, 0, 0, 0};
  bool clipped = false;
  COLORREF textColour = RGB(0, 0, 0);
  COLORREF backColour = RGB(255, 255, 255);
  int backMode = OPAQUE;
};

void DestroyBitmap(void* object) { delete static_cast<Bitmap*>(object); }
void DestroyBrush(void* object) { delete static_cast<Brush*>(object); }

DeviceContext* Context(HDC dc) { return static_cast<DeviceContext*>(dc); }

// COLORREF has red in the low byte where a pixel has blue, so the two change places: RGB(0, 120,
// 215) is 0x00D77800 as a COLORREF and 0x000078D7 as a pixel.
DWORD Pixel(COLORREF colour) { return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF); }
COLORREF Colour(DWORD pixel) { return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF); }

// The part of `rect` the context may draw: inside its bitmap and its clip.
RECT Drawable(const DeviceContext& c, RECT rect) {
  // The result may be inside out, which callers treat as empty: 90 to 120 on a bitmap 100 wide
  // becomes 90 to 100, and a clip ending at 50 makes it 90 to 50.
  rect.left = std::max<LONG>(rect.left, 0);
  rect.top = std::max<LONG>(rect.top, 0);
  rect.right = std::min<LONG>(rect.right, c.target->width);
  rect.bottom = std::min<LONG>(rect.bottom, c.target->height);
  if (c.clipped) {
    rect.left = std::max(rect.left, c.clip.left);
    rect.top = std::max(rect.top, c.clip.top);
    rect.right = std::min(rect.right, c.clip.right);
    rect.bottom = std::min(rect.bottom, c.clip.bottom);
  }
  return rect;
}

void Fill(DeviceContext& c, const RECT& rect, COLORREF colour) {
  const RECT area = Drawable(c, rect);
  const DWORD pixel = Pixel(colour);
  for (LONG y = area.top; y < area.bottom; ++y) {
    std::fill_n(&c.target->pixels[static_cast<size_t>(y) * c.target->width + area.left],
                std::max<LONG>(0, area.right - area.left), pixel);
  }
}

HDC WindowContext(HWND window) {
  RECT client{};
  if (!GetClientRect(window, &client)) return nullptr;
  auto* c = new DeviceContext;
  c->window = window;
  c->own.width = client.right;
  c->own.height = client.bottom;
  c->own.pixels.assign(static_cast<size_t>(client.right) * client.bottom, 0);
  winbase::WindowFrame frame;
  // The frame is copied only when its size equals the client area's; otherwise, after a resize for
  // example, the context starts with all pixels 0, which is black.
  if (winbase::GetWindowFrame(window, &frame) && frame.width == client.right && frame.height == client.bottom) {
    std::memcpy(c->own.pixels.data(), frame.pixels.data(), c->own.pixels.size() * 4);
  }
  return c;
}

// Shows a window context's pixels as the window's surface.
void Commit(DeviceContext& c) {
  winbase::WindowFrame frame{c.own.width, c.own.height, std::vector<BYTE>(c.own.pixels.size() * 4)};
  std::memcpy(frame.pixels.data(), c.own.pixels.data(), frame.pixels.size());
  winbase::SetWindowFrame(c.window, std::move(frame));
}

}  // namespace

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    default: return RGB(0, 0, 0);
  }
}

// Rounds on magnitudes by adding half the denominator and puts the sign back last: 7 * 1 / 2 gives
// (7 + 1) / 2 = 4, and -7 gives -4. The product of two ints fits in 64 bits.
int MulDiv(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = std::llabs(static_cast<long long>(denominator)) / 2;
  long long result = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
  if ((product < 0) != (denominator < 0)) result = -result;
  if (result > INT_MAX || result < INT_MIN) return -1;
  return static_cast<int>(result);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!paint) return nullptr;
  HDC dc = WindowContext(window);
  if (!dc) return nullptr;
  winbase::PaintHandled(window);
  paint->hdc = dc;
  paint->fErase = TRUE;
  // Covers the whole client area, whatever part was invalidated.
  paint->rcPaint = RECT{0, 0, Context(dc)->own.width, Context(dc)->own.height};
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (!paint || !paint->hdc) return FALSE;
  ReleaseDC(Context(paint->hdc)->window, paint->hdc);
  return TRUE;
}

HDC GetDC(HWND window) { return WindowContext(window); }

// For window contexts; memory ones end with DeleteDC, which shows nothing. The context is deleted
// here, so one that EndPaint has ended must not be released again.
int ReleaseDC(HWND, HDC dc) {
  if (!dc) return 0;
  Commit(*Context(dc));
  delete Context(dc);
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  auto* c = new DeviceContext;
  c->own.width = c->own.height = 1;
  c->own.pixels.assign(1, 0);
  return c;
}

BOOL DeleteDC(HDC dc) {
  delete Context(dc);
  return dc ? TRUE : FALSE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // Multiplying in 64 bits keeps the check itself from overflowing. 1 << 28 pixels take 1 GiB:
  // 16384 x 16384 just passes, 16385 x 16384 does not.
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > (1LL << 28)) return nullptr;
  auto* bitmap = new Bitmap(width, height, std::vector<DWORD>(static_cast<size_t>(width) * height, 0));
  winbase::AddGdiObject(bitmap, &DestroyBitmap);
  return bitmap;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto* brush = new Brush(colour);
  winbase::AddGdiObject(brush, &DestroyBrush);
  return brush;
}

// A brush is only remembered, since FillRect paints with the one it is given. Null means failure,
// but also that nothing was selected before.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* c = Context(dc);
  if (!c || !winbase::IsGdiObject(object)) return nullptr;
  if (static_cast<Object*>(object)->kind == Kind::kBrush) return std::exchange(c->selectedBrush, object);
  if (c->window) return nullptr;  // a window context draws on the window only
  c->target = static_cast<Bitmap*>(object);
  return std::exchange(c->selectedBitmap, object);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* c = Context(dc);
  if (!c || !rect || !winbase::IsGdiObject(brush) || static_cast<Object*>(brush)->kind != Kind::kBrush) return 0;
  Fill(*c, *rect, static_cast<Brush*>(brush)->colour);
  return 1;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  DeviceContext* c = Context(dc);
  if (!c) return ERROR_REGION;
  const RECT wanted{left, top, right, bottom};
  // Only the overlap with an existing clip stays: {0, 0, 50, 50} and then {40, 40, 80, 80} leave
  // {40, 40, 50, 50}. An empty overlap stays in force and blocks drawing until SelectClipRgn
  // removes it.
  c->clip = c->clipped ? RECT{std::max(c->clip.left, wanted.left), std::max(c->clip.top, wanted.top),
                              std::min(c->clip.right, wanted.right), std::min(c->clip.bottom, wanted.bottom)}
                       : wanted;
  c->clipped = true;
  return c->clip.left < c->clip.right && c->clip.top < c->clip.bottom ? SIMPLEREGION : NULLREGION;
}

int SelectClipRgn(HDC dc, void* region) {
  DeviceContext* c = Context(dc);
  if (!c || region) return ERROR_REGION;  // only removing the clip is offered
  c->clipped = false;
  return SIMPLEREGION;
}

BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  DeviceContext* to = Context(target);
  DeviceContext* from = Context(source);
  if (!to || !from || rop != SRCCOPY) return FALSE;
  // Walks the target's drawable part and maps each pixel back to the source, so a clip does not
  // shift the picture: with x 10, sourceX 0 and a clip from 12, column 12 reads source column 2.
  // Pixels that map outside the source leave the target as it was.
  const RECT area = Drawable(*to, RECT{x, y, x + width, y + height});
  for (LONG ty = area.top; ty < area.bottom; ++ty) {
    const int sy = sourceY + (ty - y);
    if (sy < 0 || sy >= from->target->height) continue;
    for (LONG tx = area.left; tx < area.right; ++tx) {
      const int sx = sourceX + (tx - x);
      if (sx < 0 || sx >= from->target->width) continue;
      to->target->pixels[static_cast<size_t>(ty) * to->target->width + tx] =
          from->target->pixels[static_cast<size_t>(sy) * from->target->width + sx];
    }
  }
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  DeviceContext* c = Context(dc);
  return c ? std::exchange(c->textColour, colour) : 0xFFFFFFFF;
}

COLORREF GetTextColor(HDC dc) {
  DeviceContext* c = Context(dc);
  return c ? c->textColour : 0xFFFFFFFF;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  DeviceContext* c = Context(dc);
  return c ? std::exchange(c->backColour, colour) : 0xFFFFFFFF;
}

COLORREF GetBkColor(HDC dc) {
  DeviceContext* c = Context(dc);
  return c ? c->backColour : 0xFFFFFFFF;
}

int SetBkMode(HDC dc, int mode) {
  DeviceContext* c = Context(dc);
  return c ? std::exchange(c->backMode, mode) : 0;
}

bool BrushColour(HGDIOBJ brush, COLORREF* colour) {
  if (!winbase::IsGdiObject(brush) || static_cast<Object*>(brush)->kind != Kind::kBrush) return false;
  *colour = static_cast<Brush*>(brush)->colour;
  return true;
}

bool ui::BitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<DWORD>* pixels) {
  if (!winbase::IsGdiObject(bitmap) || static_cast<Object*>(bitmap)->kind != Kind::kBitmap) return false;
  const auto* b = static_cast<const Bitmap*>(bitmap);
  *width = b->width;
  *height = b->height;
  *pixels = b->pixels;
  return true;
}

// Reads the target and ignores the clip; for a window context that includes drawing not yet
// committed.
COLORREF GetPixel(HDC dc, int x, int y) {
  DeviceContext* c = Context(dc);
  if (!c || x < 0 || y < 0 || x >= c->target->width || y >= c->target->height) return 0xFFFFFFFF;  // CLR_INVALID
  return Colour(c->target->pixels[static_cast<size_t>(y) * c->target->width + x]);
}

namespace ui {

// The top and left strips stop one pixel short, so the top right and bottom left corners take the
// second colour: for {0, 0, 10, 5} these are pixels (9, 0) and (0, 4).
void Draw3dRect(HDC dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight) {
  DeviceContext* c = Context(dc);
  if (!c) return;
  Fill(*c, RECT{rect.left, rect.top, rect.right - 1, rect.top + 1}, topLeft);
  Fill(*c, RECT{rect.left, rect.top, rect.left + 1, rect.bottom - 1}, topLeft);
  Fill(*c, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
  Fill(*c, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
}

}  // namespace ui
