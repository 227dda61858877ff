// Media types of uncompressed video frames for the processing filters'
// tests, laid out as the filters lay them out: 4:2:0 1.5 bytes a pixel,
// 4:2:2 2, RGB32 4, RGB24 rows padded to 4 bytes.
#pragma once

#include "strmbase/mtype.h"

namespace processingtest {

LONG FrameBytes(const GUID& subtype, LONG width, LONG height);
// A frame type of the subtype with biWidth and biHeight as given (a negative
// height is a top-down RGB frame): FORMAT_VideoInfo, or FORMAT_VideoInfo2.
CMediaType FrameType(const GUID& subtype, LONG width, LONG height, bool videoInfo2 = false);

}  // namespace processingtest
