/*
 * Describes raw frames as three strided byte channels, so that one PSNR loop can compare frames of
 * different layouts, strides and row orders. Compare turns both images into channels with
 * ChannelsOf and measures them pair by pair, and SamePixels judges its result. The ffmpeg and file
 * helpers make, load and rearrange the frames.
 */
#include "support/image_compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "support/temp_dir.h"

namespace orvatest {
namespace {

// The default covers gray and the formats whose chroma lies behind the first plane, which then
// holds one byte per pixel.
int PackedRowBytes(RawFormat format, int width) {
  switch (format) {
    case RawFormat::kYuy2:
    case RawFormat::kUyvy: return 2 * width;
    case RawFormat::kBgr32: return 4 * width;
    case RawFormat::kBgr24: return 3 * width;
    default: return width;
  }
}

bool Planar(RawFormat format) { return format == RawFormat::kI420 || format == RawFormat::kYv12; }

}  // namespace

const char* FfmpegPixFmt(RawFormat format) {
  switch (format) {
    case RawFormat::kGray: return "gray";
    case RawFormat::kYuy2: return "yuyv422";
    case RawFormat::kUyvy: return "uyvy422";
    case RawFormat::kI420:
    case RawFormat::kYv12: return "yuv420p";
    case RawFormat::kNv12: return "nv12";
    case RawFormat::kBgr32: return "bgra";
    case RawFormat::kBgr24: return "bgr24";
  }
  return "";
}

// A packed 4x4 I420 frame has 16 + 2 * 2 * 2 = 24 bytes, an NV12 one 16 + 4 * 2 = 24. The halves
// are integer divisions, so these formats need even sizes.
std::size_t FrameBytes(RawFormat format, int width, int height, int rowStride) {
  const std::size_t stride = rowStride > 0 ? rowStride : PackedRowBytes(format, width);
  const std::size_t plane = stride * height;
  if (Planar(format)) return plane + 2 * (stride / 2) * (height / 2);
  if (format == RawFormat::kNv12) return plane + stride * (height / 2);
  return plane;
}

std::array<Channel, 3> ChannelsOf(const RawImage& image) {
  const int w = image.width;
  const int h = image.height;
  const std::ptrdiff_t stride = image.rowStride > 0 ? image.rowStride : PackedRowBytes(image.format, w);
  const std::uint8_t* d = image.data;
  // A plane of `rows` rows at `first`, read from its last row when bottom-up.
  auto plane = [&](const std::uint8_t* first, std::ptrdiff_t step, int rows, int offset, int pixelStep, int width) {
    // With 4 rows and a step of 8, reading starts at byte 24 and goes on to 16, 8 and 0. Each
    // plane is turned by itself; the order of the planes stays.
    if (image.bottomUp) return Channel{first + (rows - 1) * step + offset, -step, pixelStep, width, rows};
    return Channel{first + offset, step, pixelStep, width, rows};
  };
  switch (image.format) {
    case RawFormat::kGray:
      return {plane(d, stride, h, 0, 1, w), plane(d, stride, h, 0, 1, w), plane(d, stride, h, 0, 1, w)};
    case RawFormat::kYuy2:
      // Two pixels share four bytes, Y U Y V: luma is every second byte from 0, the chroma
      // channels every fourth from 1 and 3.
      return {plane(d, stride, h, 0, 2, w), plane(d, stride, h, 1, 4, w / 2), plane(d, stride, h, 3, 4, w / 2)};
    case RawFormat::kUyvy:
      // The same four bytes in the order U Y V Y, so luma starts at 1 and chroma at 0 and 2.
      return {plane(d, stride, h, 1, 2, w), plane(d, stride, h, 0, 4, w / 2), plane(d, stride, h, 2, 4, w / 2)};
    case RawFormat::kI420:
    case RawFormat::kYv12: {
      // In a packed 4x4 frame the second plane starts at byte 16 and the third at 20.
      const std::uint8_t* second = d + stride * h;
      const std::uint8_t* third = second + (stride / 2) * (h / 2);
      const bool uFirst = image.format == RawFormat::kI420;
      // U is returned before V whichever comes first in memory, so an I420 frame compares directly
      // with a YV12 one.
      return {plane(d, stride, h, 0, 1, w), plane(uFirst ? second : third, stride / 2, h / 2, 0, 1, w / 2),
              plane(uFirst ? third : second, stride / 2, h / 2, 0, 1, w / 2)};
    }
    case RawFormat::kNv12: {
      const std::uint8_t* uv = d + stride * h;
      // U and V alternate in one plane that keeps the full stride, hence the step of 2 and the
      // offsets 0 and 1.
      return {plane(d, stride, h, 0, 1, w), plane(uv, stride, h / 2, 0, 2, w / 2),
              plane(uv, stride, h / 2, 1, 2, w / 2)};
    }
    case RawFormat::kBgr32:
      // Green takes the place of luma. The fourth byte of a pixel is in no channel, so a
      // difference there goes unnoticed.
      return {plane(d, stride, h, 1, 4, w), plane(d, stride, h, 0, 4, w), plane(d, stride, h, 2, 4, w)};
    case RawFormat::kBgr24:
      return {plane(d, stride, h, 1, 3, w), plane(d, stride, h, 0, 3, w), plane(d, stride, h, 2, 3, w)};
  }
  return {};
}

// Compares only the area both channels cover, up to the smaller width and height.
double Psnr(const Channel& a, const Channel& b) {
  double squares = 0;
  std::size_t count = 0;
  for (int y = 0; y < a.height && y < b.height; ++y) {
    const std::uint8_t* ra = a.data + y * a.rowStep;
    const std::uint8_t* rb = b.data + y * b.rowStep;
    for (int x = 0; x < a.width && x < b.width; ++x) {
      const double d = double(ra[x * a.pixelStep]) - double(rb[x * b.pixelStep]);
      squares += d * d;
      ++count;
    }
  }
  // Avoids a division by zero for equal channels, and for channels without a common area. The 100
  // is a marker, not a ceiling: one byte off by 1 among a million gives about 108 dB.
  if (squares == 0) return 100;
  return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(count)));
}

