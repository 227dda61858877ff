#include "capture/test_pattern.h"

#include <algorithm>
#include <array>

namespace capture {
namespace {

struct Rgb {
  BYTE r, g, b;
};

// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Rgb, 8> kBars = {{{191, 191, 191},
                                       {191, 191, 0},
                                       {0, 191, 191},
                                       {0, 191, 0},
                                       {191, 0, 191},
                                       {191, 0, 0},
                                       {0, 0, 191},
                                       {0, 0, 0}}};

// 3x5 digit glyphs, one row per 3 bits (top row first).
constexpr std::array<std::array<BYTE, 5>, 10> kDigits = {{{7, 5, 5, 5, 7},
                                                          {2, 6, 2, 2, 7},
                                                          {7, 1, 7, 4, 7},
                                                          {7, 1, 7, 1, 7},
                                                          {5, 5, 7, 1, 1},
                                                          {7, 4, 7, 1, 7},
                                                          {7, 4, 7, 5, 7},
                                                          {7, 1, 1, 1, 1},
                                                          {7, 5, 7, 5, 7},
                                                          {7, 5, 7, 1, 7}}};

constexpr int kCounterDigits = 6;

// A top-down BGR24 picture over a buffer.
class Canvas {
 public:
  Canvas(int width, int height, BYTE* pixels) : width_(width), height_(height), pixels_(pixels) {}
  void Fill(int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) Put(x, y, colour);
    }
  }
  void Put(int x, int y, Rgb colour) {
    BYTE* p = Row(y) + x * 3;
    p[0] = colour.b;
    p[1] = colour.g;
    p[2] = colour.r;
  }
  BYTE* Row(int y) { return pixels_ + static_cast<size_t>(y) * width_ * 3; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_;
  int height_;
  BYTE* pixels_;
};

// The first row is drawn, the others copy it.
void DrawBars(Canvas& canvas, LONGLONG number) {
  const int barWidth = std::max(canvas.Width() / 8, 1);
  const int cycle = barWidth * 8;
  const int shift = static_cast<int>((number * kBarStep) % cycle);
  for (int x = 0; x < canvas.Width(); ++x) canvas.Put(x, 0, kBars[((x - shift + cycle) % cycle) / barWidth % 8]);
  for (int y = 1; y < canvas.Height(); ++y) std::copy_n(canvas.Row(0), canvas.Width() * 3, canvas.Row(y));
}

void DrawCounter(Canvas& canvas, LONGLONG number) {
  const int scale = std::max(canvas.Height() / 60, 1);
  const int digitWidth = 4 * scale;
  const int boxHeight = 7 * scale;
  const int top = canvas.Height() - boxHeight;
  canvas.Fill(0, top, digitWidth * kCounterDigits + scale, canvas.Height(), Rgb{0, 0, 0});
  for (int i = kCounterDigits - 1; i >= 0; --i, number /= 10) {
    const auto& glyph = kDigits[number % 10];
    const int left = scale + i * digitWidth;
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 3; ++column) {
        if (!(glyph[row] & (4 >> column))) continue;
        const int x = left + column * scale;
        const int y = top + scale + row * scale;
        canvas.Fill(x, y, x + scale, y + scale, Rgb{235, 235, 235});
      }
    }
  }
}

}  // namespace

bool TestPattern::Setup(const video::FrameFormat& format) {
  const GUID& subtype = format.subtype;
  if (subtype != MEDIASUBTYPE_RGB24 && subtype != MEDIASUBTYPE_RGB32 && subtype != MEDIASUBTYPE_YUY2 &&
      subtype != MEDIASUBTYPE_I420) {
    return false;
  }
  const video::FrameFormat drawn{MEDIASUBTYPE_RGB24, format.width, format.height, false, 0};
  if (!converter_.Setup(drawn, format)) return false;
  format_ = format;
  canvas_.resize(static_cast<size_t>(format.width) * format.height * 3 + video::kConverterReadPadding);
  return true;
}

void TestPattern::Render(LONGLONG number, BYTE* out) {
  Canvas canvas(format_.width, format_.height, canvas_.data());
  DrawBars(canvas, number);
  DrawCounter(canvas, number);
  converter_.Convert(canvas_.data(), out);
}

}  // namespace capture
