// Feeding parsers and reading their units, for the parser tests.
#pragma once

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "writer/parsers/base_parser.h"

namespace BS::parsertest {

// What a test looks at of a unit handed out.
struct Unit {
  std::vector<BYTE> bytes;
  LONGLONG dts;
  LONGLONG pts;
  LONGLONG duration;
  LONG frame_type;
  LONG picture_structure;
  LONG top_field_first;
  LONG temporal_reference;
  double duration_seconds;
};

// A chunk with a time (kNoTime for none) and a frame type.
void FeedChunk(CBaseParser& parser, const BYTE* data, std::size_t size, LONGLONG pts,
               LONG frameType = kFrameUnknown);

// Every unit the parser hands out now (`final`: at the end of the stream).
std::vector<Unit> TakeUnits(CBaseParser& parser, bool final);

// Random chunk sizes from 1 to `largest` bytes, a third of them small.
std::vector<std::size_t> RandomChunkSizes(std::size_t total, std::size_t largest, std::mt19937& random);

// The records of an ffprobe run in compact form ("key=value|key=value" lines);
// only lines that have `requiredKey` are kept.
std::vector<std::map<std::string, std::string>> Probe(const std::string& arguments, const std::string& requiredKey);

// A file's bytes.
std::vector<BYTE> ReadFileBytes(const std::string& path);

}  // namespace BS::parsertest
