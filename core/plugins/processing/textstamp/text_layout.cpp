/*
 * Lays out text with Pango and paints it with cairo into a bottom-up 32-bit bitmap. Measuring and
 * rendering build the same context and layout from the same arguments, so a measured extent
 * matches the size of the bitmap rendered later. Rendering then checks the size, fills the line
 * backgrounds, draws the glyphs over them and copies the surface out upside down. Both entry
 * points hold one lock throughout, because they share a single font map.
 */
#include "core/plugins/processing/textstamp/text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "core/plugins/processing/textstamp/overlay_item.h"
#include "winbase/text.h"

namespace textstamp {
namespace {

constexpr int kDefaultPixelSize = 16;
constexpr LONGLONG kMaxPixelSize = 2048;
constexpr int kLowestWeight = 100;
constexpr int kHighestWeight = 1000;

// Takes a void pointer so that one deleter serves both the context and the layout, which are
// GObjects.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
using ContextPtr = std::unique_ptr<PangoContext, GObjectUnref>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using DescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

std::mutex& TextLock() {
  static std::mutex lock;
  return lock;
}

// One font map for the module, used only under TextLock (Pango's default map
// is one per thread).
PangoFontMap* FontMap() {
  // Created on first use and kept for the life of the process; the caller must already hold
  // TextLock.
  static PangoFontMap* const map = pango_cairo_font_map_new();
  return map;
}

// Grey antialiasing and hinting chosen here, never taken from the desktop;
// metrics hinted so extents are whole pixels.
ContextPtr NewContext() {
  ContextPtr context(pango_font_map_create_context(FontMap()));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  // The context keeps its own copy of the options, so they can be destroyed right after.
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);
  return context;
}

std::string FaceOf(const LOGFONTW& font) {
  // The search stops one short of the array's end, so a name without a terminator is cut at
  // LF_FACESIZE - 1 characters instead of being read past. An empty name falls back to "Sans".
  const WCHAR* end = std::find(font.lfFaceName, font.lfFaceName + LF_FACESIZE - 1, L'\0');
  const std::string face = winbase::ToNarrow(std::wstring_view(font.lfFaceName, end - font.lfFaceName));
  return face.empty() ? "Sans" : face;
}

int WeightOf(const LOGFONTW& font) {
  // 0 means that the caller has no preference, so it must not be clamped up to the thinnest
  // weight.
  if (font.lfWeight == 0) return FW_NORMAL;
  return std::clamp<int>(font.lfWeight, kLowestWeight, kHighestWeight);
}

DescriptionPtr DescriptionAt(const LOGFONTW& font, int pixels) {
  DescriptionPtr description(pango_font_description_new());
  pango_font_description_set_family(description.get(), FaceOf(font).c_str());
  pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(WeightOf(font)));
  pango_font_description_set_style(description.get(), font.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is in device units, so the screen resolution does not scale the text.
  pango_font_description_set_absolute_size(description.get(), static_cast<double>(pixels) * PANGO_SCALE);
  return description;
}

int ClampedPixels(LONGLONG pixels) { return static_cast<int>(std::clamp<LONGLONG>(pixels, 1, kMaxPixelSize)); }

// A negative height is the character (em) height, a positive one the cell
// height (ascent + descent), which the font's metrics at that size scale to.
DescriptionPtr DescriptionOf(PangoContext* context, const LOGFONTW& font) {
  if (font.lfHeight == 0) return DescriptionAt(font, kDefaultPixelSize);
  // Negated in 64 bits, as the lowest LONG has no positive 32-bit counterpart.
  if (font.lfHeight < 0) return DescriptionAt(font, ClampedPixels(-static_cast<LONGLONG>(font.lfHeight)));
  const int cell = ClampedPixels(font.lfHeight);
  // The first guess takes the cell height as the em height, only to learn the font's ratio between
  // the two.
  DescriptionPtr probe = DescriptionAt(font, cell);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, probe.get(), nullptr);
  const int cellUnits = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
  pango_font_metrics_unref(metrics);
  // Without usable metrics the guess itself is used, which also avoids dividing by zero.
  if (cellUnits <= 0) return probe;
  // If a 20 pixel probe has a cell of 25 pixels (25600 units), the em height becomes 20 x 20 x
  // 1024 / 25600 = 16, whose cell is about 20 pixels.
  return DescriptionAt(font, ClampedPixels(std::llround(static_cast<double>(cell) * cell * PANGO_SCALE / cellUnits)));
}

