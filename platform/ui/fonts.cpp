/*
 * Makes font handles from LOGFONTW, reads their description back and measures text with them. A
 * handle points to a heap Font registered with winbase, which gets DestroyFont to delete it.
 * Measuring goes through one replaceable function pointer that starts as, and falls back to, the
 * fixed-width estimate.
 */
#include "ui/fonts.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "ui/dialogs.h"
#include "ui/gdi_object.h"

namespace ui {
namespace {

struct Font : GdiObject {
  explicit Font(FontInfo i) : GdiObject{GdiKind::kFont}, info(std::move(i)) {}
  FontInfo info;
};

// Deletes through Font, because GdiObject has no virtual destructor and the face string must be
// released too.
void DestroyFont(void* object) { delete static_cast<Font*>(object); }

// Without a screen: the font's average letter width (its dialog base unit) per character.
SIZE MeasureWithFixedFont(const FontInfo& font, const std::wstring& text) {
  const DialogBaseUnits base = BaseUnitsFor(font.face, font.pointSize);
  return SIZE{static_cast<LONG>(text.size()) * base.x, base.y};
}

std::atomic<TextMeasurer> g_measurer{&MeasureWithFixedFont};

}  // namespace

void SetTextMeasurer(TextMeasurer measurer) { g_measurer = measurer ? measurer : &MeasureWithFixedFont; }

SIZE MeasureText(HFONT font, const std::wstring& text) {
  FontInfo info;
  if (!DescribeFont(font, &info)) info = FontInfo{L"MS Shell Dlg"};
  return g_measurer.load()(info, text);
}

bool DescribeFont(HFONT font, FontInfo* info) {
  // The handle must be known as a GDI object before its kind is read, and the kind must match
  // before the cast to Font.
  if (!info || !winbase::IsGdiObject(font) || static_cast<GdiObject*>(font)->kind != GdiKind::kFont) return false;
  *info = static_cast<Font*>(font)->info;
  return true;
}

}  // namespace ui

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  ui::FontInfo info;
  // Stops at 32 characters when the face name fills the array without a terminator.
  info.face.assign(font->lfFaceName, std::find(font->lfFaceName, font->lfFaceName + 32, L'\0'));
  // A height in pixels at 96 dpi is points * 96 / 72 (negative: the character height).
  if (font->lfHeight != 0) info.pointSize = std::max(1, (std::abs(font->lfHeight) * 72 + 48) / 96);
  info.bold = font->lfWeight >= FW_BOLD;
  info.italic = font->lfItalic != 0;
  info.underline = font->lfUnderline != 0;
  auto* made = new ui::Font(std::move(info));
  winbase::AddGdiObject(made, &ui::DestroyFont);
  return made;
}
