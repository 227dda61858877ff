/*
 * Builds test pictures from a fill function and turns them back into plain vectors that tests can
 * compare. MakePicture and Line count samples along a line in the same way, so a position given to
 * the fill function can be read back at the same index. Psnr compares the byte strings when an
 * exact match is not expected.
 */
#include "picture_fixture.h"

#include <cmath>
#include <cstring>

namespace chaintest {

void MakePicture(UMC::VideoData& picture, int width, int height, UMC::ColorFormat format,
                 const std::function<int(int, int, int)>& fill, int bitDepth) {
  picture.Init(width, height, format, bitDepth);
  picture.Alloc();
  for (int p = 0; p < picture.GetNumPlanes(); ++p) {
    const UMC::VideoPlane& plane = picture.Plane(p);
    // For 2-byte samples x counts whole samples; otherwise it counts bytes, so an RGB32 line of 16
    // pixels calls fill 64 times.
    const int samples = plane.width * plane.samplesPerPixel * (plane.sampleSize == 2 ? 1 : plane.sampleSize);
    for (int y = 0; y < plane.height; ++y) {
      BYTE* row = plane.data + y * plane.pitch;
      for (int x = 0; x < samples; ++x) {
        const int value = fill(p, x, y);
        if (plane.sampleSize == 2) {
          // The low byte comes first: 1023 is stored as FF 03, and Line puts it together again in
          // that order.
          row[2 * x] = static_cast<BYTE>(value);
          row[2 * x + 1] = static_cast<BYTE>(value >> 8);
        } else {
          row[x] = static_cast<BYTE>(value);
        }
      }
    }
  }
}

std::vector<int> Line(const UMC::VideoData& picture, int plane, int y) {
  const UMC::VideoPlane& p = picture.Plane(plane);
  const BYTE* row = p.data + y * p.pitch;
  std::vector<int> line;
  if (p.sampleSize == 2) {
    for (int x = 0; x < p.width * p.samplesPerPixel; ++x) line.push_back(row[2 * x] | (row[2 * x + 1] << 8));
  } else {
    line.assign(row, row + p.RowBytes());
  }
  return line;
}

// Leaving out the padding after each line lets pictures with different pitches compare equal.
std::vector<uint8_t> RawBytes(const UMC::VideoData& picture) {
  std::vector<uint8_t> bytes;
  for (int p = 0; p < picture.GetNumPlanes(); ++p) {
    const UMC::VideoPlane& plane = picture.Plane(p);
    for (int y = 0; y < plane.height; ++y) {
      const BYTE* row = plane.data + y * plane.pitch;
      bytes.insert(bytes.end(), row, row + plane.RowBytes());
    }
  }
  return bytes;
}

void DescribeRaw(UMC::VideoData& picture, int width, int height, UMC::ColorFormat format, std::vector<uint8_t>& bytes) {
  picture.Init(width, height, format);
  picture.SetBufferPointer(bytes.data(), bytes.size());
}

// Strings of unequal length, or empty ones, give 0, the worst score. Identical ones give 100,
// which avoids dividing by a zero error. A difference of 1 in every byte gives about 48 dB. With
// skipEvery at 4, indices 3, 7, 11 and so on are left out.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int skipEvery) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (skipEvery > 0 && i % skipEvery == static_cast<size_t>(skipEvery - 1)) continue;
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
    ++count;
  }
  if (sum == 0) return 100;
  return 10 * std::log10(255.0 * 255.0 / (sum / count));
}

}  // namespace chaintest
