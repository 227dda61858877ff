// The text overlay as the engine meets it: textstamp.so loaded by file name,
// registered and created by CLSID, in graphs of a push source of RGB32
// frames and a probe renderer. Its rules as one table of cases, each in a
// graph of its own; and a top-down frame against a bottom-up one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "common/registry_settings.h"
#include "core/plugins/processing/textstamp/text_overlay_filter.h"
#include "overlay_fixture.h"
#include "support/temp_dir.h"

namespace textstamptest {
namespace {

constexpr LONG kWidth = 128;
constexpr LONG kHeight = 80;
constexpr DWORD kBlack = 0;
constexpr COLORREF kWhiteText = 0x00FFFFFF;
// Frame pixels have blue in the low byte, so this red appears in a frame as 0x00FF0000.
constexpr COLORREF kRedBack = 0x000000FF;  // COLORREF 0x00BBGGRR

// An image of 4-byte pixels, pixel(x, y) from the function, rows in memory order.
std::vector<BYTE> Image(int width, int height, const std::function<DWORD(int, int)>& pixel) {
  std::vector<BYTE> image(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const DWORD value = pixel(x, y);
      std::memcpy(&image[(static_cast<size_t>(y) * width + x) * 4], &value, 4);
    }
  }
  return image;
}

// The smallest rect holding every pixel that differs between the frames; empty when none does.
RECT ChangedArea(const std::vector<BYTE>& before, const std::vector<BYTE>& after, int width, int height) {
  // Starts inside out, so that the first differing pixel sets all four sides. Right and bottom are
  // exclusive: differences at (3, 2) and (5, 4) give {3, 2, 6, 5}. Both frames must hold width x
  // height pixels.
  RECT area{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (PixelAt(before, width, x, y) == PixelAt(after, width, x, y)) continue;
      area = RECT{std::min<LONG>(area.left, x), std::min<LONG>(area.top, y), std::max<LONG>(area.right, x + 1),
                  std::max<LONG>(area.bottom, y + 1)};
    }
  }
  // A differing pixel makes right at least 1, so 0 means that none was found.
  return area.right == 0 ? RECT{} : area;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Evaluates got once for the comparison and four more times to print a failure, so the argument
// should have no side effects that matter.
#define EXPECT_RECT(got, l, t, r, b)           \
  EXPECT_TRUE(SameRect(got, RECT{l, t, r, b})) \
      << (got).left << "," << (got).top << "," << (got).right << "," << (got).bottom

LONG AddText(OverlayGraph& g, const wchar_t* text, LONG pixels = 12, BOOL scrolling = FALSE) {
  // Stays -1, an index no item has, when the call fails without setting it; the failed expectation
  // does not stop the test.
  LONG index = -1;
  EXPECT_EQ(g->AddText(text, scrolling, Font(L"DejaVu Sans", pixels), kWhiteText, kRedBack, &index), S_OK);
  return index;
}

LONG AddImage(OverlayGraph& g, const std::vector<BYTE>& image, LONG width, LONG height, BOOL pixelAlpha = FALSE) {
  LONG index = -1;
  // The stride is that of tightly packed 4-byte pixels, with the first row at the pointer.
  EXPECT_EQ(g->AddImage(image.data(), width, height, width * 4, pixelAlpha, &index), S_OK);
  return index;
}

RECT ItemRect(OverlayGraph& g, LONG index) {
  RECT rect{};
  EXPECT_EQ(g->GetItemRect(index, &rect), S_OK);
  return rect;
}

void IndexesCountFromZeroAndRestartAfterClear(OverlayGraph& g) {
  LONG count = -1;
  // The refused call must not use up an index: the count stays 0 and the next item gets index 0.
  EXPECT_EQ(g->AddText(nullptr, FALSE, Font(L"Arial", 12), 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(g->GetItemCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(AddText(g, L"first"), 0);
  EXPECT_EQ(AddImage(g, Image(2, 2, [](int, int) { return 0u; }), 2, 2), 1);
  EXPECT_EQ(g->ClearItems(), S_OK);
  EXPECT_EQ(g->GetItemCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(AddText(g, L"again"), 0);
  EXPECT_EQ(g->GetItemCount(nullptr), E_INVALIDARG);
}

void NewTextWrapsAtEveryWordUntilItsRectWidens(OverlayGraph& g) {
  const LONG index = AddText(g, L"Hello world");
  // A width of 1000 leaves room for both words, so the measured bottom is the height of a single
  // line. Measuring does not widen the item itself, as the wrapped rect read next shows.
  RECT oneLine{0, 0, 1000, 10};
  ASSERT_EQ(g->MeasureText(index, &oneLine), S_OK);
  const RECT wrapped = ItemRect(g, index);
  EXPECT_EQ(wrapped.bottom, 2 * oneLine.bottom);  // two lines at the default width of 10
  EXPECT_LT(wrapped.right, oneLine.right);
  const std::vector<BYTE> black = FilledFrame(kWidth, kHeight, kBlack);
  const RECT first = ChangedArea(black, g.Push(black), kWidth, kHeight);
  // The back colour fills the text's whole rect, so the changed pixels outline exactly that rect.
  EXPECT_RECT(first, 0, 0, wrapped.right, wrapped.bottom);

  ASSERT_EQ(g->SetItemRect(index, 0, 0, 1000, 100), S_OK);
  const RECT second = ChangedArea(black, g.Push(black), kWidth, kHeight);
  // The line may be wider than the frame, in which case the change ends at the right edge, column
  // 128.
  EXPECT_RECT(second, 0, 0, std::min(oneLine.right, kWidth), oneLine.bottom);
}

void AddImageRefusesSidesOrStrideOfOne(OverlayGraph& g) {
  const std::vector<BYTE> pixels(64);
  struct Case {
    LONG width, height, stride;
    HRESULT result;
  };
  // Two 4-byte pixels make a row of 8 bytes. A side of 1 is refused even with a fitting stride,
  // and a stride of 1 even with fitting sides, so each refusal has one cause.
  const Case cases[] = {{1, 2, 4, E_INVALIDARG}, {2, 1, 8, E_INVALIDARG}, {2, 2, 1, E_INVALIDARG},
                        {2, 2, 0, S_OK},         {2, 2, -8, S_OK},        {2, 2, 8, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " stride " << c.stride);
    // With a negative stride the pointer names the last row in memory, and the next row lies 8
    // bytes before it.
    const BYTE* from = c.stride < 0 ? pixels.data() + 8 : pixels.data();
    EXPECT_EQ(g->AddImage(from, c.width, c.height, c.stride, FALSE, nullptr), c.result);
  }
  EXPECT_EQ(g->AddImage(nullptr, 2, 2, 8, FALSE, nullptr), E_INVALIDARG);
  // |stride| x height above 256 MiB is refused before anything is read.
  EXPECT_EQ(g->AddImage(pixels.data(), 2, 2049, 1 << 17, FALSE, nullptr), E_INVALIDARG);
  LONG count = 0;
  g->GetItemCount(&count);
  // The three accepted strides, 0, -8 and 8; the refused calls left no item behind.
  EXPECT_EQ(count, 3);
  g.PushFilled(kBlack);  // the stride-0 image (no bytes per pixel) draws nothing and breaks nothing
}

void NegativeStrideKeepsTheMemoryBlock(OverlayGraph& g) {
  const std::vector<BYTE> block = Image(4, 3, [](int x, int y) { return 0x00101010u * (y + 1) + x; });
  // Rows are 16 bytes, so the pointer starts at the third row, offset 32, and two steps of -16
  // reach the start of the block. The picture still comes out in the block's memory order: frame
  // row y equals block row y.
  ASSERT_EQ(g->AddImage(block.data() + 2 * 16, 4, 3, -16, FALSE, nullptr), S_OK);
  const std::vector<BYTE> out = g.PushFilled(kBlack);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(out, kWidth, x, y), PixelAt(block, 4, x, y)) << x << "," << y;
  }
}

void AlphaOneCopiesColourZeroClearsTheFourthByte(OverlayGraph& g) {
  const LONG index = AddImage(g, Image(4, 4, [](int, int) { return 0x11223344u; }), 4, 4);
  // The fourth byte, 0xAB, is set so that clearing it is visible.
  constexpr DWORD kFrame = 0xAB998877;
  struct Case {
    double alpha;
    DWORD covered;
  };
  // At alpha 1.0 the image's 0x11223344 arrives without its top byte; at 0.0 the frame keeps its
  // colour 0x998877 but loses 0xAB.
  for (const Case& c : {Case{1.0, 0x00223344}, Case{0.0, 0x00998877}}) {
    SCOPED_TRACE(c.alpha);
    ASSERT_EQ(g->SetItemAlpha(index, c.alpha), S_OK);
    const std::vector<BYTE> out = g.PushFilled(kFrame);
    EXPECT_EQ(PixelAt(out, kWidth, 3, 3), c.covered);
    // Column 4 is the first one beyond the 4-pixel image, so even its fourth byte must survive.
    EXPECT_EQ(PixelAt(out, kWidth, 4, 0), kFrame);
  }
  // Alpha must lie between 0.0 and 1.0, and the index must name an existing item: 7 does not, as
  // there is only item 0.
  EXPECT_EQ(g->SetItemAlpha(index, 1.5), E_INVALIDARG);
  EXPECT_EQ(g->SetItemAlpha(index, -0.1), E_INVALIDARG);
  EXPECT_EQ(g->SetItemAlpha(7, 0.5), E_INVALIDARG);
}

// Compares all four bytes, so a pixel with the right colour but another fourth byte does not
// match.
bool HasPixel(const std::vector<BYTE>& frame, DWORD pixel) {
  for (size_t i = 0; i < frame.size(); i += 4) {
    DWORD value = 0;
    std::memcpy(&value, &frame[i], 4);
    if (value == pixel) return true;
  }
  return false;
}

void SkipColourAllOnesKeysWhiteOnTextsOnly(OverlayGraph& g) {
  const LONG text = AddText(g, L"WHITE", 24);
  // Proves that the letters contain pure white; without this, its absence after keying would say
  // nothing.
  ASSERT_TRUE(HasPixel(g.PushFilled(kBlack), 0x00FFFFFF));
  ASSERT_EQ(g->SetItemSkipColor(text, 0xFFFFFFFF), S_OK);
  const std::vector<BYTE> keyed = g.PushFilled(kBlack);
  EXPECT_FALSE(HasPixel(keyed, 0x00FFFFFF));
  EXPECT_TRUE(HasPixel(keyed, 0x00FF0000));  // the red back colour still shows

  ASSERT_EQ(g->ClearItems(), S_OK);
  const LONG image = AddImage(g, Image(4, 4, [](int, int) { return 0x00FFFFFFu; }), 4, 4);
  ASSERT_EQ(g->SetItemSkipColor(image, 0xFFFFFFFF), S_OK);
  // For an image the same value is no key, so its white pixels are still drawn.
  EXPECT_EQ(PixelAt(g.PushFilled(kBlack), kWidth, 0, 0), 0x00FFFFFFu);
}

void LeftMinusFiveShowsFromTheSixthColumn(OverlayGraph& g) {
  // Each column has its own value, 0x40 + x, so a pixel in the output tells which image column it
  // came from.
  const std::vector<BYTE> columns = Image(10, 2, [](int x, int) { return 0x00000040u + x; });
  const LONG index = AddImage(g, columns, 10, 2);
  ASSERT_EQ(g->SetItemRect(index, -5, 0, 5, 2), S_OK);
  const LONG right = AddImage(g, columns, 10, 2);
  // This item and the next start one pixel past the right and the bottom edge, so they must draw
  // nothing.
  ASSERT_EQ(g->SetItemRect(right, kWidth + 1, 0, kWidth + 11, 2), S_OK);
  const LONG below = AddImage(g, columns, 10, 2);
  ASSERT_EQ(g->SetItemRect(below, 0, kHeight + 1, 10, kHeight + 3), S_OK);
  const std::vector<BYTE> black = FilledFrame(kWidth, kHeight, kBlack);
  const std::vector<BYTE> out = g.Push(black);
  // Frame column 0 shows image column 5, value 0x45, and column 4 shows image column 9, the last.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(out, kWidth, x, 1), 0x00000040u + 5 + x) << x;
  EXPECT_RECT(ChangedArea(black, out, kWidth, kHeight), 0, 0, 5, 2);
}

void ScaledImageAtItsRectThenReportsItsOwnSize(OverlayGraph& g) {
  // The constant bit in the red byte keeps the pixel at (0, 0) from being black, so that
  // ChangedArea sees the image's corner on the black frame.
  const std::vector<BYTE> image = Image(50, 25, [](int x, int y) { return 0x00010000u | y << 8 | x; });
  const LONG index = AddImage(g, image, 50, 25);
  ASSERT_EQ(g->SetItemRect(index, 10, 20, 110, 70), S_OK);
  const std::vector<BYTE> black = FilledFrame(kWidth, kHeight, kBlack);
  const std::vector<BYTE> out = g.Push(black);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) {
      // The rect is twice the image's size each way, so each image pixel covers a 2x2 block: the
      // pixel at (7, 5) within the rect comes from image pixel (3, 2).
      ASSERT_EQ(PixelAt(out, kWidth, 10 + x, 20 + y), PixelAt(image, 50, x / 2, y / 2)) << x << "," << y;
    }
  }
  EXPECT_RECT(ChangedArea(black, out, kWidth, kHeight), 10, 20, 110, 70);
  // After the draw the item reports its corner with its own size: 10 + 50 = 60 and 20 + 25 = 45.
  EXPECT_RECT(ItemRect(g, index), 10, 20, 60, 45);
}

void UpdateImageChangesOnlyImagesAtTheirRememberedRect(OverlayGraph& g) {
  const LONG text = AddText(g, L"text");
  const LONG image = AddImage(g, Image(2, 2, [](int, int) { return 0x00000011u; }), 2, 2);
  // A rect of 4x4 for a 2x2 image, so that drawing at the remembered rect differs from drawing at
  // the image's own size.
  ASSERT_EQ(g->SetItemRect(image, 40, 4, 44, 8), S_OK);
  const std::vector<BYTE> before = g.PushFilled(kBlack);
  const RECT textRect = ItemRect(g, text);
  const std::vector<BYTE> other = Image(2, 2, [](int, int) { return 0x00000022u; });
  // The next four calls cannot change anything: a text, a missing index, null pixels and a side of
  // 1. Each still answers S_OK, so only the frame and the rects can show that nothing happened.
  EXPECT_EQ(g->UpdateImage(text, other.data(), 2, 2, 8), S_OK);
  EXPECT_EQ(g->UpdateImage(9, other.data(), 2, 2, 8), S_OK);
  EXPECT_EQ(g->UpdateImage(image, nullptr, 2, 2, 8), S_OK);
  EXPECT_EQ(g->UpdateImage(image, other.data(), 1, 2, 8), S_OK);
  EXPECT_EQ(g.PushFilled(kBlack), before);
  EXPECT_TRUE(SameRect(ItemRect(g, text), textRect));
  // The draw has already switched the reported rect to the image's own 2x2 size.
  EXPECT_RECT(ItemRect(g, image), 40, 4, 42, 6);

  EXPECT_EQ(g->UpdateImage(image, other.data(), 2, 2, 8), S_OK);
  // A successful update brings back the rect given to SetItemRect, so the new pixels are scaled to
  // 4x4 again.
  EXPECT_RECT(ItemRect(g, image), 40, 4, 44, 8);
  const std::vector<BYTE> black = FilledFrame(kWidth, kHeight, kBlack);
  const std::vector<BYTE> after = g.Push(black);
  EXPECT_EQ(PixelAt(after, kWidth, 40, 4), 0x00000022u);
  // The last pixel inside the rect; the one checked next, at column 44, is the first outside it.
  EXPECT_EQ(PixelAt(after, kWidth, 43, 7), 0x00000022u);
  EXPECT_EQ(PixelAt(after, kWidth, 44, 7), kBlack);
}

void VideoSizeOnlyOnceBothPinsConnect(OverlayGraph& g) {
  // This second overlay joins no graph, so neither of its pins is connected.
  CComPtr<IBaseFilter> lone = CreateOverlay();
  CComQIPtr<IOrvaTextOverlay> unconnected(lone.p);
  ASSERT_TRUE(unconnected);
  LONG width = 0;
  LONG height = 0;
  EXPECT_EQ(unconnected->GetVideoSize(&width, &height), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(g->GetVideoSize(nullptr, &height), E_POINTER);
  EXPECT_EQ(g->GetVideoSize(&width, &height), S_OK);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  RECT rect{};
  AddText(g, L"x");
  // Index 0 exists, so only the null pointer can cause the error; below, the pointer is valid and
  // only the index is wrong.
  EXPECT_EQ(g->GetItemRect(0, nullptr), E_POINTER);
  EXPECT_EQ(g->MeasureText(0, nullptr), E_POINTER);
  EXPECT_EQ(g->GetItemRect(1, &rect), E_INVALIDARG);
  EXPECT_EQ(g->MeasureText(-1, &rect), E_INVALIDARG);
}

void TickerOfSpeedZeroNeverShows(OverlayGraph& g) {
  const orvatest::TempDir folder("textstamp");
  std::ofstream(folder / "ticker.txt") << "ON AIR\n";
  const std::wstring path = (folder / "ticker.txt").wstring();
  // For a scrolling item the text argument is the path of the file that holds the words.
  const LONG index = AddText(g, path.c_str(), 12, TRUE);
  ASSERT_EQ(g->SetItemScrollSpeed(index, 0.0), S_OK);
  const std::vector<BYTE> black = FilledFrame(kWidth, kHeight, kBlack);
  // Several frames, because a ticker that moved at all could enter the picture only after the
  // first one.
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(g.Push(black), black) << frame;
  EXPECT_EQ(ItemRect(g, index).left, kWidth);  // waiting just outside the right edge
}

void TextBeyondTheBitmapLimitsDrawsNothing(OverlayGraph& g) {
  const std::wstring wide(40, L'W');  // some 70000 pixels wide at 2048 pixels a character
  const LONG index = AddText(g, wide.c_str(), 2048);
  // The very wide rect prevents wrapping, so the text stays one line beyond the limit instead of
  // many narrower ones.
  ASSERT_EQ(g->SetItemRect(index, 0, 0, 1000000, 10), S_OK);
  const std::vector<BYTE> black = FilledFrame(kWidth, kHeight, kBlack);
  EXPECT_EQ(g.Push(black), black);
}

void RegistryColoursReplaceTheGivenOnes(OverlayGraph& g) {
  // The colour is taken when an item is added: the first text stays green after the value changes
  // for the second one.
  setRegistryDword(L"SOFTWARE\\orvantis\\VideoOverlay", L"TextColorBack", 0x0000FF00);  // green
  AddText(g, L"GREEN");
  // This value remains set afterwards. It equals the back colour that AddText passes, so cases run
  // later in the same test see no difference.
  setRegistryDword(L"SOFTWARE\\orvantis\\VideoOverlay", L"TextColorBack", kRedBack);
  // Placed from row 40 so that it does not cover the first item's corner, which is checked below.
  ASSERT_EQ(g->SetItemRect(AddText(g, L"RED"), 0, 40, 100, 60), S_OK);
  const std::vector<BYTE> out = g.PushFilled(kBlack);
  EXPECT_EQ(PixelAt(out, kWidth, 0, 0), 0x0000FF00u);  // the green back at the first item's corner
  EXPECT_TRUE(HasPixel(out, 0x00FF0000));
}

void NamesItsPropertyPage(OverlayGraph& g) {
  CComQIPtr<ISpecifyPropertyPages> pages(g.Overlay());
  ASSERT_TRUE(pages);
  CAUUID named{};
  ASSERT_EQ(pages->GetPages(&named), S_OK);
  // Has to be fatal, since the next line reads the first element.
  ASSERT_EQ(named.cElems, 1u);
  EXPECT_EQ(named.pElems[0], CLSID_OrvaTextOverlayPropertyPage);
  // GetPages allocates the array and its caller frees it.
  CoTaskMemFree(named.pElems);
  CComQIPtr<IBaseFilter> filter(g.Overlay());
  CLSID clsid{};
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_OrvaTextOverlay);
}

struct EdgeCase {
  const char* what;
  void (*run)(OverlayGraph&);
};

const EdgeCase kEdgeCases[] = {
    {"indexes count from 0 and restart after ClearItems", IndexesCountFromZeroAndRestartAfterClear},
    {"a new text wraps at every word until SetItemRect widens it", NewTextWrapsAtEveryWordUntilItsRectWidens},
    {"AddImage refuses a side or a stride of 1 and takes stride 0", AddImageRefusesSidesOrStrideOfOne},
    {"a negative stride keeps the memory block", NegativeStrideKeepsTheMemoryBlock},
    {"alpha 1.0 copies the colour, 0.0 clears only the fourth byte", AlphaOneCopiesColourZeroClearsTheFourthByte},
    {"skip colour 0xFFFFFFFF keys white on texts, never on images", SkipColourAllOnesKeysWhiteOnTextsOnly},
    {"left -5 shows from the sixth column, items outside are skipped", LeftMinusFiveShowsFromTheSixthColumn},
    {"an image scales to its rect, then reports its own size", ScaledImageAtItsRectThenReportsItsOwnSize},
    {"UpdateImage changes only images, at their remembered rect", UpdateImageChangesOnlyImagesAtTheirRememberedRect},
    {"the video size only once both pins connect", VideoSizeOnlyOnceBothPinsConnect},
    {"a ticker of speed 0 never shows", TickerOfSpeedZeroNeverShows},
    {"a text beyond the bitmap limits draws nothing", TextBeyondTheBitmapLimitsDrawsNothing},
    {"the registry's colours replace the given ones", RegistryColoursReplaceTheGivenOnes},
    {"the filter names its property page", NamesItsPropertyPage},
};

class OverlayGraphTest : public processingtest::GraphTest {};

TEST_F(OverlayGraphTest, EdgeCasesInRunningGraphs) {
  // A graph for each case keeps items and indexes from carrying over. A fatal assertion inside a
  // case ends only that case's function, and the loop goes on; one in this loop ends the whole
  // test.
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.what);
    OverlayGraph graph(kWidth, kHeight);
    ASSERT_EQ(graph.InputResult(), S_OK);
    ASSERT_EQ(graph.OutputResult(), S_OK);
    c.run(graph);
  }
}

