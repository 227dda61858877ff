// Test support for the parsers: elementary streams made by ffmpeg at test
// time, feeding a parser in chunks, the units it gives, and ffprobe's view of
// a stream.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "writer/parsers/base_parser.h"

namespace parsertest {

// The buffer the parser tests give a parser.
inline constexpr LONG kBufferSize = 1 << 20;

using Bytes = std::vector<BYTE>;

// One access unit of an elementary stream: its bytes and presentation time.
struct SourceUnit {
  Bytes bytes;
  LONGLONG pts;  // ms
};

// A unit handed out by a parser.
struct Unit {
  Bytes bytes;
  LONGLONG dts;
  LONGLONG pts;
  LONGLONG position_time;
  LONGLONG duration;
  LONG frame_type;
  BYTE marker;
  BYTE disposable;
  LONG picture_structure;
  LONG top_field_first;
  LONG temporal_reference;
  double duration_seconds;
};

Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);

// Encodes 2 s (50 frames) of a lavfi test source of `size` with libx264 (`x264Options`
// are further ffmpeg options) into an MP4 file, and answers its Annex B stream
// cut into access units with their presentation times (ms), `timeOffset` added.
std::vector<SourceUnit> MakeH264Units(const orvatest::TempDir& dir, const std::string& name,
                                      const std::string& x264Options, const std::string& size = "320x240",
                                      LONGLONG timeOffset = 0);
// An ADTS AAC stream of a 2 s tone.
Bytes MakeAdts(const orvatest::TempDir& dir, const std::string& name, int sampleRate, int channels);

Bytes Concatenate(const std::vector<SourceUnit>& units);
std::vector<SourceUnit> Join(std::vector<SourceUnit> first, const std::vector<SourceUnit>& second);

// Feeds one chunk with a presentation time (BS::kNoTime for none), a frame
// type and the decode time it brings (BS::kNoTime for none, as most sources).
void Feed(BS::CBaseParser& parser, const BYTE* data, size_t size, LONGLONG pts = BS::kNoTime,
          LONG frameType = BS::kFrameUnknown, LONGLONG dts = BS::kNoTime);
// Feeds `bytes` without times in chunks of 1 to `maxChunk` bytes.
void FeedInRandomChunks(BS::CBaseParser& parser, const Bytes& bytes, size_t maxChunk, std::mt19937& random);
// Takes every unit the parser gives; `final` also flushes it.
std::vector<Unit> Drain(BS::CBaseParser& parser, bool final);
// Random chunk sizes adding up to `total`: 1 to `largest` bytes, a third of them 1 to 8.
std::vector<size_t> RandomChunkSizes(size_t total, size_t largest, std::mt19937& random);

// The records of an ffprobe run in compact form ("key=value|key=value" lines);
// only lines that have `requiredKey` are kept.
std::vector<std::map<std::string, std::string>> Probe(const std::string& arguments, const std::string& requiredKey);

// The codec private data ffmpeg gives the stream (`stream` "v" or "a") of
// `source` when it copies it into MP4: the AVC decoder configuration record,
// the AudioSpecificConfig.
Bytes ReferenceExtradata(const orvatest::TempDir& dir, const std::filesystem::path& source, const std::string& stream);

// The MD5 column of `ffmpeg -f framemd5` for one stream kind ("v" or "a") of a file.
std::vector<std::string> FrameMd5(const std::filesystem::path& path, const std::string& stream);

}  // namespace parsertest
