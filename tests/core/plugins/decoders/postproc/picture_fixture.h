// Pictures for the chain's tests: own buffers filled with a pattern, plane
// bytes read back, and raw frames in the layout ffmpeg's rawvideo uses.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mediakit/video_data.h"

namespace chaintest {

// A picture with its own buffer; each sample is `fill(plane, x, y)` (x in samples of the line).
void MakePicture(UMC::VideoData& picture, int width, int height, UMC::ColorFormat format,
                 const std::function<int(int, int, int)>& fill, int bitDepth = 8);
// One line of one plane (16-bit samples as their values).
std::vector<int> Line(const UMC::VideoData& picture, int plane, int y);
// Every plane's lines, in ffmpeg's rawvideo layout (no padding).
std::vector<uint8_t> RawBytes(const UMC::VideoData& picture);
// Describes `bytes` (rawvideo layout) as a picture.
void DescribeRaw(UMC::VideoData& picture, int width, int height, UMC::ColorFormat format, std::vector<uint8_t>& bytes);
// Peak signal-to-noise ratio of two byte strings of equal length, skipping
// every `skipEvery`-th byte when it is given (the fourth byte of RGB32).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int skipEvery = 0);

}  // namespace chaintest
