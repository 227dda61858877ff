// JPEG pictures of uncompressed RGB frames (libjpeg-turbo).
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// The JPEG of a frame of bottom-up rows of 24-bit BGR or 32-bit BGRX pixels,
// each row padded to 4 bytes (a DIB). Empty for another bit count, a size of
// 0, `frame` shorter than the frame, or an encoder error.
std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& frame, int width, int height, int bitCount);

// Bytes of one row of such a frame.
int DibStride(int width, int bitCount);

}  // namespace engine
