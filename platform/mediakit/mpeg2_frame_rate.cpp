/*
 * Searches every table rate times every reduced fraction n/d, with n up to 4 and d up to 32, and
 * keeps the one with the smallest relative error.
 */
#include "mediakit/mpeg2_frame_rate.h"

#include <cmath>
#include <numeric>

namespace mediakit {
namespace {

// frame_rate_code 1 to 8.
constexpr Rational kTableRates[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                    {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};

double ValueOf(Rational r) { return static_cast<double>(r.num) / r.den; }

}  // namespace

Rational NearestMpeg2FrameRate(double framesPerSecond) {
  // The negated test also catches NaN, which a plain <= 0 would let through.
  if (!(framesPerSecond > 0)) return {0, 1};
  Rational best;
  double bestError = INFINITY;
  for (const Rational& base : kTableRates) {
    for (int n = 1; n <= 4; ++n) {
      for (int d = 1; d <= 32; ++d) {
        // A pair such as 2/4 gives the same rate as 1/2.
        if (std::gcd(n, d) != 1) continue;
        const Rational candidate{base.num * n, base.den * d};
        // Relative error, so that 23.976 picks 24000/1001 rather than 24.
        const double error = std::fabs(ValueOf(candidate) - framesPerSecond) / framesPerSecond;
        // The plain table rate wins a tie.
        if (error < bestError - 1e-12 || (error <= bestError + 1e-12 && n == 1 && d == 1)) {
          best = candidate;
          bestError = error;
        }
      }
    }
  }
  // Scaling can leave a common factor: 12 is found as 24/2 and returned as 12/1.
  const int divisor = std::gcd(best.num, best.den);
  return {best.num / divisor, best.den / divisor};
}

}  // namespace mediakit
