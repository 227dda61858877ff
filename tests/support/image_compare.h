// Raw video frames for the image tests: the layouts of the formats under
// test, frames made by ffmpeg (rawvideo), and the PSNR of each channel of
// two frames compared in picture order (a bottom-up frame is read from its
// last row).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvatest {

// kYv12 is yuv420p with the chroma planes the other way round.
enum class RawFormat { kGray, kYuy2, kUyvy, kI420, kYv12, kNv12, kBgr32, kBgr24 };

// ffmpeg's pix_fmt for the format (yuv420p for kYv12).
const char* FfmpegPixFmt(RawFormat format);

struct RawImage {
  RawFormat format = RawFormat::kGray;
  int width = 0;
  int height = 0;
  const std::uint8_t* data = nullptr;
  int rowStride = 0;  // of the first plane; 0: packed rows (the chroma planes follow at half of it)
  bool bottomUp = false;
};

// Bytes of a frame of the format, with packed rows or the given stride.
std::size_t FrameBytes(RawFormat format, int width, int height, int rowStride = 0);

// One channel: every pixelStep-th byte of each row, rows in picture order.
struct Channel {
  const std::uint8_t* data;
  std::ptrdiff_t rowStep;
  int pixelStep;
  int width;
  int height;
};
// Luma (Y, or G) first, then the two chroma channels (U and V, or B and R).
std::array<Channel, 3> ChannelsOf(const RawImage& image);
// 100 for equal channels.
double Psnr(const Channel& a, const Channel& b);

struct ImagePsnr {
  double luma;
  double chroma1;
  double chroma2;
};
ImagePsnr Compare(const RawImage& a, const RawImage& b);
// Whether every byte of every channel is equal.
bool SamePixels(const RawImage& a, const RawImage& b);

// Runs `ffmpeg -v error -y <arguments>`; true when it exits 0.
bool RunFfmpeg(const std::string& arguments);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t bytes);
// The ffmpeg arguments that read a raw frame of the format and size from `path`.
std::string RawInput(RawFormat format, int width, int height, const std::filesystem::path& path);
// I420 <-> YV12: the two chroma planes exchanged, in place.
void ExchangeChromaPlanes(std::vector<std::uint8_t>& frame, int width, int height);
// The rows of a frame of one plane in reverse order.
std::vector<std::uint8_t> RowsReversed(const std::vector<std::uint8_t>& frame, int rowBytes);

}  // namespace orvatest
