/*
 * Draws the synthetic video pictures in BGR24 and converts them to the stream's format. Setup must
 * succeed first: it sizes two strips, one of bar rows and one for the band that holds the counter.
 * Render and RenderFlat draw into strips through a Canvas, convert them and copy the rows out as
 * often as the picture needs. The quadrants are converted whole once and kept until the next
 * successful Setup. The strips are shared scratch memory, so an object serves one render at a
 * time.
 */
#include "capture/test_pattern.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "video/frame_planes.h"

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

// Leading zeros are drawn and higher digits drop off: frame 1234567 shows as 234567.
constexpr int kCounterDigits = 6;

// Rows [firstRow, firstRow + rows) of a top-down BGR24 picture of
// width x height, over a buffer that holds those rows only.
class Canvas {
 public:
  // Borrows `pixels`, which must hold width * 3 * rows bytes. Coordinates stay those of the whole
  // picture, so the drawing code need not know which strip it draws into.
  Canvas(int width, int height, int firstRow, int rows, BYTE* pixels)
      : width_(width), height_(height), firstRow_(firstRow), rows_(rows), pixels_(pixels) {}
  // The rectangle is half-open and clipped to the picture's width and the rows held, so a shape
  // may reach beyond the strip.
  void Fill(int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = std::max(y0, firstRow_); y < std::min(y1, firstRow_ + rows_); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) Put(x, y, colour);
    }
  }
  void Put(int x, int y, Rgb colour) {
    BYTE* p = Row(y) + x * 3;
    p[0] = colour.b;
    p[1] = colour.g;
    p[2] = colour.r;
  }
  BYTE* Row(int y) { return pixels_ + static_cast<size_t>(y - firstRow_) * width_ * 3; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int FirstRow() const { return firstRow_; }
  int Rows() const { return rows_; }

 private:
  int width_;
  int height_;
  int firstRow_;
  int rows_;
  BYTE* pixels_;
};

// Every row of the bars is the same: the canvas's first row is drawn, the
// others copy it.
void DrawBars(Canvas& canvas, LONGLONG number) {
  // A width that is no multiple of 8 leaves columns over, which show the next cycle's start: 100
  // pixels give bars of 12 and a cycle of 96. The minimum of 1 avoids dividing by zero below 8
  // pixels.
  const int barWidth = std::max(canvas.Width() / 8, 1);
  const int cycle = barWidth * 8;
  const int shift = static_cast<int>((number * kBarStep) % cycle);
  const int first = canvas.FirstRow();
  for (int x = 0; x < canvas.Width(); ++x) {
    // Adding the cycle keeps the left operand from going negative. At width 640, frame 30 has
    // shift 120, so column 0 takes 520 / 80 = bar 6 (blue) and the white bar starts at column 120.
    canvas.Put(x, first, kBars[((x - shift + cycle) % cycle) / barWidth % 8]);
  }
  for (int y = first + 1; y < first + canvas.Rows(); ++y) {
    std::copy_n(canvas.Row(first), canvas.Width() * 3, canvas.Row(y));
  }
}

// The counter's box: its height and the first row of the picture that holds it.
int CounterScale(int height) { return std::max(height / 60, 1); }
// Seven units high: five for the glyph and one each for the margins above and below. Height 480
// has scale 8 and starts at row 424. Below 7 rows this is negative, hence the clamp in Setup.
int CounterTop(int height) { return height - 7 * CounterScale(height); }

void DrawCounter(Canvas& canvas, LONGLONG number) {
  const int scale = CounterScale(canvas.Height());
  const int digitWidth = 4 * scale;
  const int top = CounterTop(canvas.Height());
  canvas.Fill(0, top, digitWidth * kCounterDigits + scale, canvas.Height(), Rgb{0, 0, 0});
  for (int i = kCounterDigits - 1; i >= 0; --i, number /= 10) {
    const auto& glyph = kDigits[number % 10];
    const int left = scale + i * digitWidth;
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 3; ++column) {
        // The highest of the three bits is the left column: 6 (binary 110) lights the left and
        // middle cells.
        if (!(glyph[row] & (4 >> column))) continue;
        const int x = left + column * scale;
        const int y = top + scale + row * scale;
        canvas.Fill(x, y, x + scale, y + scale, Rgb{235, 235, 235});
      }
    }
  }
}

}  // namespace

// xorshift64*: eight noise bytes a step, seeded by the frame number.
void AddNoise(LONGLONG number, BYTE* picture, LONG bytes) {
  // The + 1 gives frame 0 a state of 1; from a state of 0 the shifts would yield nothing but
  // zeros.
  std::uint64_t state = static_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15ull + 1;
  for (LONG at = 0; at < bytes; at += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const std::uint64_t noise = state * 0x2545F4914F6CDD1Dull;
    for (LONG i = 0; i < 8 && at + i < bytes; ++i) picture[at + i] ^= static_cast<BYTE>(noise >> (8 * i));
  }
}

