/*
 * Makes real H.264 and AAC test streams by running ffmpeg, pushes them through a parser in chunks,
 * and collects what comes out for comparison with what ffprobe and ffmpeg report. Generated files
 * live in the caller's temp folder, and the tools' text output is split into maps or fields here.
 * A tool that fails is reported as a non-fatal test failure where its status is checked, and the
 * helper still returns what it could read. Feeding and draining are separate steps, so a test can
 * drain between chunks or once at the end.
 */
#include "support/parsers/parser_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace parsertest {

Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, as the iterator then equals the end
  // iterator at once.
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Splits plain comma-separated text without quoting rules. An empty field after a trailing comma
// is not reported, so "a,b," gives two fields.
std::vector<std::vector<std::string>> CsvLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::istringstream fieldInput(line);
    for (std::string field; std::getline(fieldInput, field, ',');) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

// The packets of a file's video stream as ffprobe reports them, each as its
// `entries` values by name.
std::vector<std::map<std::string, std::string>> Packets(const std::filesystem::path& path, const std::string& entries) {
  int status = -1;
  const std::string text = orvatest::RunCommandOutput(
      "ffprobe -v error -select_streams v -show_entries packet=" + entries + " -of compact=p=0 '" + path.string() + "'",
      &status);
  EXPECT_EQ(status, 0) << text;
  std::vector<std::map<std::string, std::string>> packets;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) {
    std::map<std::string, std::string> values;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      const size_t equals = field.find('=');
      if (equals != std::string::npos) values[field.substr(0, equals)] = field.substr(equals + 1);
    }
    // Lines without a single key=value pair add no packet, so an index into the result counts real
    // packets.
    if (!values.empty()) packets.push_back(values);
  }
  return packets;
}

}  // namespace

// Encodes once into MP4, then copies the same packets into a raw stream without re-encoding. The
// raw file gives the byte position and size of the units and the MP4 gives their times, since a
// raw H.264 stream stores no container timestamps. Packet i of one is packet i of the other
// because the copy keeps their order, so with B-frames the times do not rise steadily.
std::vector<SourceUnit> MakeH264Units(const orvatest::TempDir& dir, const std::string& name,
                                      const std::string& x264Options, const std::string& size, LONGLONG timeOffset) {
  const auto mp4 = dir / (name + ".mp4");
  const auto raw = dir / (name + ".h264");
  const std::string encode = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -t 2 -c:v libx264 " +
                             x264Options + " '" + mp4.string() + "' && ffmpeg -v error -y -i '" + mp4.string() +
                             "' -c copy -f h264 '" + raw.string() + "'";
  EXPECT_EQ(orvatest::RunCommand(encode), 0) << encode;
  const Bytes stream = ReadFileBytes(raw);
  const auto layout = Packets(raw, "pos,size");
  const auto times = Packets(mp4, "pts_time");
  EXPECT_EQ(layout.size(), times.size());
  std::vector<SourceUnit> units;
  // Stops at the shorter list, so a count mismatch, already reported above, does not lead to an
  // access past the end.
  for (size_t i = 0; i < layout.size() && i < times.size(); ++i) {
    const size_t position = std::stoul(layout[i].at("pos"));
    const size_t size = std::stoul(layout[i].at("size"));
    // Rounds instead of truncating, because a product such as 0.28 * 1000 can land just below the
    // whole millisecond. A pts_time of 0.280000 with a timeOffset of 1000 gives 1280.
    const LONGLONG pts = std::llround(std::stod(times[i].at("pts_time")) * 1000.0) + timeOffset;
    units.push_back({Bytes(stream.begin() + position, stream.begin() + position + size), pts});
  }
  EXPECT_FALSE(units.empty());
  return units;
}

Bytes MakeAdts(const orvatest::TempDir& dir, const std::string& name, int sampleRate, int channels) {
  const auto path = dir / (name + ".aac");
  const std::string encode =
      "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(sampleRate) + " -t 2 -ac " +
      std::to_string(channels) + " -c:a aac -f adts '" + path.string() + "'";
  EXPECT_EQ(orvatest::RunCommand(encode), 0) << encode;
  return ReadFileBytes(path);
}

Bytes Concatenate(const std::vector<SourceUnit>& units) {
  Bytes all;
  // The units follow each other without separators, so the result is the stream as a parser would
  // see it, with the times left out.
  for (const SourceUnit& unit : units) all.insert(all.end(), unit.bytes.begin(), unit.bytes.end());
  return all;
}

