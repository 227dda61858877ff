// Media for the encoder tests, made and read by ffmpeg: raw testsrc2
// frames in a pixel format, a coded file decoded back to raw 4:2:0 frames,
// what ffprobe says of a file's video stream and its packets, and PSNR.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "winbase/types.h"

namespace encodertest {

using RawFrame = std::vector<BYTE>;

// `count` pictures of testsrc2 at the size and rate, in ffmpeg's pixel format.
std::vector<RawFrame> TestsrcFrames(const std::filesystem::path& folder, const std::string& pixelFormat, int width,
                                    int height, int count, const std::string& rate = "25");
// Raw frames of one format converted by ffmpeg to another (same size).
std::vector<RawFrame> ConvertFrames(const std::filesystem::path& folder, const std::vector<RawFrame>& frames,
                                    const std::string& from, const std::string& to, int width, int height);
// Every picture of a coded file as raw yuv420p.
std::vector<RawFrame> DecodeFrames(const std::filesystem::path& file, int width, int height);
// The rows of a packed picture in the other order (a bottom-up DIB from a top-down picture).
RawFrame Flipped(const RawFrame& frame, int rowBytes);

struct VideoProbe {
  std::string codec;
  std::string profile;
  int level = 0;
  int width = 0;
  int height = 0;
  std::string frameRate;         // r_frame_rate, such as "25/2"
  std::vector<int> packetSizes;  // in file order
  int frames = 0;                // decoded
};
VideoProbe ProbeVideo(const std::filesystem::path& file);
// What `ffmpeg -v error` reports while decoding the whole file (empty: clean).
std::string DecodeErrors(const std::filesystem::path& file);

// Average PSNR (dB) of frame pairs, over every byte.
double AveragePsnr(const std::vector<RawFrame>& a, const std::vector<RawFrame>& b);

void WriteFile(const std::filesystem::path& file, const std::vector<BYTE>& bytes);

}  // namespace encodertest
