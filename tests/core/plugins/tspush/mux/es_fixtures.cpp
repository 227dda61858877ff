/*
 * Runs ffmpeg to make elementary streams, cuts them into access units with a parser, and counts
 * frames with ffprobe so that input and output can be compared. Tool failures are reported as
 * non-fatal test failures, after which the functions still return a value, so callers go on with
 * empty or partial data.
 */
#include "es_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tstest {

Bytes MakeElementaryStream(const orvatest::TempDir& dir, const std::string& fileName, const std::string& arguments) {
  const auto path = dir / fileName;
  const std::string command = "ffmpeg -v error -y " + arguments + " '" + path.string() + "'";
  EXPECT_EQ(orvatest::RunCommand(command), 0) << command;
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::unique_ptr<BS::track_t> CutIntoTrack(BS::CBaseParser& parser, const Bytes& stream, int trackType, LONG codecId,
                                          LONG pid, bool pcrCarrier) {
  constexpr size_t kChunk = 4096;
  auto track = MakeTrack(trackType, codecId, pid, pcrCarrier);
  // One chunk can complete several units or none, so the parser is drained until it has no more to
  // give.
  auto takeUnits = [&](bool final) {
    BS::MediaPacket* unit = nullptr;
    while (parser.GetAccessUnit(&unit, final)) track->queue.push_back(unit);
  };
  for (size_t position = 0; position < stream.size(); position += kChunk) {
    const size_t size = std::min(kChunk, stream.size() - position);
    // Only the first chunk carries a time; the later ones pass kNoTime, which leaves their timing
    // to the parser.
    const LONGLONG time = position == 0 ? 0 : BS::kNoTime;
    UnitPtr chunk(BS::NewMediaPacket(static_cast<LONG>(size), time, time, BS::kNoTime));
    std::memcpy(chunk->data, stream.data() + position, size);
    parser.PutChunk(chunk.get());
    takeUnits(false);
  }
  // No chunk follows to complete the last unit, so the final flag makes the parser give out what
  // it still holds.
  takeUnits(true);
  return track;
}

int CountFrames(const std::filesystem::path& file, const std::string& stream, const std::string& format) {
  int status = -1;
  const std::string formatOption = format.empty() ? "" : "-f " + format + " ";
  const std::string text =
      orvatest::RunCommandOutput("ffprobe -v error -count_frames " + formatOption + "-select_streams " + stream +
                                     ":0 -show_entries stream=nb_read_frames -of csv=p=0 '" + file.string() + "'",
                                 &status);
  EXPECT_EQ(status, 0) << text;
  // The csv options leave just the number in the output. No output gives -1, which no real count
  // can equal.
  return text.empty() ? -1 : std::stoi(text);
}

int CountKeyFrames(const std::filesystem::path& file) {
  int status = -1;
  const std::string flags = orvatest::RunCommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + file.string() + "'", &status);
  EXPECT_EQ(status, 0) << flags;
  // ffprobe prints one flags field per packet with a K for a key frame, so counting that letter
  // counts the key frames.
  return static_cast<int>(std::count(flags.begin(), flags.end(), 'K'));
}

}  // namespace tstest
