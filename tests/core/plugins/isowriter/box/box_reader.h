// Reading written boxes back in the box writer's tests: big-endian fields, the
// box tree of a file or a box, and a writer on a temp file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/plugins/isowriter/box/box_buffer.h"
#include "core/plugins/isowriter/box/mp4_writer.h"
#include "core/plugins/isowriter/file/hugefile.h"
#include "tests/support/temp_dir.h"

namespace mp4test {

using Bytes = std::vector<uint8_t>;

// Sample-entry codes the tests write.
inline constexpr uint32_t kH264 = MP4_FOURCC('h', '2', '6', '4');
inline constexpr uint32_t kMp4a = MP4_FOURCC('m', 'p', '4', 'a');

inline uint32_t Be16(const Bytes& b, size_t at) { return (uint32_t{b.at(at)} << 8) | b.at(at + 1); }
inline uint32_t Be32(const Bytes& b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
inline uint64_t Be64(const Bytes& b, size_t at) { return (uint64_t{Be32(b, at)} << 32) | Be32(b, at + 4); }
inline std::string Text(const Bytes& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Closes and frees a box; its bytes.
inline Bytes Take(BoxBuffer* box) {
  BoxBuffer_Close(box);
  Bytes bytes(box->data, box->data + box->length);
  BoxBuffer_Free(box);
  return bytes;
}

inline Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Box {
  size_t offset = 0;  // of the size field
  size_t size = 0;
  size_t body = 0;  // first byte after the header (and the 64-bit size)
  std::string type;
};

// Boxes whose body is a list of boxes.
inline bool IsContainer(const std::string& type) {
  static const std::set<std::string> kContainers = {"moov", "trak", "mdia", "minf", "stbl",
                                                    "edts", "dinf", "udta", "tref", "gmhd"};
  return kContainers.count(type) != 0;
}

// The boxes laid end to end in [begin, end).
inline std::vector<Box> Children(const Bytes& b, size_t begin, size_t end) {
  std::vector<Box> boxes;
  for (size_t at = begin; at + 8 <= end;) {
    Box box{at, Be32(b, at), at + 8, Text(b, at + 4, 4)};
    if (box.size == 1) {
      box.size = static_cast<size_t>(Be64(b, at + 8));
      box.body = at + 16;
    }
    if (box.size < 8 || box.size > end - at) break;
    boxes.push_back(box);
    at += box.size;
  }
  return boxes;
}

// The box at a path such as "moov/trak#2/mdia/minf/stbl/stco" (#n: the n-th
// of that type, from 1); a box of size 0 when there is none.
inline Box Find(const Bytes& b, const std::string& path, size_t begin = 0, size_t end = SIZE_MAX) {
  if (end == SIZE_MAX) end = b.size();
  std::stringstream parts(path);
  std::string part;
  Box found;
  while (std::getline(parts, part, '/')) {
    int wanted = 1;
    if (const size_t hash = part.find('#'); hash != std::string::npos) {
      wanted = std::stoi(part.substr(hash + 1));
      part = part.substr(0, hash);
    }
    Box next;
    for (const Box& child : Children(b, begin, end)) {
      if (child.type == part && --wanted == 0) {
        next = child;
        break;
      }
    }
    if (next.size == 0) return Box{};
    found = next;
    begin = found.body;
    end = found.offset + found.size;
  }
  return found;
}

// "ftyp wide moov mdat": the types of the boxes in [begin, end).
inline std::string Types(const Bytes& b, size_t begin = 0, size_t end = SIZE_MAX) {
  std::string types;
  for (const Box& box : Children(b, begin, end == SIZE_MAX ? b.size() : end)) {
    types += (types.empty() ? "" : " ") + box.type;
  }
  return types;
}

// The types of a container's children.
inline std::string TypesIn(const Bytes& b, const Box& box) { return Types(b, box.body, box.offset + box.size); }

struct SampleRef {
  uint64_t offset;
  uint32_t size;
};

// Where the samples of the n-th track (from 1) lie, from its stsc, stsz and
// stco or co64.
inline std::vector<SampleRef> SampleRefs(const Bytes& b, int trak) {
  const std::string stbl = "moov/trak#" + std::to_string(trak) + "/mdia/minf/stbl/";
  const Box stsz = Find(b, stbl + "stsz"), stsc = Find(b, stbl + "stsc");
  Box stco = Find(b, stbl + "stco");
  const bool co64 = stco.size == 0;
  if (co64) stco = Find(b, stbl + "co64");
  const uint32_t fixedSize = Be32(b, stsz.body + 4), count = Be32(b, stsz.body + 8);
  const uint32_t chunks = Be32(b, stco.body + 4), rows = Be32(b, stsc.body + 4);
  std::vector<SampleRef> refs;
  for (uint32_t chunk = 1, row = 0; chunk <= chunks; ++chunk) {
    while (row + 1 < rows && Be32(b, stsc.body + 8 + 12 * (row + 1)) <= chunk) ++row;
    uint64_t offset = co64 ? Be64(b, stco.body + 8 + 8 * (chunk - 1)) : Be32(b, stco.body + 8 + 4 * (chunk - 1));
    for (uint32_t i = 0, n = Be32(b, stsc.body + 12 + 12 * row); i < n && refs.size() < count; ++i) {
      const uint32_t size = fixedSize != 0 ? fixedSize : Be32(b, stsz.body + 12 + 4 * refs.size());
      refs.push_back({offset, size});
      offset += size;
    }
  }
  return refs;
}

// The bytes of every sample of the n-th track.
inline std::vector<Bytes> Samples(const Bytes& b, int trak) {
  std::vector<Bytes> samples;
  for (const SampleRef& ref : SampleRefs(b, trak)) {
    if (ref.offset + ref.size > b.size()) break;
    samples.emplace_back(b.begin() + long(ref.offset), b.begin() + long(ref.offset + ref.size));
  }
  return samples;
}

// A writer on a file in a fresh temp folder.
struct WriterOnFile {
  orvatest::TempDir dir{"isowriter"};
  std::filesystem::path path = dir / "out.mp4";
  hugefile file;
  MP4Writer writer;

  WriterOnFile() {
    MP4Writer_Reset(&writer);
    writer.file = &file;
    file.Open(path.string().c_str(), 3);
  }
  ~WriterOnFile() { MP4Writer_Reset(&writer); }
  Bytes Close() {
    file.Close();
    return ReadAll(path);
  }
};

inline MP4TrackDescription VideoDescription(uint32_t fourcc, uint32_t rateNum, uint32_t rateBase) {
  MP4TrackDescription d;
  MP4Track_Init(&d, MP4TRACK_VIDEO, fourcc);
  d.width = 320;
  d.height = 240;
  d.frameRateNum = rateNum;
  d.frameRateBase = rateBase;
  return d;
}

inline MP4TrackDescription AudioDescription(uint32_t fourcc, uint32_t rate, uint32_t channels, uint32_t bits) {
  MP4TrackDescription d;
  MP4Track_Init(&d, MP4TRACK_AUDIO, fourcc);
  d.sampleRate = rate;
  d.channels = channels;
  d.bitsPerSample = bits;
  d.blockAlign = channels * bits / 8;
  return d;
}

inline MP4Track* AddTrack(MP4Writer* writer, const MP4TrackDescription& desc) {
  MP4Track* track = nullptr;
  MP4Writer_AddTrack(writer, &desc, &track);
  return track;
}

}  // namespace mp4test
