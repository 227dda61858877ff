// Text of the overlay laid out and drawn with Pango into Cairo image
// surfaces: a logical font (face, pixel or cell height, weight, italic,
// underline, strike-out) becomes a Pango font, a wrap width a layout width
// with wrapping at word boundaries (a word wider than the width overflows).
// Texts are plain text, never markup.
//
// Threads: any thread; Pango and fontconfig keep process-wide state, so
// every call lays out and draws under one lock of the module (taken alone,
// after whatever lock the caller holds).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "winbase/gdi.h"

namespace textstamp {

// No wrapping: the text is laid out on as many lines as it has.
inline constexpr LONG kNoWrap = -1;
// Wider wrap widths are taken as this one (it keeps Pango's units within an int).
inline constexpr LONG kMaxWrapWidth = 1 << 20;

// The wrap width of a rect: right - left, held within 0 .. kMaxWrapWidth.
LONG WrapWidthOf(const RECT& rect);

struct TextExtent {
  int width = 0;
  int height = 0;
};

struct TextBitmap {
  std::vector<BYTE> pixels;  // blue, green, red, 0; rows bottom first
  int width = 0;
  int height = 0;
  int stride = 0;
};

// The logical extent of the text wrapped at `wrapWidth` pixels, in whole pixels.
TextExtent MeasureText(std::wstring_view text, const LOGFONTW& font, LONG wrapWidth);
// The text drawn as MeasureText lays it out: the back colour behind each
// line's logical extent, the glyphs in the text colour (COLORREF 0x00BBGGRR)
// with grey antialiasing, on a zeroed bitmap of the measured size. None for
// an empty extent or one beyond the bitmap limits (overlay_item.h).
std::optional<TextBitmap> RenderText(std::wstring_view text, const LOGFONTW& font, COLORREF textColor,
                                     COLORREF backColor, LONG wrapWidth);

}  // namespace textstamp
