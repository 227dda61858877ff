// Custom drawing over 32-bit pixels: device contexts of windows (BeginPaint,
// GetDC: drawing goes to the window's surface, which the front end shows)
// and memory contexts with bitmaps (CreateCompatibleDC), solid brushes,
// FillRect, a 3D frame, a clip rectangle and BitBlt. Headless the same code
// draws, so drawing is tested by the surface's pixels.
//
// Threads: a context belongs to the thread drawing with it; objects may be
// made and deleted on any thread.
#pragma once

#include "winbase/gdi.h"
#include "winbase/window.h"

using HDC = void*;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int ERROR_REGION = 0;

// System colours (a fixed light scheme).
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_HIGHLIGHT = 13;

DWORD GetSysColor(int index);
// value * numerator / denominator rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit.
int MulDiv(int value, int numerator, int denominator);

// The window's context: its client area, starting from the surface it shows.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
// Shows what was drawn (the window's surface) and ends the context.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBRUSH CreateSolidBrush(COLORREF colour);
// Bitmaps (into memory contexts) and brushes; answers the object it replaces.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Narrows the clip rectangle; SelectClipRgn with no region removes it.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, void* region);
BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);
inline constexpr int TRANSPARENT_MODE = 1;  // SetBkMode's TRANSPARENT
inline constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
// The colour of a solid brush; false for anything else.
bool BrushColour(HGDIOBJ brush, COLORREF* colour);

namespace ui {

// The class library's 3D frame: top and left in one colour, bottom and right in the other.
void Draw3dRect(HDC dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight);

}  // namespace ui
