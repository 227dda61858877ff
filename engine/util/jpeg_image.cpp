// JPEG encoding of preview frames. libjpeg reports errors through a callback
// that must not return: it jumps back to the encoder's entry point.
#include "engine/util/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace engine {
namespace {

constexpr int kQuality = 75;  // the JPEG library's own default quality

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

// Runs the compression; false on an encoder error. Kept free of C++ objects
// with destructors, since an error jumps out of it.
bool Compress(const std::uint8_t* pixels, int width, int height, int bitCount, unsigned char** out,
              unsigned long* outSize) {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnJpegError;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = bitCount / 8;
  info.in_color_space = bitCount == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const int stride = DibStride(width, bitCount);
  while (info.next_scanline < info.image_height) {
    // Bottom-up rows: the picture's first line is the frame's last row.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(height - 1 - info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

int DibStride(int width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& frame, int width, int height, int bitCount) {
  if ((bitCount != 24 && bitCount != 32) || width <= 0 || height <= 0) return {};
  if (frame.size() < static_cast<std::size_t>(DibStride(width, bitCount)) * height) return {};
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const bool done = Compress(frame.data(), width, height, bitCount, &out, &outSize);
  std::vector<std::uint8_t> jpeg;
  if (done && out) jpeg.assign(out, out + outSize);
  std::free(out);
  return jpeg;
}

}  // namespace engine
