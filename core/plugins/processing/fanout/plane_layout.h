// How an uncompressed video frame lies in a buffer, and the copy of a
// sample's payload into a buffer of another layout (another stride or
// orientation): the infinite pin tee's copy for outputs with an allocator of
// their own. Pure code over media types and bytes.
#pragma once

#include <cstddef>
#include <optional>

#include "strmbase/mtype.h"

struct PlaneLayout {
  int width = 0;          // pixels of a row (the stride in pixels), |biWidth|
  int height = 0;         // rows; negative for a top-down RGB frame, as biHeight
  int planes = 0;         // 3 for the planar 4:2:0 formats (the chroma planes at half size), else 1
  int bytesPerPixel = 0;  // of the first plane
  bool rgb = false;
};

// The layout of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type of one of the
// tee's planar or packed subtypes (YV12, I420, IYUV, YUY2, UYVY, HDYC, ARGB32,
// RGB32, RGB24, RGB565, RGB555) with a whole format block and sides of at
// most 65536 pixels; none otherwise.
std::optional<PlaneLayout> PlaneLayoutOf(const AM_MEDIA_TYPE& type);

// The bytes a frame of the layout takes.
std::size_t FrameBytes(const PlaneLayout& layout);

// Copies a payload of `inputLength` bytes into `output` (of `outputSize`
// bytes) and returns the payload length of the copy. Frames whose layouts are
// alike (planes, bytes per pixel) and fit their buffers are copied row by row
// into the output's stride, a bottom-up RGB frame into a top-down one (or the
// other way) upside down, and the copy is the output frame; anything else is
// copied as bytes, as much as the output holds.
std::size_t CopyPayload(const std::optional<PlaneLayout>& inputLayout, const BYTE* input, std::size_t inputLength,
                        const std::optional<PlaneLayout>& outputLayout, BYTE* output, std::size_t outputSize);
