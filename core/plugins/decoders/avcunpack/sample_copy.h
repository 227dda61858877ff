// The copy of a decoded planar 4:2:0 picture into an output sample laid out
// as the output type's bitmap header says: biWidth is the row length in
// pixels (for the planar formats the luma stride in bytes), a positive
// biHeight turns RGB rows bottom-up. Every plane's rows, stride and offset
// are checked against the buffer first: a layout that does not fit writes
// nothing. Not thread-safe (the scaler is the caller's).
#pragma once

#include "mediakit/sws_picture.h"
#include "mediakit/video_data.h"
#include "strmbase/formats.h"

enum class SampleCopy { kCopied, kUnknownFormat, kDoesNotFit, kFailed };

SampleCopy CopyPictureToSample(const UMC::VideoData& picture, const BITMAPINFOHEADER& bitmap, BYTE* buffer,
                               size_t bufferSize, mediakit::SwsPictureScaler& scaler);