TEST_F(OverlayGraphTest, OnlyRgb32VideoConnects) {
  // An instance created directly, because a connection only shows success or failure, while
  // CheckInputType gives the exact code.
  processingtest::Held<CTextOverlayFilter> own(new CTextOverlayFilter(nullptr, nullptr));
  CMediaType variableSize = Rgb32Type(64, 32);
  variableSize.SetVariableSize();
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT check;
  };
  const Case cases[] = {
      {"RGB32", Rgb32Type(64, 32), S_OK},
      {"RGB24", OtherType(MEDIASUBTYPE_RGB24, 24, 64, 32), E_INVALIDARG},
      {"YUY2", OtherType(MEDIASUBTYPE_YUY2, 16, 64, 32), E_INVALIDARG},
      {"RGB32 of variable sample size", variableSize, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(own->CheckInputType(&c.type), c.check);
    CComPtr<IBaseFilter> overlay = CreateOverlay();
    // 8192 bytes is one 64x32 frame at 4 bytes a pixel, enough for the smaller types as well.
    processingtest::Held<processingtest::PushSource> source(new processingtest::PushSource(c.type, 8192, 1));
    ASSERT_SUCCEEDED(Add(source.ref, L"Source"));
    ASSERT_SUCCEEDED(Add(overlay, L"Overlay"));
    const HRESULT connected = Connect(source->Output(), processingtest::PinAt(overlay, 0));
    EXPECT_EQ(SUCCEEDED(connected), c.check == S_OK);
    // The fixture's graph is shared by all cases, so each one takes its filters out again.
    graph->RemoveFilter(source.ref);
    graph->RemoveFilter(overlay);
  }
  EXPECT_EQ(own->CheckInputType(nullptr), E_POINTER);
}