// The first list is taken by value and extended, so the caller's own list stays as it was. Times
// are not shifted: a second part that should come later needs its offset from MakeH264Units.
std::vector<SourceUnit> Join(std::vector<SourceUnit> first, const std::vector<SourceUnit>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

void Feed(BS::CBaseParser& parser, const BYTE* data, size_t size, LONGLONG pts, LONG frameType, LONGLONG dts) {
  BS::MediaPacket* packet = BS::NewMediaPacket(static_cast<LONG>(size), pts, pts, BS::kNoTime);
  // ASSERT_NE leaves this function on failure, which needs a void return type. The caller carries
  // on, so the failed chunk is missing from what the parser receives.
  ASSERT_NE(packet, nullptr);
  if (size > 0) std::memcpy(packet->data, data, size);
  packet->frame_type = frameType;
  // The packet is created with pts in both time arguments. A separate decode time replaces dts and
  // raises dts_given, which tells the parser that the source supplied it.
  if (dts != BS::kNoTime) {
    packet->dts = dts;
    packet->dts_given = 1;
  }
  parser.PutChunk(packet);
  BS::FreeMediaPacket(packet);
}

void FeedInRandomChunks(BS::CBaseParser& parser, const Bytes& bytes, size_t maxChunk, std::mt19937& random) {
  // maxChunk must be at least 1, since the distribution needs a range that is not reversed.
  std::uniform_int_distribution<size_t> chunkSize(1, maxChunk);
  for (size_t position = 0; position < bytes.size();) {
    // Cuts the last chunk to what is left: with 10 bytes remaining, a draw of 64 feeds 10.
    const size_t size = std::min(chunkSize(random), bytes.size() - position);
    Feed(parser, bytes.data() + position, size);
    position += size;
  }
}

std::vector<Unit> Drain(BS::CBaseParser& parser, bool final) {
  std::vector<Unit> units;
  BS::MediaPacket* packet = nullptr;
  // Asks until the parser has nothing more to give, so one call can return several units or none.
  // With final false, data the parser still holds back stays there for a later call.
  while (parser.GetAccessUnit(&packet, final)) {
    // The values fill Unit by position, so their order must match the order of its fields in the
    // header.
    units.push_back({Bytes(packet->data, packet->data + packet->size), packet->dts, packet->pts, packet->position_time,
                     packet->duration, packet->frame_type, packet->marker, packet->disposable, packet->picture_structure,
                     packet->top_field_first, packet->temporal_reference, packet->duration_seconds});
    BS::FreeMediaPacket(packet);
  }
  return units;
}

std::vector<size_t> RandomChunkSizes(size_t total, size_t largest, std::mt19937& random) {
  std::uniform_int_distribution<size_t> any(1, largest);
  std::uniform_int_distribution<size_t> small(1, 8);
  std::vector<size_t> sizes;
  for (size_t done = 0; done < total;) {
    // About one draw in three comes from the range 1 to 8, which makes it likely that start codes
    // and headers are split across chunks.
    size_t size = random() % 3 == 0 ? small(random) : any(random);
    size = std::min(size, total - done);
    sizes.push_back(size);
    done += size;
  }
  return sizes;
}

std::vector<std::map<std::string, std::string>> Probe(const std::string& arguments, const std::string& requiredKey) {
  std::istringstream lines(orvatest::RunCommandOutput("ffprobe -v error -of compact=p=0 " + arguments));
  std::vector<std::map<std::string, std::string>> records;
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> record;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      const size_t equals = field.find('=');
      if (equals != std::string::npos) record[field.substr(0, equals)] = field.substr(equals + 1);
    }
    // The key test drops records of other sections and lines that hold no pairs.
    if (record.count(requiredKey)) records.push_back(record);
  }
  return records;
}

// Reads the hex dump ffprobe prints after "extradata=": "00000000: 0164 001f ...  ascii".
Bytes ReferenceExtradata(const orvatest::TempDir& dir, const std::filesystem::path& source, const std::string& stream) {
  // The name is fixed and -y overwrites, so a second call with the same folder replaces the first
  // call's file.
  const auto mp4 = dir / "reference.mp4";
  EXPECT_EQ(orvatest::RunCommand("ffmpeg -v error -y -i '" + source.string() + "' -c copy '" + mp4.string() + "'"), 0);
  const std::string text = orvatest::RunCommandOutput("ffprobe -v error -select_streams " + stream +
                                                      " -show_streams -show_data '" + mp4.string() + "'");
  Bytes bytes;
  // When no extradata is printed, find gives npos. Limiting it to the text's size makes substr
  // return an empty string instead of throwing, and the result is empty.
  std::istringstream input(text.substr(std::min(text.find("extradata="), text.size())));
  std::string line;
  // Drops the rest of the "extradata=" line, as the dump starts on the next one.
  std::getline(input, line);
  // A dump row has an eight-digit offset, so its ": " sits at index 8. The first line without it
  // ends the dump.
  while (std::getline(input, line) && line.find(": ") == 8) {
    // Takes the hex groups from index 10 up to the double space before the ASCII column, which
    // must be left out because its characters could pass for hex digits.
    std::istringstream hex(line.substr(10, line.find("  ", 10) - 10));
    for (std::string group; hex >> group;) {
      // Reads two digits per byte, so the group "0164" gives 0x01 and 0x64, and a lone final byte
      // such as "1f" gives one.
      for (size_t i = 0; i + 1 < group.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoi(group.substr(i, 2), nullptr, 16)));
    }
  }
  return bytes;
}

std::vector<std::string> FrameMd5(const std::filesystem::path& path, const std::string& stream) {
  int status = -1;
  // With passthrough, ffmpeg neither repeats nor drops frames to reach a steady rate, so there is
  // one hash for each decoded frame.
  const std::string text = orvatest::RunCommandOutput(
      "ffmpeg -v error -i '" + path.string() + "' -map 0:" + stream + " -fps_mode passthrough -f framemd5 -", &status);
  EXPECT_EQ(status, 0) << text;
  std::vector<std::string> md5s;
  for (const auto& fields : CsvLines(text)) {
    // Lines that start with # are framemd5's header. Padding after the last comma stays in the
    // string, so compare these values with others from this function.
    if (!fields.empty() && fields[0].rfind('#', 0) != 0) md5s.push_back(fields.back());
  }
  return md5s;
}

}  // namespace parsertest
