// The geometry of the 32-bit RGB frames of a connection and the view of one
// frame's buffer the overlay draws into. Pure code.
#pragma once

#include <optional>

#include "core/plugins/processing/textstamp/item_blend.h"
#include "strmbase/mtype.h"

namespace textstamp {

struct FrameGeometry {
  int width = 0;
  int height = 0;  // |biHeight|
  LONGLONG stride = 0;
  bool topDown = false;  // biHeight < 0
};

// From a FORMAT_VideoInfo or FORMAT_VideoInfo2 type: the stride is
// biSizeImage / |biHeight| (4 x width when biSizeImage is 0); none for other
// format types, empty sides or rows narrower than their pixels.
std::optional<FrameGeometry> FrameGeometryOf(const AM_MEDIA_TYPE& type);
// The frame in a buffer of `bufferBytes`, rows counted from the picture's
// bottom (a top-down frame upside down); none when the buffer cannot hold
// the frame.
std::optional<FrameView> FrameViewOf(const FrameGeometry& geometry, BYTE* buffer, LONG bufferBytes);

}  // namespace textstamp
