/*
 * Turns a connection's media type into row geometry once its sides and stride hold up, then lays
 * that geometry over a sample's buffer as a view that counts rows from the picture's bottom.
 */
#include "core/plugins/processing/textstamp/frame_geometry.h"

#include <cstdlib>

#include "video/video_format.h"

namespace textstamp {

std::optional<FrameGeometry> FrameGeometryOf(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
  if (!header || header->biWidth <= 0 || header->biHeight == 0) return std::nullopt;
  FrameGeometry geometry;
  geometry.width = header->biWidth;
  // Widened first, because the lowest LONG has no positive 32-bit counterpart; the next line
  // refuses it.
  const LONGLONG height = std::llabs(static_cast<LONGLONG>(header->biHeight));
  if (height > 0x7FFFFFFF) return std::nullopt;
  geometry.height = static_cast<int>(height);
  geometry.topDown = header->biHeight < 0;
  geometry.stride = header->biSizeImage != 0 ? header->biSizeImage / height : 4LL * geometry.width;
  if (geometry.stride < 4LL * geometry.width) return std::nullopt;
  return geometry;
}

std::optional<FrameView> FrameViewOf(const FrameGeometry& geometry, BYTE* buffer, LONG bufferBytes) {
  // The last row needs its pixels only, not its padding: width 10, stride 48 and 3 rows need 2 x
  // 48 + 40 = 136 bytes.
  const LONGLONG needed = geometry.stride * (geometry.height - 1) + 4LL * geometry.width;
  if (!buffer || bufferBytes < needed) return std::nullopt;
  const FrameView view{buffer, static_cast<ptrdiff_t>(geometry.stride), 4 * geometry.width, geometry.height, 4};
  return geometry.topDown ? mediakit::UpsideDown(view) : view;
}

}  // namespace textstamp