// Rows of a bottom-up frame in reverse order: the same picture top-down.
std::vector<BYTE> Flipped(const std::vector<BYTE>& frame, int width, int height) {
  std::vector<BYTE> flipped(frame.size());
  const size_t row = static_cast<size_t>(width) * 4;
  // Row y comes from row height - 1 - y: of 80 rows, row 0 takes row 79. Applying the function
  // twice restores the frame.
  for (int y = 0; y < height; ++y) std::memcpy(&flipped[y * row], &frame[(height - 1 - y) * row], row);
  return flipped;
}

TEST_F(OverlayGraphTest, TopDownFrameGetsThePictureOfABottomUpOne) {
  const orvatest::TempDir folder("textstamp");
  std::ofstream(folder / "ticker.txt") << "NEWS\n";
  const std::wstring ticker = (folder / "ticker.txt").wstring();
  // No two pixels are equal, so a row drawn from or to the wrong place shows up in the comparison.
  const std::vector<BYTE> picture = Image(kWidth, kHeight, [](int x, int y) { return 0x00000000u | y << 8 | x; });
  // The top byte is the pixel's alpha, rising from 0 to 210 across the columns, while blue changes
  // by row; a flip within the image would therefore be visible.
  const std::vector<BYTE> image = Image(8, 6, [](int x, int y) { return static_cast<DWORD>(x * 30) << 24 | y * 40; });
  std::vector<BYTE> outputs[2];
  for (int topDown = 0; topDown < 2; ++topDown) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    OverlayGraph g(kWidth, topDown ? -kHeight : kHeight);
    ASSERT_EQ(g.OutputResult(), S_OK);
    const LONG text = AddText(g, L"UP");
    // Reaches past the right edge at 128, so clipping is compared in both orientations too.
    ASSERT_EQ(g->SetItemRect(text, 10, 50, 200, 70), S_OK);
    const LONG overlay = AddImage(g, image, 8, 6, TRUE);
    ASSERT_EQ(g->SetItemRect(overlay, 60, 5, 76, 17), S_OK);
    const LONG scrolling = AddText(g, ticker.c_str(), 12, TRUE);
    ASSERT_EQ(g->SetItemScrollSpeed(scrolling, 7.0), S_OK);
    const std::vector<BYTE> in = topDown ? Flipped(picture, kWidth, kHeight) : picture;
    // Only the last of four outputs is kept, by when the ticker has had several frames to move.
    for (int frame = 0; frame < 4; ++frame) outputs[topDown] = g.Push(in);
    // Turned back into bottom-up order, so both outputs can be compared byte by byte.
    if (topDown) outputs[topDown] = Flipped(outputs[topDown], kWidth, kHeight);
  }
  // The size check rules out two empty results, which would compare equal; the next one rules out
  // two frames on which nothing was drawn.
  ASSERT_EQ(outputs[0].size(), picture.size());
  EXPECT_NE(outputs[0], picture);
  EXPECT_EQ(outputs[0], outputs[1]);
}

