// Texts as the overlay lays them out and draws them, with the tests' own
// fonts: measured extents at a wrap width, each font field's effect, and
// rendered strings read back exactly by tesseract from the overlaid frame
// saved as PNG (e2e).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "core/plugins/processing/textstamp/text_layout.h"
#include "overlay_fixture.h"
#include "support/temp_dir.h"

namespace textstamptest {
namespace {

// Text is tested at three depths: measured through the filter's interface, rendered straight to a
// bitmap, and drawn into a frame that tesseract reads back. Measuring passes the wrap width in as
// the right edge of a rect at the origin and gets the extent back in the same rect, so right and
// bottom are the text's width and height. For the read-back, the output frame is flipped into a
// PNG, and the recognised string must equal the drawn one once outer white space is gone.
RECT Measured(IOrvaTextOverlay* overlay, LONG index, LONG width) {
  RECT rect{0, 0, width, 10};
  EXPECT_EQ(overlay->MeasureText(index, &rect), S_OK);
  return rect;
}

class TextMeasureTest : public processingtest::GraphTest {};

TEST_F(TextMeasureTest, ExtentsWrapAtWordsAndOverflowForLongWords) {
  CComPtr<IBaseFilter> filter = CreateOverlay();
  CComQIPtr<IOrvaTextOverlay> overlay(filter.p);
  ASSERT_TRUE(overlay);
  LONG hello = -1;
  LONG word = -1;
  ASSERT_EQ(overlay->AddText(L"Hello world", FALSE, Font(L"DejaVu Sans", 20), 0, 0xFFFFFF, &hello), S_OK);
  ASSERT_EQ(overlay->AddText(L"Supercalifragilistic", FALSE, Font(L"DejaVu Sans", 20), 0, 0xFFFFFF, &word), S_OK);

  // At width 10 neither word fits, so each takes its own line: twice the height of the single wide
  // line, and only as wide as the longer word.
  const RECT narrow = Measured(overlay, hello, 10);
  const RECT wide = Measured(overlay, hello, 1000);
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.top, 0);
  EXPECT_GT(wide.bottom, 20);  // one line of a 20-pixel font
  EXPECT_LT(wide.bottom, 30);
  EXPECT_EQ(narrow.bottom, 2 * wide.bottom);
  EXPECT_LT(narrow.right, wide.right);
  EXPECT_GT(narrow.right, 10);  // each word overflows a width of 10

  const RECT overflow = Measured(overlay, word, 50);
  EXPECT_GT(overflow.right, 150);
  EXPECT_EQ(overflow.bottom, wide.bottom);  // not broken inside the word

