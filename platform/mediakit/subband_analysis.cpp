#include "mediakit/subband_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mediakit {
namespace {

constexpr int kTaps = 512;
constexpr int kCentre = 256;
constexpr double kKaiserBeta = 9.0;     // stop band near -90 dB, below 16-bit noise
constexpr double kPrototypeGain = 2.0;  // a full-scale tone at a band's centre gives a full-scale subband

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The prototype low-pass h[n] (n = 0..511, symmetric about 256, h[0] = 0)
// with its cut-off at `cutoff` radians.
std::array<double, kTaps> Prototype(double cutoff) {
  std::array<double, kTaps> h{};
  const double norm = BesselI0(kKaiserBeta);
  for (int n = 1; n < kTaps; ++n) {
    const double m = n - kCentre;
    const double ratio = m / kCentre;
    const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / norm;
    const double ideal = m == 0 ? cutoff / std::numbers::pi : std::sin(cutoff * m) / (std::numbers::pi * m);
    h[n] = ideal * window;
  }
  return h;
}

double Response(const std::array<double, kTaps>& h, double omega) {
  double sum = 0.0;
  for (int n = 0; n < kTaps; ++n) sum += h[n] * std::cos(omega * (n - kCentre));
  return sum;
}

// The cut-off that puts the band edge at half the power, found by bisection.
std::array<double, kTaps> PowerComplementaryPrototype() {
  const double edge = std::numbers::pi / 64;
  double low = edge * 0.8;
  double high = edge * 1.5;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    const auto h = Prototype(mid);
    const double ratio = Response(h, edge) / Response(h, 0.0);
    (ratio < std::sqrt(0.5) ? low : high) = mid;
  }
  return Prototype((low + high) / 2);
}

// The analysis window: the prototype scaled to its gain, with the sign of
// every second 64-sample block turned, as the matrixing expects.
struct Tables {
  std::array<float, kTaps> window{};
  float matrix[kSubbands][64];

  Tables() {
    const auto h = PowerComplementaryPrototype();
    const double scale = kPrototypeGain / Response(h, 0.0);
    for (int n = 0; n < kTaps; ++n) window[n] = static_cast<float>(h[n] * scale * ((n / 64) % 2 ? -1 : 1));
    for (int k = 0; k < kSubbands; ++k) {
      for (int i = 0; i < 64; ++i) {
        matrix[k][i] = static_cast<float>(std::cos((2 * k + 1) * (i - 16) * std::numbers::pi / 64));
      }
    }
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

void SubbandAnalysis::Analyse(const int16_t* samples, int stride, float out[kSubbands]) {
  const Tables& tables = TheTables();
  for (int i = kTaps - 1; i >= kSubbands; --i) history_[i] = history_[i - kSubbands];
  for (int i = 0; i < kSubbands; ++i) history_[kSubbands - 1 - i] = samples[i * stride] / 32768.0f;
  float y[64];
  for (int i = 0; i < 64; ++i) {
    float sum = 0.0f;
    for (int j = 0; j < kTaps; j += 64) sum += tables.window[i + j] * history_[i + j];
    y[i] = sum;
  }
  for (int k = 0; k < kSubbands; ++k) {
    float sum = 0.0f;
    for (int i = 0; i < 64; ++i) sum += tables.matrix[k][i] * y[i];
    out[k] = sum;
  }
}

}  // namespace mediakit
