/*
 * Describes a frame buffer as planes with a start, a stride and a chroma row shift, and copies
 * rows through that description. CopyRows calls PlanesOf for both frames, so row order and chroma
 * layout need no special cases in the copy loop.
 */
#include "video/frame_planes.h"

#include <cstdlib>
#include <cstring>

namespace video {

FramePlanes PlanesOf(const FrameFormat& format, BYTE* buffer) {
  FramePlanes planes;
  const int w = format.width;
  const int h = format.height;
  const GUID& subtype = format.subtype;
  if (BitCount(subtype) == 12) {
    // Chroma sizes round up: a 5 x 3 frame has 3 x 2 chroma samples, so the planes of I420 start
    // at 0, 15 and 21.
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    BYTE* second = buffer + w * h;
    if (subtype == MEDIASUBTYPE_NV12) {
      planes.data = {buffer, second, nullptr, nullptr};
      planes.stride = {w, 2 * cw, 0, 0};
      planes.rowShift = {0, 1, 0, 0};
    } else {
      BYTE* third = second + cw * ch;
      // data[1] is U and data[2] is V for either order in memory.
      const bool vFirst = subtype == MEDIASUBTYPE_YV12;
      planes.data = {buffer, vFirst ? third : second, vFirst ? second : third, nullptr};
      planes.stride = {w, cw, cw, 0};
      planes.rowShift = {0, 1, 1, 0};
    }
    return planes;
  }
  const int rowBytes = ImageSize(subtype, w, 1);
  planes.data[0] = buffer;
  planes.stride[0] = rowBytes;
  if (format.bottomUp) {  // the first row of the picture is the last in memory
    // With 4 rows of 12 bytes, row 0 starts at offset 36 and the stride is -12.
    planes.data[0] = buffer + static_cast<ptrdiff_t>(rowBytes) * (h - 1);
    planes.stride[0] = -rowBytes;
  }
  return planes;
}

void CopyRows(const FrameFormat& fromFormat, const BYTE* from, int fromRow, const FrameFormat& toFormat, BYTE* to,
              int toRow, int rows) {
  const FramePlanes source = PlanesOf(fromFormat, const_cast<BYTE*>(from));
  const FramePlanes target = PlanesOf(toFormat, to);
  for (size_t p = 0; p < source.data.size() && source.data[p]; ++p) {
    const int shift = source.rowShift[p];
    // Rounds up, so 5 image rows copy 3 chroma rows.
    const int planeRows = (rows + (1 << shift) - 1) >> shift;
    const size_t rowBytes = static_cast<size_t>(std::abs(source.stride[p]));
    for (int r = 0; r < planeRows; ++r) {
      std::memcpy(target.data[p] + static_cast<ptrdiff_t>(target.stride[p]) * ((toRow >> shift) + r),
                  source.data[p] + static_cast<ptrdiff_t>(source.stride[p]) * ((fromRow >> shift) + r), rowBytes);
    }
  }
}

}  // namespace video
