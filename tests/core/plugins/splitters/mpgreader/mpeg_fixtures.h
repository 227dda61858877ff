// Small MPEG byte fixtures written field by field: PES packets, transport
// packets with PAT and PMT sections, pack headers; and the MPEG splitter file
// over bytes in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/plugins/splitters/mpgreader/mpeg_splitter_file.h"
#include "memory_async_reader.h"
#include "winbase/hresult.h"

namespace mpegtest {

using Bytes = std::vector<BYTE>;

inline void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

// A 5-byte PTS field with the given prefix nibble, from 100 ns units.
inline Bytes PtsField(REFERENCE_TIME time, BYTE prefix = 0x2) {
  const auto t = static_cast<std::uint64_t>(time * 9 / 1000);
  return {static_cast<BYTE>(prefix << 4 | ((t >> 29) & 0x0E) | 1), static_cast<BYTE>(t >> 22),
          static_cast<BYTE>(((t >> 14) & 0xFE) | 1), static_cast<BYTE>(t >> 7), static_cast<BYTE>((t << 1) | 1)};
}

// An MPEG-2 PES packet; a negative time writes none; `bounded` false writes length 0.
inline Bytes Pes(BYTE streamId, REFERENCE_TIME time, const Bytes& payload, bool bounded = true, BYTE scrambling = 0) {
  Bytes header = {static_cast<BYTE>(0x80 | scrambling << 4), static_cast<BYTE>(time >= 0 ? 0x80 : 0),
                  static_cast<BYTE>(time >= 0 ? 5 : 0)};
  if (time >= 0) Append(&header, PtsField(time));
  const std::size_t length = bounded ? header.size() + payload.size() : 0;
  Bytes out = {0, 0, 1, streamId, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length)};
  Append(&out, header);
  Append(&out, payload);
  return out;
}

// An MPEG-2 pack header with this mux rate in bytes per second.
inline Bytes PackHeader(std::uint32_t byteRate) {
  const std::uint32_t rate = byteRate / 50;  // units of 50 bytes per second
  return {0,
          0,
          1,
          0xBA,
          0x44,
          0x00,
          0x04,
          0x00,
          0x04,
          0x01,
          static_cast<BYTE>(rate >> 14),
          static_cast<BYTE>(rate >> 6),
          static_cast<BYTE>((rate << 2) | 3),
          0xF8};
}

// One 188-byte transport packet, the payload padded with an adaptation field.
inline Bytes TsPacket(WORD pid, bool start, BYTE counter, Bytes payload) {
  if (payload.size() > 184) payload.resize(184);
  Bytes out = {0x47, static_cast<BYTE>((start ? 0x40 : 0) | (pid >> 8)), static_cast<BYTE>(pid), 0};
  const std::size_t stuffing = 184 - payload.size();
  out[3] = static_cast<BYTE>((stuffing ? 0x30 : 0x10) | (counter & 0x0F));
  if (stuffing) {
    out.push_back(static_cast<BYTE>(stuffing - 1));
    if (stuffing > 1) out.push_back(0);
    for (std::size_t i = 2; i < stuffing; ++i) out.push_back(0xFF);
  }
  Append(&out, payload);
  return out;
}

// A PSI section (pointer field included) of this table with its body; the CRC is not checked.
inline Bytes Section(BYTE table, const Bytes& body) {
  const std::size_t length = 5 + body.size() + 4;
  Bytes out = {0, table, static_cast<BYTE>(0xB0 | (length >> 8)), static_cast<BYTE>(length), 0, 1, 0xC1, 0, 0};
  Append(&out, body);
  Append(&out, {0, 0, 0, 0});
  return out;
}

// A PAT of (program number, PMT PID) pairs.
inline Bytes Pat(const std::vector<std::pair<WORD, WORD>>& programs) {
  Bytes body;
  for (auto [number, pid] : programs) {
    Append(&body, {static_cast<BYTE>(number >> 8), static_cast<BYTE>(number), static_cast<BYTE>(0xE0 | (pid >> 8)),
                   static_cast<BYTE>(pid)});
  }
  return Section(0, body);
}

// A PMT listing these elementary PIDs (stream type 0x0F).
inline Bytes Pmt(WORD program, const std::vector<WORD>& pids) {
  Bytes body = {0xE1, 0x00, 0xF0, 0x00};
  for (WORD pid : pids) Append(&body, {0x0F, static_cast<BYTE>(0xE0 | (pid >> 8)), static_cast<BYTE>(pid), 0xF0, 0});
  Bytes out = Section(2, body);
  out[4] = static_cast<BYTE>(program >> 8);
  out[5] = static_cast<BYTE>(program);
  return out;
}

// An MPEG-1 layer II frame header at 48 kHz, 128 kbit/s, stereo, with its frame filled.
inline Bytes Mp2Frame() {
  Bytes frame(384, 0x55);
  frame[0] = 0xFF;
  frame[1] = 0xFD;
  frame[2] = 0x84;
  frame[3] = 0x00;
  return frame;
}

// An AC-3 frame at 48 kHz, 192 kbit/s (768 bytes), stereo.
inline Bytes Ac3Frame() {
  Bytes frame(768, 0);
  frame[0] = 0x0B;
  frame[1] = 0x77;
  frame[4] = 0x14;  // fscod 0, frmsizecod 20
  frame[5] = 0x40;  // bsid 8, bsmod 0
  frame[6] = 0x40;  // acmod 2
  return frame;
}

// An ADTS frame (AAC LC, 48 kHz, stereo, no CRC) around `payload`.
inline Bytes AdtsFrame(const Bytes& payload) {
  const std::size_t length = payload.size() + 7;
  Bytes out = {0xFF,
               0xF1,
               static_cast<BYTE>(0x40 | (3 << 2)),
               static_cast<BYTE>(0x80 | ((length >> 11) & 3)),
               static_cast<BYTE>(length >> 3),
               static_cast<BYTE>(((length & 7) << 5) | 0x1F),
               0xFC};
  Append(&out, payload);
  return out;
}

struct OpenedFile {
  CComPtr<MemoryAsyncReader> reader;
  std::unique_ptr<CMpegSplitterFile> file;
  HRESULT result = E_FAIL;
};

inline OpenedFile Open(Bytes bytes) {
  OpenedFile opened;
  opened.reader = new MemoryAsyncReader(std::move(bytes));
  opened.file = std::make_unique<CMpegSplitterFile>(opened.reader, &opened.result);
  return opened;
}

}  // namespace mpegtest