  // A cell height (positive lfHeight) of 30 gives a line of 30 pixels.
  LOGFONTW cell = Font(L"Arial", 0);
  cell.lfHeight = 30;
  LONG tall = -1;
  ASSERT_EQ(overlay->AddText(L"Hello", FALSE, cell, 0, 0xFFFFFF, &tall), S_OK);
  EXPECT_NEAR(Measured(overlay, tall, 1000).bottom, 30, 1);
  // An image is not measured: its rect stays as given.
  const BYTE pixels[16] = {};
  LONG image = -1;
  ASSERT_EQ(overlay->AddImage(pixels, 2, 2, 8, FALSE, &image), S_OK);
  EXPECT_EQ(Measured(overlay, image, 77).right, 77);
}

TEST(TextDrawingTest, EachFontFieldChangesTheDrawing) {
  UseTestFonts();
  const LOGFONTW plain = Font(L"DejaVu Sans", 20);
  const std::optional<textstamp::TextBitmap> reference = textstamp::RenderText(L"Text", plain, 0xFFFFFF, 0, 1000);
  ASSERT_TRUE(reference);
  struct Case {
    const char* what;
    void (*change)(LOGFONTW&);
  };
  const Case cases[] = {
      {"italic", [](LOGFONTW& f) { f.lfItalic = 1; }},
      {"underline", [](LOGFONTW& f) { f.lfUnderline = 1; }},
      {"strike-out", [](LOGFONTW& f) { f.lfStrikeOut = 1; }},
      {"bold", [](LOGFONTW& f) { f.lfWeight = 700; }},
      {"another face", [](LOGFONTW& f) { std::wcscpy(f.lfFaceName, L"DejaVu Serif"); }},
      {"another size", [](LOGFONTW& f) { f.lfHeight = -21; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so a difference from the reference comes from that one
    // change and not from earlier ones.
    LOGFONTW font = plain;
    c.change(font);
    const std::optional<textstamp::TextBitmap> changed = textstamp::RenderText(L"Text", font, 0xFFFFFF, 0, 1000);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->pixels, reference->pixels);
  }
  // Height 0 is 16 pixels.
  LOGFONTW unset = plain;
  unset.lfHeight = 0;
  LOGFONTW sixteen = plain;
  sixteen.lfHeight = -16;
  EXPECT_EQ(textstamp::RenderText(L"Text", unset, 0xFFFFFF, 0, 1000)->pixels,
            textstamp::RenderText(L"Text", sixteen, 0xFFFFFF, 0, 1000)->pixels);
}

// The frame (bottom-up rows) saved as a PNG, top row first.
void SavePng(const std::vector<BYTE>& frame, int width, int height, const std::string& path) {
  // RGB24 still takes four bytes a pixel, the top one unused, so rows of 32-bit pixels can be
  // copied without conversion.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  BYTE* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < height; ++row) {
    // Flips the picture: with 96 rows, row 0 is copied from source row 95. Source rows are packed
    // at width * 4 bytes, while the target steps by cairo's own stride, which may be larger.
    std::memcpy(data + static_cast<size_t>(row) * stride, &frame[static_cast<size_t>(height - 1 - row) * width * 4],
                static_cast<size_t>(width) * 4);
  }
  // Cairo must be told that its pixels were written directly before it reads the surface again.
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

// Strips white space at both ends, such as the line end tesseract adds, and keeps inner spaces.
// Text of nothing but white space becomes empty. The casts matter because isspace is undefined for
// negative char values, which UTF-8 bytes can give.
std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  return text;
}

struct ReadBackCase {
  const wchar_t* text;
  const char* expected;
  const wchar_t* face;
  LONG pixels;
};

// The ampersand and the tags must be drawn as typed, not taken as markup. Sizes run from 24 to 48
// pixels over two faces.
const ReadBackCase kReadBack[] = {
    {L"Q&A 12:34:56", "Q&A 12:34:56", L"DejaVu Sans", 32},
    {L"<b>LIVE</b>", "<b>LIVE</b>", L"Arial", 40},
    {L"Breaking news", "Breaking news", L"Arial", 24},
    {L"ON AIR 100%", "ON AIR 100%", L"DejaVu Sans", 48},
};

class TextReadBackTest : public processingtest::GraphTest {};

TEST_F(TextReadBackTest, RenderedStringsReadBackExactly) {
  constexpr LONG kPageWidth = 640;
  constexpr LONG kPageHeight = 96;
  const orvatest::TempDir folder("textstamp");
  for (const ReadBackCase& c : kReadBack) {
    SCOPED_TRACE(c.expected);
    // A new graph for each case keeps the previous text out of the frame.
    OverlayGraph g(kPageWidth, kPageHeight);
    ASSERT_EQ(g.OutputResult(), S_OK);
    LONG index = -1;
    // Black text on a white back, over a frame also filled with white, so the item's box leaves no
    // edge that could be read as a character.
    ASSERT_EQ(g->AddText(c.text, FALSE, Font(c.face, c.pixels), 0x000000, 0xFFFFFF, &index), S_OK);
    // Leaves a box of 600 by 56 pixels, high enough for the largest font, 48.
    ASSERT_EQ(g->SetItemRect(index, 20, 20, kPageWidth - 20, kPageHeight - 20), S_OK);
    const std::vector<BYTE> out = g.PushFilled(0x00FFFFFF);
    ASSERT_FALSE(out.empty());
    const std::string png = (folder / "text.png").string();
    SavePng(out, kPageWidth, kPageHeight, png);
    int status = -1;
    // Mode 7 treats the picture as a single line of text. The quotes keep the path one shell
    // argument, and messages on stderr are dropped so that they cannot mix with the text.
    const std::string read = orvatest::RunCommandOutput("tesseract '" + png + "' stdout --psm 7 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Trimmed(read), c.expected);
  }
}

}  // namespace
}  // namespace textstamptest
