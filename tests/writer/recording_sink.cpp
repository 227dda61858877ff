/*
 * Stands in for a container writer at the end of the sink's path. PutData notes the times and
 * queues the packet, SelectNextTrack picks a track, PacketizeTrack moves its front unit to
 * output_, and WritePacket records that unit. WritePacket takes the track number from
 * output_track_, so it must follow the PacketizeTrack call for the same unit. The lists behind
 * written_lock_ are returned as copies, so a test can read them while the sink runs.
 */
#include "recording_sink.h"

#include <chrono>
#include <thread>
#include <utility>

#include "writer/parsers/parser_mpeg2video.h"
#include "writer/parsers/parser_pass.h"
#include "writer/parsers/parser_pcm.h"

namespace BS {

namespace {
constexpr LONG kParserBufferSize = 1 << 20;
}  // namespace

// Cleanup and Close run here because virtual calls made from the base destructor would no longer
// reach this class.
RecordingSink::~RecordingSink() {
  Cleanup();
  Close();
  FreeMediaPacket(output_);
}

CBaseParser* RecordingSink::CreateParser(track_t* track) {
  const LONG codec = track->format.codec_id;
  if (codec == refused_codec) return nullptr;
  if (codec == kCodecMpeg2Video) {
    auto* parser = new CParserMPEG2Video(0, 0, track->format.video.width, track->format.video.height);
    parser->Initialize(kParserBufferSize, 0);
    return parser;
  }
  if (codec == kCodecPcm) {
    auto* parser = new CParserPCM();
    parser->SetTrackFormat(&track->format);
    parser->Initialize(kParserBufferSize);
    return parser;
  }
  auto* parser = new CParserPass();
  parser->Initialize(kParserBufferSize);
  return parser;
}

bool RecordingSink::PutData(MediaPacket* packet, int track, bool takeOwnership) {
  // The times are noted before the base call, after which the packet may no longer be readable
  // here. A packet the base refuses is still listed.
  if (packet) {
    std::lock_guard<std::mutex> lock(written_lock_);
    received_.push_back({track, packet->dts, packet->pts, packet->dts_given});
  }
  return CBaseSink::PutData(packet, track, takeOwnership);
}

void RecordingSink::WritePacket(MediaPacket* packet) {
  std::lock_guard<std::mutex> lock(written_lock_);
  written_.push_back({output_track_, packet->dts, packet->size, packet->frame_type});
}

track_t* RecordingSink::SelectNextTrack(bool final) {
  COwnedLockGuard guard(sink_lock_);
  track_t* next = nullptr;
  for (const auto& track : tracks_) {
    if (track->queue.empty()) {
      // With video queued at 0 and 40 and no audio yet, nothing is chosen, since an audio unit at
      // 21 could still arrive.
      if (!final && !track->end_of_stream) return nullptr;
      continue;
    }
    // On equal times the track that comes first in tracks_ wins.
    if (!next || track->queue.front()->dts < next->queue.front()->dts) next = track.get();
  }
  return next;
}

bool RecordingSink::PacketizeTrack(track_t* track) {
  if (packetize_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(packetize_delay_ms));
  COwnedLockGuard guard(sink_lock_);
  // The queue can change between the choice and this lock, so it is checked again.
  if (track->queue.empty()) return false;
  FreeMediaPacket(output_);
  output_ = track->queue.front();
  track->queue.pop_front();
  output_track_ = track->index;
  return true;
}

bool RecordingSink::GetOutputPacket(MediaPacket** packet) {
  *packet = std::exchange(output_, nullptr);
  return *packet != nullptr;
}

LONGLONG RecordingSink::GetPacketTime(const MediaPacket* packet) {
  return paced ? CBaseSink::GetPacketTime(packet) : kNoTime;
}

std::vector<ReceivedTimes> RecordingSink::Received() {
  std::lock_guard<std::mutex> lock(written_lock_);
  return received_;
}

std::vector<WrittenUnit> RecordingSink::Written() {
  std::lock_guard<std::mutex> lock(written_lock_);
  return written_;
}

size_t RecordingSink::WrittenCount() {
  std::lock_guard<std::mutex> lock(written_lock_);
  return written_.size();
}

bool RecordingSink::WaitForWritten(size_t count, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (WrittenCount() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Catches units written during the last sleep.
  return WrittenCount() >= count;
}

}  // namespace BS
