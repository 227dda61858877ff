/*
 * Moves test data into and out of a parser. Bytes are wrapped in a packet for PutChunk, and
 * finished units are copied from the packets GetAccessUnit hands back into plain structs. Packets
 * are freed here on both paths, so a test holds copies and owns no packet. The remaining helpers
 * cut a stream into random pieces, split ffprobe's output into key and value maps, and load a
 * file.
 */
#include "support/parsers/parser_feed.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/temp_dir.h"

namespace BS::parsertest {

void FeedChunk(CBaseParser& parser, const BYTE* data, std::size_t size, LONGLONG pts, LONG frameType) {
  MediaPacket* packet = NewMediaPacket(static_cast<LONG>(size), pts, pts, kNoTime);
  // With size 0 the data pointer may be null, which memcpy does not allow even for zero bytes.
  if (size > 0) std::memcpy(packet->data, data, size);
  packet->frame_type = frameType;
  parser.PutChunk(packet);
  FreeMediaPacket(packet);
}

std::vector<Unit> TakeUnits(CBaseParser& parser, bool final) {
  std::vector<Unit> units;
  MediaPacket* packet = nullptr;
  while (parser.GetAccessUnit(&packet, final)) {
    units.push_back({std::vector<BYTE>(packet->data, packet->data + packet->size), packet->dts, packet->pts,
                     packet->duration, packet->frame_type, packet->picture_structure, packet->top_field_first,
                     packet->temporal_reference, packet->duration_seconds});
    FreeMediaPacket(packet);
  }
  return units;
}

std::vector<std::size_t> RandomChunkSizes(std::size_t total, std::size_t largest, std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> any(1, largest);
  std::uniform_int_distribution<std::size_t> small(1, 8);
  std::vector<std::size_t> sizes;
  for (std::size_t done = 0; done < total;) {
    std::size_t size = random() % 3 == 0 ? small(random) : any(random);
    // Trims the last piece so the sizes add up to total: with 7 of 10 bytes done, a draw of 8
    // becomes 3.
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
      // Splits at the first equals sign, so a value may contain more of them.
      const std::size_t equals = field.find('=');
      if (equals != std::string::npos) record[field.substr(0, equals)] = field.substr(equals + 1);
    }
    if (record.count(requiredKey)) records.push_back(record);
  }
  return records;
}

std::vector<BYTE> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace BS::parsertest