LayoutPtr NewLayout(PangoContext* context, std::wstring_view text, const LOGFONTW& font, LONG wrapWidth) {
  LayoutPtr layout(pango_layout_new(context));
  const DescriptionPtr description = DescriptionOf(context, font);
  pango_layout_set_font_description(layout.get(), description.get());
  // New attributes cover the whole text. The list takes ownership of each attribute, and the
  // layout holds its own reference to the list, so only the local reference is dropped.
  if (font.lfUnderline || font.lfStrikeOut) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (font.lfUnderline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (font.lfStrikeOut) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
  }
  // Without a width Pango breaks lines only at the line breaks in the text. Any other negative
  // width is raised to 0, since Pango would read -1 as no wrapping.
  if (wrapWidth != kNoWrap) {
    pango_layout_set_width(layout.get(), std::clamp<LONG>(wrapWidth, 0, kMaxWrapWidth) * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
  }
  const std::string utf8 = winbase::ToNarrow(text);
  // The length is given in bytes of the converted string, not in characters of the original.
  pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

PangoRectangle LogicalExtentOf(PangoLayout* layout) {
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return logical;
}

void SetSource(cairo_t* cairo, COLORREF colour) {
  // A COLORREF holds red in its lowest byte: 0x000000FF is pure red.
  cairo_set_source_rgb(cairo, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

// The back colour behind each line's logical extent, as an opaque text
// background is painted.
void FillLineBackgrounds(cairo_t* cairo, PangoLayout* layout, COLORREF backColor) {
  SetSource(cairo, backColor);
  PangoLayoutIter* line = pango_layout_get_iter(layout);
  do {
    PangoRectangle extent{};
    pango_layout_iter_get_line_extents(line, nullptr, &extent);
    // The first argument is rounded outward, so a background from 1.5 to 3.2 pixels covers 1 to 4
    // and leaves no partly covered edge.
    pango_extents_to_pixels(&extent, nullptr);
    cairo_rectangle(cairo, extent.x, extent.y, extent.width, extent.height);
  } while (pango_layout_iter_next_line(line));
  pango_layout_iter_free(line);
  // The rectangles gather in one path and are filled together. Pixels beside a shorter line stay
  // at the surface's initial zeros.
  cairo_fill(cairo);
}

// The surface's rows bottom first, the fourth byte 0.
TextBitmap BottomUpCopy(cairo_surface_t* surface, int width, int height) {
  // The cairo context is still alive here, so pending drawing must reach the memory before it is
  // read.
  cairo_surface_flush(surface);
  const BYTE* data = cairo_image_surface_get_data(surface);
  const int from = cairo_image_surface_get_stride(surface);
  TextBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.stride = width * 4;
  bitmap.pixels.resize(static_cast<size_t>(bitmap.stride) * height);
  for (int row = 0; row < height; ++row) {
    // Of 3 rows, surface row 0 goes to bitmap row 2. The strides may differ, so rows are copied
    // one by one.
    BYTE* to = bitmap.pixels.data() + static_cast<size_t>(height - 1 - row) * bitmap.stride;
    std::memcpy(to, data + static_cast<size_t>(row) * from, bitmap.stride);
    for (int x = 3; x < bitmap.stride; x += 4) to[x] = 0;
  }
  return bitmap;
}

}  // namespace

LONG WrapWidthOf(const RECT& rect) {
  // The difference is taken in 64 bits so that extreme edges cannot overflow; a rect with its
  // sides swapped gives 0.
  return static_cast<LONG>(std::clamp<LONGLONG>(static_cast<LONGLONG>(rect.right) - rect.left, 0, kMaxWrapWidth));
}

TextExtent MeasureText(std::wstring_view text, const LOGFONTW& font, LONG wrapWidth) {
  // Declared before the Pango objects, so it is released after them and their destruction still
  // happens under the lock.
  std::lock_guard guard(TextLock());
  const ContextPtr context = NewContext();
  const LayoutPtr layout = NewLayout(context.get(), text, font, wrapWidth);
  const PangoRectangle logical = LogicalExtentOf(layout.get());
  return {logical.width, logical.height};
}

std::optional<TextBitmap> RenderText(std::wstring_view text, const LOGFONTW& font, COLORREF textColor,
                                     COLORREF backColor, LONG wrapWidth) {
  std::lock_guard guard(TextLock());
  const ContextPtr context = NewContext();
  const LayoutPtr layout = NewLayout(context.get(), text, font, wrapWidth);
  const PangoRectangle logical = LogicalExtentOf(layout.get());
  // Also refuses an empty extent. Both limits count: 8192 x 4096 pixels take exactly the 128 MiB
  // allowed, while 8192 x 8192 would take twice that.
  if (!FitsBitmapLimits(logical.width, logical.height, 4)) return std::nullopt;

  const std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, logical.width, logical.height));
  // On failure cairo returns a surface in an error state, not a null pointer, so the status has to
  // be asked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  const std::unique_ptr<cairo_t, CairoDestroy> cairo(cairo_create(surface.get()));
  // The logical extent need not start at 0, 0; the shift puts its corner on the first pixel. Ink
  // reaching beyond the extent is cut off.
  cairo_translate(cairo.get(), -logical.x, -logical.y);
  FillLineBackgrounds(cairo.get(), layout.get(), backColor);
  SetSource(cairo.get(), textColor);
  pango_cairo_show_layout(cairo.get(), layout.get());
  // A cairo context keeps its first error and ignores later drawing, so one check covers all the
  // steps above.
  if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return BottomUpCopy(surface.get(), logical.width, logical.height);
}

}  // namespace textstamp
