/*
 * Moves units one at a time from the front track's queue to UDP. SelectNextTrack answers that
 * track while its queue holds a unit, PacketizeTrack moves the head into current_, GetOutputPacket
 * lends it out, WritePacket sends it, and ReleaseOutputPacket frees it and empties the slot. A
 * failed send sets outputFailed_, which stops all sending until OpenWriter clears it.
 */
#include "core/plugins/tspush/sink/net_es_sink.h"

#include "common/debuglog.h"
#include "core/plugins/tspush/parsers/parser_choice.h"
#include "core/plugins/tspush/sink/es_pacing.h"
#include "writer/parsers/base_parser.h"

CNetESSink::~CNetESSink() {
  Cleanup();
  BS::FreeMediaPacket(current_);
  CloseWriter();
}

void CNetESSink::SetOutputFailureHandler(OutputFailureHandler handler) {
  COwnedLockGuard guard(sink_lock_);
  failureHandler_ = std::move(handler);
}

bool CNetESSink::Close() {
  BS::CBaseSink::Close();
  CloseWriter();
  return true;
}

BS::CBaseParser* CNetESSink::CreateParser(BS::track_t* track) { return CreateElementaryStreamParser(track->format); }

bool CNetESSink::OpenWriter(void* params) {
  const auto& open = *static_cast<const NetSinkOpenParams*>(params);
  // Copied, so the name does not depend on the caller's text after the open; null becomes an empty
  // string.
  destination_ = open.destination ? open.destination : "";
  port_ = open.port;
  largestDatagram_ = open.datagram_size;
  outputFailed_ = false;
  const bool opened = udp_.Init(open.interface_address, destination_.c_str(), port_);
  orvaDbgLogA(TRACE, 1, "Open Network %s:%d, Result = %d", destination_.c_str(), port_, opened ? 1 : 0);
  if (!opened) SetOpenFailure(udp_.Failure());
  return opened;
}

void CNetESSink::CloseWriter() { udp_.Close(); }

bool CNetESSink::IsOutputReady() {
  COwnedLockGuard guard(sink_lock_);
  return !outputFailed_ && udp_.IsOpen();
}

bool CNetESSink::IsValidTrack(int track) {
  return BS::CBaseSink::IsValidTrack(track) && tracks_[track]->track_type == BS::kTrackVideo;
}

BS::track_t* CNetESSink::SelectNextTrack(bool) {
  COwnedLockGuard guard(sink_lock_);
  for (auto& track : tracks_) {
    if (track->track_type == BS::kTrackAudio) ClearPacketQueue(track->queue);
  }
  if (tracks_.empty() || tracks_.front()->queue.empty()) return nullptr;
  return tracks_.front().get();
}

bool CNetESSink::PacketizeTrack(BS::track_t* track) {
  COwnedLockGuard guard(sink_lock_);
  if (track->queue.empty()) return false;
  // current_ owns a single unit, so one still held from an earlier pass is freed before the
  // pointer is overwritten.
  BS::FreeMediaPacket(current_);
  current_ = track->queue.front();
  track->queue.pop_front();
  return true;
}

bool CNetESSink::GetOutputPacket(BS::MediaPacket** packet) {
  COwnedLockGuard guard(sink_lock_);
  *packet = current_;
  return current_ != nullptr;
}

void CNetESSink::WritePacket(BS::MediaPacket* packet) {
  COwnedLockGuard guard(sink_lock_);
  if (outputFailed_ || udp_.Send(packet->data, packet->size, largestDatagram_)) return;
  // Set before the handler runs: later units return at the check above, so the handler is called
  // at most once per open.
  outputFailed_ = true;
  orvaDbgLog(ERROR, 0, L"CNetESSink: Error: a unit cannot be sent; the output stops");
  if (failureHandler_) failureHandler_(E_FAIL);
}

void CNetESSink::ReleaseOutputPacket(BS::MediaPacket* packet) {
  COwnedLockGuard guard(sink_lock_);
  BS::FreeMediaPacket(packet);
  // Without this, GetOutputPacket would hand out the freed unit again.
  if (packet == current_) current_ = nullptr;
}

LONG CNetESSink::GetPacketDelay(LONG duration) {
  COwnedLockGuard guard(sink_lock_);
  // PacketizeTrack has already popped the current unit, so only waiting ones count: with 8
  // waiting, a 40 ms duration gives a 20 ms pause.
  const int queued = tracks_.empty() ? 0 : static_cast<int>(tracks_.front()->queue.size());
  return ElementaryStreamPause(duration, queued);
}
