// ffmpeg-made AAC for the AAC decoder's tests and benchmark: making it with
// the encoder's defaults, cutting an ADTS file into frames, reading an MP4
// file's raw packets and AudioSpecificConfig with libavformat, the AAC input
// types, and the graph source -> aacunpack -> sink (or the demux source on a
// file -> aacunpack -> sink).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "strmbase/mtype.h"
#include "support/video_test_filters.h"

class CAACAudioDecoder;

namespace aactest {

using Bytes = std::vector<BYTE>;

// Runs `ffmpeg -v error -y <arguments> <output>`; false when it failed.
bool MakeAudio(const std::string& arguments, const std::filesystem::path& output);
// `seconds` of a sine per channel (300 Hz, 500 Hz, ... by channel; 80 Hz on
// the fourth of six, the LFE) coded by ffmpeg's AAC encoder with its defaults
// into `output` (.aac: ADTS; .m4a: MP4).
bool MakeTones(int rate, int channels, double seconds, const std::filesystem::path& output);
// The tone frequency of channel `n` of a `channels`-channel tone file.
double ToneHz(int channels, int n);

// The ADTS frames of a file, each with its header.
std::vector<Bytes> AdtsFrames(const std::filesystem::path& file);

struct RawPackets {
  Bytes config;  // the AudioSpecificConfig
  std::vector<videotest::Frame> frames;
  int rate = 0;
  int channels = 0;
};
RawPackets ReadRawPackets(const std::filesystem::path& file);

// MEDIATYPE_Audio / `subtype` with a WAVEFORMATEX (tag 0xFF, bits 0) followed by `config`.
CMediaType AacType(int rate, int channels, const Bytes& config, const GUID& subtype);

struct Decoded {
  std::vector<videotest::Received> samples;
  CMediaType output;
  HRESULT run = E_FAIL;
};
// Every received sample's PCM, concatenated.
std::vector<int16_t> PcmOf(const std::vector<videotest::Received>& samples);

// source (frames of `type`) -> decoder -> sink; the decoder made afresh unless given.
Decoded DecodeFrames(const CMediaType& type, std::vector<videotest::Frame> frames, CAACAudioDecoder* decoder = nullptr);
// The demux source on the file -> decoder -> sink.
Decoded DecodeFile(const std::filesystem::path& file);

// ffprobe's frame times (seconds) of the file's audio.
std::vector<double> ProbeFrameTimes(const std::filesystem::path& file);

// Empty when equal, or of equal length with at least `minDb` signal-to-noise
// over all samples; else what differs.
std::string PcmDifference(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded,
                          double minDb = 90.0);

}  // namespace aactest
