/*
 * Rebuilds each media PID's payload from the packets and compares it with the bytes announced for
 * it. ExpectUnit must name a PID before its packets reach CheckPackets, because payload on an
 * unannounced PID counts as a table and is not collected. CheckAllUnitsOut belongs at the end,
 * when the last packet has been checked.
 */
#include "fuzz/ts_stream_check.h"

#include <cstdlib>

#include "core/plugins/tspush/mux/ts_packet.h"

namespace fuzz {

namespace {

constexpr int kPesFixedHeaderSize = 9;  // start code to PES_header_data_length

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void TsStreamCheck::ExpectUnit(LONG pid, const BYTE* data, LONG size) {
  expected_[pid].insert(expected_[pid].end(), data, data + size);
}

void TsStreamCheck::CheckPackets(const BYTE* packets, std::size_t size) {
  Require(size % kTsPacketSize == 0);
  for (std::size_t at = 0; at < size; at += kTsPacketSize) CheckPacket(packets + at);
}

void TsStreamCheck::CheckPacket(const BYTE* packet) {
  Require(packet[0] == kTsSyncByte);
  const LONG pid = ((packet[1] & 0x1F) << 8) | packet[2];
  const bool unitStart = (packet[1] & 0x40) != 0;
  const int control = (packet[3] >> 4) & 3;
  const int counter = packet[3] & 0xF;
  Require(control != 0);
  // Leaves before the counter check, since a packet without payload does not advance the counter.
  if (pid == kNullPid || !(control & 1)) return;
  const auto last = continuity_.find(pid);
  Require(last == continuity_.end() || counter == ((last->second + 1) & 0xF));
  continuity_[pid] = counter;

  // An adaptation field takes its length byte plus that many bytes: a length of 7 puts the payload
  // at 4 + 1 + 7 = 12.
  int position = kTsHeaderSize + (control & 2 ? 1 + packet[kTsHeaderSize] : 0);
  Require(position <= kTsPacketSize);
  if (!expected_.count(pid)) return;  // a table
  if (unitStart) {
    Require(position + kPesFixedHeaderSize <= kTsPacketSize);
    Require(packet[position] == 0 && packet[position + 1] == 0 && packet[position + 2] == 1);
    position += kPesFixedHeaderSize + packet[position + kPesFixedHeaderSize - 1];
    Require(position <= kTsPacketSize);
  }
  received_[pid].insert(received_[pid].end(), packet + position, packet + kTsPacketSize);
}

void TsStreamCheck::CheckAllUnitsOut() const {
  for (const auto& [pid, bytes] : expected_) {
    const auto received = received_.find(pid);
    // A PID given only empty units may have no received entry.
    Require(received != received_.end() ? received->second == bytes : bytes.empty());
  }
}

}  // namespace fuzz
