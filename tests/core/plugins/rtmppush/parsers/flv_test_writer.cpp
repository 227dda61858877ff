/*
 * Builds an FLV file in memory and writes it out at the end. The constructor lays down the file
 * header, AddVideo and AddAudio shape a tag body, and AddTag frames it and appends it to the
 * shared buffer. Tags stay in call order, so configuration units must be added before the frames
 * that need them.
 */
#include "flv_test_writer.h"

namespace parsertest {

namespace {

constexpr int kAudioTag = 8;
constexpr int kVideoTag = 9;

// Appends the low bytes of value, highest first: 0x012345 with 3 bytes gives 01 23 45.
void Put(Bytes& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

FlvTestWriter::FlvTestWriter(bool video, bool audio) {
  bytes_ = {'F', 'L', 'V', 1, static_cast<BYTE>((audio ? 4 : 0) | (video ? 1 : 0))};
  Put(bytes_, 9, 4);  // header size
  Put(bytes_, 0, 4);  // previous tag size
}

void FlvTestWriter::AddTag(int type, LONGLONG time, const Bytes& data) {
  const size_t start = bytes_.size();
  bytes_.push_back(static_cast<BYTE>(type));
  Put(bytes_, static_cast<uint32_t>(data.size()), 3);
  Put(bytes_, static_cast<uint32_t>(time) & 0xFFFFFF, 3);
  // FLV puts the top eight bits of the time after the low 24: 0x01020304 is stored as 02 03 04 01.
  bytes_.push_back(static_cast<BYTE>(time >> 24));
  Put(bytes_, 0, 3);  // stream id
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  // Counts the 11 header bytes too: 5 bytes of data give 16.
  Put(bytes_, static_cast<uint32_t>(bytes_.size() - start), 4);
}

void FlvTestWriter::AddVideo(const Unit& unit) {
  const bool config = unit.marker == 1;
  Bytes data = {static_cast<BYTE>(config || unit.frame_type == BS::kFrameSync ? 0x17 : 0x27),
                static_cast<BYTE>(config ? 0 : 1)};
  Put(data, static_cast<uint32_t>(unit.pts - unit.dts) & 0xFFFFFF, 3);
  data.insert(data.end(), unit.bytes.begin(), unit.bytes.end());
  AddTag(kVideoTag, unit.dts, data);
}

void FlvTestWriter::AddAudio(const Unit& unit) { AddTag(kAudioTag, unit.dts, unit.bytes); }

void FlvTestWriter::Save(const std::filesystem::path& path) const { WriteFileBytes(path, bytes_); }

}  // namespace parsertest