ImagePsnr Compare(const RawImage& a, const RawImage& b) {
  const auto ca = ChannelsOf(a);
  const auto cb = ChannelsOf(b);
  return {Psnr(ca[0], cb[0]), Psnr(ca[1], cb[1]), Psnr(ca[2], cb[2])};
}

// The exact comparison works because Psnr returns the literal 100 when no byte differs; a higher
// value counts as different.
bool SamePixels(const RawImage& a, const RawImage& b) {
  const ImagePsnr psnr = Compare(a, b);
  return psnr.luma == 100 && psnr.chroma1 == 100 && psnr.chroma2 == 100;
}

bool RunFfmpeg(const std::string& arguments) { return RunCommand("ffmpeg -nostdin -v error -y " + arguments) == 0; }

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

std::string RawInput(RawFormat format, int width, int height, const std::filesystem::path& path) {
  // The options stand before -i because ffmpeg applies them to the input that follows, and raw
  // video carries no size or format itself.
  return std::string("-f rawvideo -pix_fmt ") + FfmpegPixFmt(format) + " -s " + std::to_string(width) + "x" +
         std::to_string(height) + " -i '" + path.string() + "'";
}

void ExchangeChromaPlanes(std::vector<std::uint8_t>& frame, int width, int height) {
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  const std::size_t chroma = static_cast<std::size_t>(width / 2) * (height / 2);
  // In a 4x4 frame, bytes 16 to 19 change places with 20 to 23. The rows must be packed and both
  // chroma planes present.
  std::swap_ranges(frame.begin() + luma, frame.begin() + luma + chroma, frame.begin() + luma + chroma);
}

std::vector<std::uint8_t> RowsReversed(const std::vector<std::uint8_t>& frame, int rowBytes) {
  std::vector<std::uint8_t> reversed(frame.size());
  // Only whole rows are moved; leftover bytes stay zero in the result. rowBytes must not be 0.
  const std::size_t rows = frame.size() / rowBytes;
  for (std::size_t r = 0; r < rows; ++r) {
    std::memcpy(reversed.data() + r * rowBytes, frame.data() + (rows - 1 - r) * rowBytes, rowBytes);
  }
  return reversed;
}

}  // namespace orvatest
