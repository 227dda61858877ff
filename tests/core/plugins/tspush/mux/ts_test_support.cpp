/*
 * Builds the input for multiplexer tests and reads the resulting stream back. Tracks and units
 * made here carry predictable PIDs, times and payload, and the byte helpers assemble or cut
 * expected data. ReadPackets then reduces each packet to the few header fields a test compares.
 */
#include "ts_test_support.h"

#include <cstring>
#include <stdexcept>

namespace tstest {

std::unique_ptr<BS::track_t> MakeTrack(int trackType, LONG codecId, LONG pid, bool pcrCarrier) {
  auto* data = new MPEG2TSSpecificData;
  data->pid = pid;
  data->pcr_carrier = pcrCarrier;
  BS::TrackFormat format;
  format.kind = trackType;
  format.codec_id = codecId;
  return std::make_unique<BS::track_t>(trackType, format, nullptr, 0, data);
}

MPEG2TSSpecificData& TsData(BS::track_t& track) { return *static_cast<MPEG2TSSpecificData*>(track.track_data.get()); }

UnitPtr MakeUnit(LONG size, LONGLONG dts, LONGLONG pts) {
  UnitPtr unit(BS::NewMediaPacket(size, dts, pts, BS::kNoTime));
  for (LONG i = 0; i < size; ++i) unit->data[i] = static_cast<BYTE>(i);
  return unit;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits.push_back(c);
  }
  // Spaces are dropped before pairing, so "4 7 40" gives the two bytes 47 and 40; an odd digit
  // left over throws.
  if (digits.size() % 2) throw std::invalid_argument("odd hex digits");
  for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

Bytes Repeat(BYTE value, size_t count) { return Bytes(count, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Slice(const BYTE* data, size_t offset, size_t count) { return Bytes(data + offset, data + offset + count); }

std::vector<TsPacket> ReadPackets(const Bytes& stream) {
  std::vector<TsPacket> packets;
  // A tail shorter than 188 bytes yields no packet.
  for (size_t offset = 0; offset + 188 <= stream.size(); offset += 188) {
    const unsigned char* p = stream.data() + offset;
    TsPacket packet;
    packet.pid = (p[1] & 0x1F) << 8 | p[2];
    packet.unitStart = (p[1] & 0x40) != 0;
    const bool field = (p[3] & 0x20) != 0;
    // An adaptation field of length 0 has no flags byte, so p[5] would already be payload.
    if (field && p[4] > 0) {
      packet.randomAccess = (p[5] & 0x40) != 0;
      if (p[5] & 0x10) {
        // The base has 33 bits, so the top byte is widened before the shift. With p[8] = 0x2A,
        // p[9] = 0x30 and the rest 0, it is 21504 + 96 = 21600, and 21600 * 300 / 27000000 gives
        // 0.24 s.
        const long long base = static_cast<long long>(p[6]) << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7;
        packet.pcr = static_cast<double>(base * 300 + ((p[10] & 1) << 8 | p[11])) / 27000000.0;
      }
    }
    packets.push_back(packet);
  }
  return packets;
}

}  // namespace tstest
