#include <atomic>

#include "ui/dialogs.h"

namespace ui {
namespace {

// DejaVu Sans at 8 points on a 96 dpi screen (the fixed font every dialog
// font maps to): the 52 letters' extent and the height, in pixels, as the
// native front end measures them under Xvfb (343 and 13).
constexpr int kFixedWidthOf52 = 343;
constexpr int kFixedHeight = 13;

std::atomic<int> g_widthOf52{kFixedWidthOf52};
std::atomic<int> g_height{kFixedHeight};

int MulDivRounded(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

DialogBaseUnits BaseUnitsFor(const std::wstring&, int pointSize) {
  // Every dialog font is the fixed font; other sizes scale from 8 points.
  const int width = MulDivRounded(g_widthOf52.load(), pointSize, 8);
  const int height = MulDivRounded(g_height.load(), pointSize, 8);
  return {(width / 26 + 1) / 2, height};
}

void SetMeasuredFont(int widthOf52Letters, int height) {
  if (widthOf52Letters <= 0 || height <= 0) return;
  g_widthOf52.store(widthOf52Letters);
  g_height.store(height);
}

RECT DialogUnitsToPixels(const RECT& units, DialogBaseUnits base) {
  return RECT{MulDivRounded(units.left, base.x, 4), MulDivRounded(units.top, base.y, 8),
              MulDivRounded(units.right, base.x, 4), MulDivRounded(units.bottom, base.y, 8)};
}

}  // namespace ui
