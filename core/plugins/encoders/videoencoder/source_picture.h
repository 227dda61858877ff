// How an input sample becomes the encoder's source picture: its colour
// format by subtype, and its rows, either used in place or, for bottom-up
// RGB, copied upside down into the picture's own buffer. Every access is
// bounded by the sample's length and the rows' stride: a sample shorter
// than its picture is refused, never over-read. Pure code.
#pragma once

#include <cstddef>

#include "mediakit/video_data.h"
#include "strmbase/mtype.h"

// The kit colour format an input subtype is encoded from; -1 for another subtype.
int ColorFormatOfSubtype(const GUID& subtype);

// What the input's media type says of its pictures.
struct InputLayout {
  int width = 0;          // |biWidth|
  int height = 0;         // |biHeight|
  LONG bitmapHeight = 0;  // positive: RGB rows bottom-up
  DWORD imageSize = 0;    // biSizeImage
  UMC::ColorFormat format = UMC::YUV420;
};

enum class SourcePicture { kInPlace, kTurned, kShortSample };

// The bytes between two rows of an RGB input: the pixels' bytes, or more
// when the image size says so (lines padded in a DIB); 0 for YUV.
size_t RgbStride(const InputLayout& layout);

// Sets `picture` up for the sample: in place (its planes over `data`), or
// turned upside down into its own buffer for bottom-up RGB. kShortSample,
// with the picture untouched, when `length` does not hold the picture.
SourcePicture PrepareSourcePicture(BYTE* data, size_t length, const InputLayout& layout, UMC::VideoData* picture);
