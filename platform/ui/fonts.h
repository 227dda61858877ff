// Fonts for controls: CreateFontIndirectW makes one from a LOGFONTW (face,
// height, weight, italic, underline); WM_SETFONT gives it to a control, and
// the front end shows it (every face is drawn with DejaVu Sans).
#pragma once

#include <string>

#include "winbase/gdi.h"

using HFONT = void*;

// LOGFONTW and FW_NORMAL come with winbase/gdi.h.
inline constexpr LONG FW_BOLD = 700;

HFONT CreateFontIndirectW(const LOGFONTW* font);

namespace ui {

struct FontInfo {
  std::wstring face;
  int pointSize = 8;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};
// What a font of CreateFontIndirectW is; false for anything else.
bool DescribeFont(HFONT font, FontInfo* info);

// The size of a one-line text in a font (null: the dialog font, 8 points):
// what the front end measures when it has a screen (it installs a measurer),
// else the font's average letter width times the letters.
using TextMeasurer = SIZE (*)(const FontInfo& font, const std::wstring& text);
void SetTextMeasurer(TextMeasurer measurer);
SIZE MeasureText(HFONT font, const std::wstring& text);

}  // namespace ui
