/*
 * Writes a decoded three-plane picture into a sample buffer in the layout a bitmap header
 * describes. Planar targets are copied plane by plane; packed YUV and RGB targets go through the
 * scaler, which writes straight into the sample's memory. The picture gives the number of rows and
 * columns, the header gives the stride and, for RGB, the row direction. Both paths test the layout
 * with Fits before the first byte is written.
 */
#include "core/plugins/decoders/avcunpack/sample_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mediakit/interpolation.h"

namespace {

constexpr DWORD kI420 = MAKEFOURCC('I', '4', '2', '0');
constexpr DWORD kIyuv = MAKEFOURCC('I', 'Y', 'U', 'V');
constexpr DWORD kYv12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');

// Whether `rows` rows of `rowBytes` at `stride` from `offset` lie inside `size`.
bool Fits(size_t offset, size_t stride, size_t rows, size_t rowBytes, size_t size) {
  if (rows == 0) return offset <= size;
  if (rowBytes > stride) return false;
  // The last row needs only rowBytes, not a full stride: 3 rows of 6 bytes at stride 8 need 22
  // bytes, not 24. The tests run in this order so that size - last cannot wrap below 0.
  const size_t last = offset + stride * (rows - 1);
  return last >= offset && last <= size && rowBytes <= size - last;
}

void CopyPlane(const UMC::VideoPlane& plane, BYTE* to, size_t stride, size_t rows, size_t rowBytes) {
  for (size_t y = 0; y < rows; ++y) std::memcpy(to + y * stride, plane.Row(static_cast<int>(y)), rowBytes);
}

SampleCopy CopyPlanar(const UMC::VideoData& picture, const BITMAPINFOHEADER& bitmap, BYTE* buffer, size_t size,
                      bool uFirst) {
  const size_t width = static_cast<size_t>(picture.GetWidth());
  const size_t height = static_cast<size_t>(picture.GetHeight());
  const size_t stride = static_cast<size_t>(bitmap.biWidth);
  const size_t chromaStride = stride / 2;
  const size_t chromaWidth = (width + 1) / 2;
  const size_t chromaRows = (height + 1) / 2;
  const size_t first = stride * height;
  // For 1920x1080 at a stride of 1920 the chroma planes start at 2073600 and 2592000, and the
  // image ends at 3110400.
  const size_t second = first + chromaStride * (height / 2);
  if (!Fits(0, stride, height, width, size) || !Fits(first, chromaStride, chromaRows, chromaWidth, size) ||
      !Fits(second, chromaStride, chromaRows, chromaWidth, size)) {
    return SampleCopy::kDoesNotFit;
  }
  CopyPlane(picture.Plane(0), buffer, stride, height, width);
  // YV12 stores V ahead of U, so the two chroma planes trade places for it.
  CopyPlane(picture.Plane(uFirst ? 1 : 2), buffer + first, chromaStride, chromaRows, chromaWidth);
  CopyPlane(picture.Plane(uFirst ? 2 : 1), buffer + second, chromaStride, chromaRows, chromaWidth);
  return SampleCopy::kCopied;
}

// Rows top-down become bottom-up: row y and row height - 1 - y change places.
void FlipRows(BYTE* buffer, size_t stride, size_t rows, size_t rowBytes) {
  // Needs at least one row, as rows - 1 is unsigned. With 5 rows it swaps 0 with 4 and 1 with 3
  // and leaves row 2 alone. Bytes beyond rowBytes stay as they are.
  for (size_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(buffer + top * stride, buffer + top * stride + rowBytes, buffer + bottom * stride);
  }
}

SampleCopy Convert(const UMC::VideoData& picture, UMC::ColorFormat format, size_t stride, bool bottomUp, BYTE* buffer,
                   size_t size, mediakit::SwsPictureScaler& scaler) {
  UMC::VideoData target;
  if (target.Init(picture.GetWidth(), picture.GetHeight(), format) != UMC::UMC_OK) return SampleCopy::kFailed;
  const size_t rowBytes = target.Plane(0).RowBytes();
  const size_t rows = static_cast<size_t>(picture.GetHeight());
  if (!Fits(0, stride, rows, rowBytes, size)) return SampleCopy::kDoesNotFit;
  // The target picture takes the header's stride and lies on the sample buffer itself, so no
  // second copy follows.
  target.SetPlanePitch(0, stride);
  target.SetBufferPointer(buffer, size);
  if (scaler.Convert(picture, target, mediakit::kCubic) != UMC::UMC_OK) return SampleCopy::kFailed;
  // The conversion leaves the rows top-down, so a bottom-up target is turned over in place
  // afterwards.
  if (bottomUp) FlipRows(buffer, stride, rows, rowBytes);
  return SampleCopy::kCopied;
}

}  // namespace

SampleCopy CopyPictureToSample(const UMC::VideoData& picture, const BITMAPINFOHEADER& bitmap, BYTE* buffer,
                               size_t bufferSize, mediakit::SwsPictureScaler& scaler) {
  if (!buffer || bitmap.biWidth <= 0 || picture.GetNumPlanes() < 3) return SampleCopy::kFailed;
  const DWORD compression = bitmap.biCompression;
  if (compression == kI420 || compression == kIyuv || compression == kYv12) {
    return CopyPlanar(picture, bitmap, buffer, bufferSize, compression != kYv12);
  }
  const size_t width = static_cast<size_t>(bitmap.biWidth);
  if (compression == kYuy2 || compression == kUyvy) {
    // Both packed formats take two bytes a pixel. They are top-down whatever the sign of biHeight,
    // hence the false.
    return Convert(picture, compression == kYuy2 ? UMC::YUY2 : UMC::UYVY, width * 2, false, buffer, bufferSize, scaler);
  }
  if (compression != BI_RGB && compression != BI_BITFIELDS) return SampleCopy::kUnknownFormat;
  UMC::ColorFormat format;
  switch (bitmap.biBitCount) {
    case 32: format = UMC::RGB32; break;
    case 24: format = UMC::RGB24; break;
    case 16: format = UMC::RGB565; break;
    default: return SampleCopy::kUnknownFormat;
  }
  // The stride follows from the bit count: 24 bits at a width of 1280 give 3840 bytes.
  return Convert(picture, format, bitmap.biBitCount * width / 8, bitmap.biHeight > 0, buffer, bufferSize, scaler);
}
