// Hand-made movies for the MP4 splitter's tests: boxes written field by
// field, a track with its sample table, and a byte stream over memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/plugins/splitters/isoreader/atoms/atom_types.h"

namespace isotest {

using Bytes = std::vector<std::uint8_t>;

// Builds MP4 boxes from the inside out as big-endian byte vectors: a box's size is taken from its
// finished payload, so children must be complete before their parent. A TrackSpec describes one
// track, Trak turns it into nested boxes once it knows where the media data starts, and Movie
// supplies that position and joins the parts. Fields left at their defaults give a valid sound
// track, so a test changes just what it is about. MemoryStream serves such bytes through the
// ByteStream interface.
inline Bytes Be(std::uint64_t value, int bytes) {
  Bytes out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}
inline Bytes Be32(std::uint32_t value) { return Be(value, 4); }
inline Bytes Be16(std::uint16_t value) { return Be(value, 2); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// Takes exactly four characters without the terminator; a shorter string would be read past its
// end.
inline Bytes Code(const char* type) { return Bytes(type, type + 4); }
inline Bytes BoxOf(const char* type, std::initializer_list<Bytes> parts) {
  const Bytes payload = Cat(parts);
  return Cat({Be32(static_cast<std::uint32_t>(payload.size() + 8)), Code(type), payload});
}
inline Bytes FullBoxOf(const char* type, std::initializer_list<Bytes> parts) {
  const Bytes payload = Cat(parts);
  // The 12 bytes are size, type and a 32-bit word for version and flags, here 0.
  return Cat({Be32(static_cast<std::uint32_t>(payload.size() + 12)), Code(type), Be32(0), payload});
}
// A table box of 32-bit fields: its entry count, then the fields.
inline Bytes Table(const char* type, std::uint32_t count, const std::vector<std::uint32_t>& fields) {
  // `count` is the number of entries, not of fields: "stsc" passes 1 with three fields, and
  // `fields` must hold whole entries.
  Bytes payload = Be32(count);
  for (std::uint32_t field : fields) payload = Cat({payload, Be32(field)});
  return FullBoxOf(type, {payload});
}

// A QuickTime sound entry of version 0.
inline Bytes SoundEntry(const char* type, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate,
                        const Bytes& children = {}) {
  // The rate is 16.16 fixed point: 48000 becomes 0xBB800000. A rate above 65535 would lose its
  // upper bits in the shift.
  return BoxOf(type, {Bytes(6, 0), Be16(1), Be16(0), Be16(0), Be32(0), Be16(channels), Be16(bits), Be16(0), Be16(0),
                      Be32(rate << 16), children});
}
inline Bytes VisualEntry(const char* type, std::uint16_t width, std::uint16_t height, const Bytes& children = {}) {
  return BoxOf(type, {Bytes(6, 0), Be16(1), Bytes(16, 0), Be16(width), Be16(height), Be32(0x480000), Be32(0x480000),
                      Be32(0), Be16(1), Bytes(32, 0), Be16(24), Be16(0xFFFF), children});
}

// The defaults agree with each other: 4 samples of 4 bytes, one 16-bit stereo frame each, fill the
// 16 media bytes the tests pass to Movie.
struct TrackSpec {
  std::uint32_t id = 1;
  const char* handler = "soun";
  std::uint32_t timeScale = 48000;
  Bytes entry = SoundEntry("sowt", 2, 16, 48000);
  // Samples of `sampleSize` bytes, back to back in each chunk, `delta` apart.
  std::uint32_t samples = 4;
  std::uint32_t sampleSize = 4;
  std::uint32_t delta = 1;
  std::uint32_t samplesPerChunk = 0;        // 0: all in one chunk
  std::vector<std::uint32_t> chunkOffsets;  // from the start of the media data; none: one chunk there
  Bytes stts;                               // in place of the even time table
  Bytes stsz;                               // in place of the constant sizes
  Bytes extraTables;                        // more boxes in "stbl"
  Bytes edits;                              // an "edts" box
};

inline Bytes Trak(const TrackSpec& t, std::uint32_t mediaStart) {
  std::vector<std::uint32_t> offsets = t.chunkOffsets.empty() ? std::vector<std::uint32_t>{0} : t.chunkOffsets;
  // "stco" holds positions from the start of the file, so the offsets, given from the start of the
  // media data, are moved by `mediaStart`.
  for (auto& offset : offsets) offset += mediaStart;
  const Bytes stbl = BoxOf(
      "stbl", {FullBoxOf("stsd", {Be32(1), t.entry}), t.stts.empty() ? Table("stts", 1, {t.samples, t.delta}) : t.stts,
               Table("stsc", 1, {1, t.samplesPerChunk ? t.samplesPerChunk : t.samples, 1}),
               t.stsz.empty() ? FullBoxOf("stsz", {Be32(t.sampleSize), Be32(t.samples)}) : t.stsz,
               Table("stco", static_cast<std::uint32_t>(offsets.size()), offsets), t.extraTables});
  return BoxOf(
      "trak",
      {FullBoxOf("tkhd", {Be32(0), Be32(0), Be32(t.id), Be32(0), Be32(0), Bytes(52, 0), Be32(0), Be32(0)}), t.edits,
       BoxOf("mdia",
             {FullBoxOf("mdhd", {Be32(0), Be32(0), Be32(t.timeScale), Be32(t.samples * t.delta), Be32(0)}),
              FullBoxOf("hdlr", {Be32(0), Code(t.handler), Bytes(12, 0), Bytes{'T', 0}}), BoxOf("minf", {stbl})})});
}

// ftyp, mdat (`media` bytes), then moov with the tracks.
inline Bytes Movie(const std::vector<TrackSpec>& tracks, const Bytes& media) {
  const Bytes ftyp = BoxOf("ftyp", {Code("qt  "), Be32(0)});
  const Bytes mdat = BoxOf("mdat", {media});
  // The 8 bytes skip the mdat header: 16 + 8 = 24. With mdat ahead of moov, this position does not
  // depend on the size of the tracks, which need it before they can be built.
  const auto mediaStart = static_cast<std::uint32_t>(ftyp.size() + 8);
  Bytes traks;
  for (const TrackSpec& t : tracks) traks = Cat({traks, Trak(t, mediaStart)});
  const Bytes moov =
      BoxOf("moov", {FullBoxOf("mvhd", {Be32(0), Be32(0), Be32(1000), Be32(1000), Bytes(80, 0)}), traks});
  return Cat({ftyp, mdat, moov});
}

class MemoryStream : public iso::ByteStream {
 public:
  explicit MemoryStream(Bytes bytes) : bytes_(std::move(bytes)) {}
  int ReadPartial(std::uint8_t* buffer, std::size_t count, std::size_t* read) override {
    if (position_ >= bytes_.size()) return *read = 0, iso::kEndOfStream;
    *read = std::min<std::size_t>(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, *read);
    position_ += *read;
    return iso::kSuccess;
  }
  int Seek(std::uint64_t position) override {
    // Seeking to the very end is allowed, and the next read then reports end of stream; beyond it
    // the call fails and the position stays.
    if (position > bytes_.size()) return iso::kFailure;
    position_ = position;
    return iso::kSuccess;
  }
  int Tell(std::uint64_t* position) override { return *position = position_, iso::kSuccess; }
  int GetSize(std::uint64_t* size) override { return *size = bytes_.size(), iso::kSuccess; }

 private:
  Bytes bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace isotest
