// Small helpers for the transport stream multiplexer's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "writer/base_sink.h"
#include "writer/media_packet.h"

namespace tstest {

// The elementary streams' PIDs the tests give their tracks.
inline constexpr LONG kVideoPid = 769;  // 0x301
inline constexpr LONG kAudioPid = 770;  // 0x302

using Bytes = std::vector<BYTE>;

// A track with transport stream data (`trackType` 2 video, 1 audio, 0 table).
std::unique_ptr<BS::track_t> MakeTrack(int trackType, LONG codecId, LONG pid, bool pcrCarrier);
MPEG2TSSpecificData& TsData(BS::track_t& track);

using UnitPtr = BS::MediaPacketPtr;

// A unit of `size` bytes 0, 1, 2, ... (mod 256) with the given times (ms).
UnitPtr MakeUnit(LONG size, LONGLONG dts, LONGLONG pts);

Bytes FromHex(const std::string& hex);  // spaces are ignored
Bytes Repeat(BYTE value, size_t count);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Slice(const BYTE* data, size_t offset, size_t count);

// What a reader sees of each 188-byte packet of a stream.
struct TsPacket {
  int pid = -1;
  bool unitStart = false;
  bool randomAccess = false;
  double pcr = -1;  // s; -1 without one
};
std::vector<TsPacket> ReadPackets(const Bytes& stream);

}  // namespace tstest
