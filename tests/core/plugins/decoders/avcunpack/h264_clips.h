// ffmpeg-made H.264 clips for the decoder tests: making them, reading their
// packets with libavformat (length-prefixed, with the file's avcC), the
// decoder graph over the tests' frame source or the demux source, and
// ffmpeg's and ffprobe's view of the same clips (frame MD5s, frame times).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "strmbase/mtype.h"
#include "support/video_test_filters.h"

class CH264Decoder;

namespace avctest {

// Runs `ffmpeg -v error -y <arguments> <output>`; false when it failed.
bool MakeClip(const std::string& arguments, const std::filesystem::path& output);

struct Packets {
  std::vector<BYTE> avcC;                // the file's AVCDecoderConfigurationRecord
  std::vector<videotest::Frame> frames;  // length-prefixed packets with their presentation times
  int width = 0;
  int height = 0;
  REFERENCE_TIME frameDuration = 0;
};
Packets ReadPackets(const std::filesystem::path& clip);

// The input type of length-prefixed packets: AVC1 with an MPEG2VIDEOINFO
// whose sequence header holds the avcC's parameter sets behind 16-bit lengths.
CMediaType Avc1Type(const Packets& packets);
// A byte-stream type (H264, VideoInfo).
CMediaType H264Type(int width, int height, REFERENCE_TIME frameDuration);

// ffmpeg's decode of the clip as one MD5 per frame (yuv420p), cropped to the
// size when it is given.
std::vector<std::string> ReferenceMd5s(const std::filesystem::path& clip, int cropWidth = 0, int cropHeight = 0);
// The same for raw I420 frames of the size.
std::vector<std::string> Md5sOf(const std::vector<videotest::Received>& frames, int width, int height,
                                const std::filesystem::path& folder);
// ffprobe's frame times (seconds) and picture types ('I', 'P', 'B'), in output order.
std::vector<double> ProbeFrameTimes(const std::filesystem::path& clip);
std::vector<char> ProbeFrameTypes(const std::filesystem::path& clip);

struct Decoded {
  std::vector<videotest::Received> samples;
  HRESULT run = E_FAIL;
};
// source -> decoder -> sink of `outputType`; the decoder made afresh
// (settings from the registry) unless one is given.
// `beforeFrame` runs on the streaming thread before frame n goes in.
Decoded DecodeFrames(const CMediaType& inputType, std::vector<videotest::Frame> frames, const CMediaType& outputType,
                     CH264Decoder* decoder = nullptr, std::function<void(size_t n)> beforeFrame = {});
// The demux source on the clip -> decoder -> sink of `outputType`.
Decoded DecodeFile(const std::filesystem::path& clip, const CMediaType& outputType);

}  // namespace avctest
