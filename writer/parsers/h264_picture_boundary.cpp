/*
 * Hands the parser's queued NAL units to the shared H264PictureEnd rule.
 */
#include "writer/parsers/h264_picture_boundary.h"

#include "codecs/h264_picture_boundary.h"

int FindPictureEnd(std::span<const NalUnitRecord> queued, int firstSlice) { return H264PictureEnd(queued, firstSlice); }
