// Elementary streams for the end-to-end runs: made by ffmpeg from lavfi
// sources at test time and cut into access units by the writer's parsers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.h"
#include "ts_test_support.h"
#include "writer/parsers/base_parser.h"

namespace tstest {

// Runs `ffmpeg -v error -y <arguments> <file>` in `dir` and answers the file's bytes.
Bytes MakeElementaryStream(const orvatest::TempDir& dir, const std::string& fileName, const std::string& arguments);

// Feeds `stream` to the parser in 4096-byte chunks, the first stamped 0 ms,
// and queues every unit it gives on a new track with transport stream data.
std::unique_ptr<BS::track_t> CutIntoTrack(BS::CBaseParser& parser, const Bytes& stream, int trackType, LONG codecId,
                                          LONG pid, bool pcrCarrier);

// Frames ffprobe decodes in the first video ("v") or audio ("a") stream of a
// file; `format` names the container when a short file gives too little to guess it.
int CountFrames(const std::filesystem::path& file, const std::string& stream, const std::string& format = "");

// Key frames ffprobe finds in the first video stream of a file.
int CountKeyFrames(const std::filesystem::path& file);

}  // namespace tstest