// The interface from another thread while frames flow: every change waits
// for the frame being drawn, and no frame is lost.
TEST_F(OverlayGraphTest, ItemsChangeWhileFramesFlow) {
  OverlayGraph g(kWidth, kHeight);
  ASSERT_EQ(g.OutputResult(), S_OK);
  constexpr int kFrames = 40;
  // Only this thread pushes: the graph's running flag and next start time have no lock of their
  // own. The main thread changes items meanwhile.
  std::thread streaming([&] {
    for (int i = 0; i < kFrames; ++i) g.PushFilled(kBlack);
  });
  const std::vector<BYTE> image = Image(4, 4, [](int x, int y) { return 0x00010101u * (x + y); });
  for (int round = 0; round < 20; ++round) {
    // Items are added and cleared by this thread alone, so the returned indexes stay valid until
    // the ClearItems below.
    const LONG text = AddText(g, L"change");
    const LONG picture = AddImage(g, image, 4, 4);
    EXPECT_EQ(g->SetItemRect(text, round, round, round + 50, round + 20), S_OK);
    EXPECT_EQ(g->UpdateImage(picture, image.data(), 4, 4, 16), S_OK);
    RECT rect{};
    EXPECT_EQ(g->GetItemRect(picture, &rect), S_OK);
    // Clears after rounds 4, 9, 14 and 19, so at most ten items exist at a time.
    if (round % 5 == 4) {
      EXPECT_EQ(g->ClearItems(), S_OK);
    }
  }
  // The checks before this are non-fatal on purpose of reaching it: returning while the thread is
  // still joinable would end the process.
  streaming.join();
  // All pushes have returned by now, so with 40 samples recorded this answers at once; a lost
  // frame would make it wait out the limit and fail.
  EXPECT_TRUE(g.Probe().WaitForSamples(kFrames));
}

}  // namespace
}  // namespace textstamptest
