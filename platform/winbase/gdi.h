// The GDI calls the engine makes when it starts (its window finder's pen,
// cursor and pictures), as harmless stand-ins: nothing is drawn here, so
// objects are tokens that can be made and deleted, and resources the
// modules do not carry load as null, which the engine's code allows for.
#pragma once

#include "winbase/types.h"

using HGDIOBJ = void*;
using HPEN = void*;
using HBITMAP = void*;
using HCURSOR = void*;
using COLORREF = DWORD;

inline constexpr int PS_SOLID = 0;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int BLACK_BRUSH = 4;

// A logical font (the text overlay's items, the UI's CreateFontIndirectW): size, weight, style and face.
inline constexpr int LF_FACESIZE = 32;
inline constexpr LONG FW_NORMAL = 400;
struct LOGFONTW {
  LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;  // 0: FW_NORMAL
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return r | (g << 8) | (static_cast<DWORD>(b) << 16); }
inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }

HPEN CreatePen(int style, int width, COLORREF colour);
HGDIOBJ GetStockObject(int object);
// TRUE for an object CreatePen or GetStockObject made, or one another library
// added (winbase::AddGdiObject: its destroyer runs); FALSE otherwise.
BOOL DeleteObject(HGDIOBJ object);

namespace winbase {
// Makes DeleteObject know an object of another library (the UI's bitmaps and brushes).
void AddGdiObject(void* object, void (*destroy)(void*));
bool IsGdiObject(void* object);
}  // namespace winbase
// Modules carry no cursors or bitmaps: null (ERROR_RESOURCE_NAME_NOT_FOUND).
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