bool TestPattern::Setup(const video::FrameFormat& format) {
  const GUID& subtype = format.subtype;
  if (subtype != MEDIASUBTYPE_RGB24 && subtype != MEDIASUBTYPE_RGB32 && subtype != MEDIASUBTYPE_YUY2 &&
      subtype != MEDIASUBTYPE_I420) {
    return false;
  }
  if (format.width <= 0 || format.height <= 0) return false;
  // The band starts on an even row so that 4:2:0 chroma rows are not shared
  // between the bars and the band.
  bandTop_ = std::max(CounterTop(format.height), 0) & ~1;
  // Two rows are the least that give 4:2:0 a full chroma row; a picture one row high has just that
  // one.
  barRows_ = std::min(2, format.height);
  if (!bars_.Setup(format, barRows_) || !band_.Setup(format, format.height - bandTop_)) return false;
  format_ = format;
  quadrants_.clear();
  return true;
}

bool TestPattern::Strip::Setup(const video::FrameFormat& frame, int rows) {
  format = frame;
  format.height = rows;
  // The strip is converted as a small picture of its own, so the plane offsets in `converted`
  // follow its own height.
  const video::FrameFormat drawn{MEDIASUBTYPE_RGB24, frame.width, rows, false, 0};
  if (!converter.Setup(drawn, format)) return false;
  canvas.assign(static_cast<size_t>(frame.width) * rows * 3 + video::kConverterReadPadding, 0);
  converted.assign(video::ImageSize(format.subtype, format.width, rows), 0);
  return true;
}

// Only two strips are converted: two rows of bars, which every row above the
// counter's band repeats, and the band itself. Converting whole pictures
// took a third of the CPU of a 720p broadcast.
void TestPattern::Render(LONGLONG number, BYTE* out) {
  Canvas barCanvas(format_.width, format_.height, 0, barRows_, bars_.canvas.data());
  DrawBars(barCanvas, number);
  bars_.converter.Convert(bars_.canvas.data(), bars_.converted.data());
  for (int y = 0; y < bandTop_; y += barRows_) {
    video::CopyRows(bars_.format, bars_.converted.data(), 0, format_, out, y, std::min(barRows_, bandTop_ - y));
  }
  const int bandRows = format_.height - bandTop_;
  // At 1280x720 the band starts at row 636, so 84 rows are converted here and 2 above instead of
  // 720. The counter goes on after the bars because its box paints over them.
  Canvas bandCanvas(format_.width, format_.height, bandTop_, bandRows, band_.canvas.data());
  DrawBars(bandCanvas, number);
  DrawCounter(bandCanvas, number);
  band_.converter.Convert(band_.canvas.data(), band_.converted.data());
  video::CopyRows(band_.format, band_.converted.data(), 0, format_, out, bandTop_, bandRows);
}

// Borrows the bar strip, which Render draws afresh for each frame, so the two can alternate.
void TestPattern::RenderFlat(bool white, BYTE* out) {
  Canvas canvas(format_.width, format_.height, 0, barRows_, bars_.canvas.data());
  const BYTE level = white ? 255 : 0;
  canvas.Fill(0, 0, format_.width, barRows_, Rgb{level, level, level});
  bars_.converter.Convert(bars_.canvas.data(), bars_.converted.data());
  for (int y = 0; y < format_.height; y += barRows_) {
    video::CopyRows(bars_.format, bars_.converted.data(), 0, format_, out, y, std::min(barRows_, format_.height - y));
  }
}

void TestPattern::RenderQuadrants(BYTE* out) {
  if (quadrants_.empty()) {
    Strip whole;
    // On failure `out` is left as it was and nothing is kept, so the next call tries again.
    if (!whole.Setup(format_, format_.height)) return;
    Canvas canvas(format_.width, format_.height, 0, format_.height, whole.canvas.data());
    const int midX = format_.width / 2;
    const int midY = format_.height / 2;
    // Bit 0 of the quadrant number picks the right half and bit 1 the lower; at odd sizes those
    // halves get the extra column or row.
    for (int q = 0; q < 4; ++q) {
      const BYTE* c = kQuadrantColours[q];
      const int x0 = q % 2 ? midX : 0;
      const int y0 = q / 2 ? midY : 0;
      canvas.Fill(x0, y0, q % 2 ? format_.width : midX, q / 2 ? format_.height : midY, Rgb{c[0], c[1], c[2]});
    }
    whole.converter.Convert(whole.canvas.data(), whole.converted.data());
    quadrants_ = std::move(whole.converted);
  }
  std::copy(quadrants_.begin(), quadrants_.end(), out);
}

}  // namespace capture
