/*
 * Turns transport stream packets into elementary stream payloads and hands them to the PES
 * assembler, which delivers finished packets through the filter. Each call first walks the packets
 * already in the file's cache without moving the file position; where the walk stops, one seek
 * moves past what was consumed. A packet the walk cannot take is left for the next call, which
 * finds it first and reads it through the file's own readers. Both routes feed the same assembler,
 * so a payload from one can extend a packet begun by the other.
 */
#include "core/plugins/splitters/mpgreader/transport_demuxer.h"

#include <algorithm>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"
#include "winbase/hresult.h"

namespace {

// The stride between packets comes from TsPacketSize; payload lengths in a run are counted from
// this constant, so extra bytes in a longer stride never reach a payload.
constexpr int kTransportBytes = CBaseSplitterFileEx::kTsPacketBytes;

}  // namespace

// The filter and file are kept as plain pointers, also inside the delivery callback, so both must
// outlive this object. The track table is sized so that kLastStreamPid is still a valid index.
CTransportDemuxer::CTransportDemuxer(CMpegSplitterFilter* filter, CMpegSplitterFile* file)
    : filter_(filter),
      file_(file),
      assembler_(&filter->PacketBuffers(),
                 [filter](std::unique_ptr<Packet> packet) { return filter->DeliverTrackPacket(std::move(packet)); }),
      tracks_(CMpegSplitterFile::kLastStreamPid + 1) {}

// Held packets go back to the pool undelivered. The remembered tracks stay, since TrackOf checks
// them against the current generations anyway.
void CTransportDemuxer::Reset(bool joining) {
  assembler_.Clear();
  assembler_.SetJoining(joining);
}

// The PID indexes the table directly, so callers test IsStreamPid first.
const CTransportDemuxer::Track& CTransportDemuxer::TrackOf(WORD pid) {
  Track& track = tracks_[pid];
  const std::uint64_t pinMap = filter_->PinMapGeneration();
  const std::uint64_t streams = file_->StreamsVersion();
  // Both generations were read before the lookups below, so a change made during them leaves an
  // old number here and the next packet looks again.
  if (track.pinMap != pinMap || track.streams != streams) {
    track.pinMap = pinMap;
    track.streams = streams;
    track.connected = filter_->HasConnectedPin(pid);
    const auto stream = file_->FindStream(pid);
    track.audio = stream && stream->group == CMpegSplitterFile::kAudio;
  }
  return track;
}

HRESULT CTransportDemuxer::ReadPackets(REFERENCE_TIME segmentStart) {
  const int size = file_->TsPacketSize();
  const std::int64_t start = file_->GetPosition();
  std::size_t at = 0;
  HRESULT hr = S_OK;
  if (size > 0) {
    // Whatever the cache holds from here, refilled when it holds less than a packet.
    const std::span<const BYTE> run = file_->Peek(size);
    // With 188-byte packets, if the third begins a payload unit, the loop stops at 376 and the
    // next call starts on that packet.
    for (; at + static_cast<std::size_t>(size) <= run.size(); at += static_cast<std::size_t>(size)) {
      if (!ReadInPlace(run.data() + at, &hr)) break;
      // The packet whose delivery failed counts as consumed, so it is not added a second time.
      if (FAILED(hr)) {
        at += static_cast<std::size_t>(size);
        break;
      }
    }
  }
  if (at == 0) return ReadOnePacket(segmentStart);
  file_->Seek(start + static_cast<std::int64_t>(at));
  return hr;
}

// True means the packet is dealt with, which includes skipping it when it has no payload, is
// scrambled or has no connected pin. The result is written only when a payload reaches the
// assembler.
bool CTransportDemuxer::ReadInPlace(const BYTE* packet, HRESULT* result) {
  if (packet[0] != CBaseSplitterFileEx::kTsSyncByte) return false;
  CBaseSplitterFileEx::TsHeader header;
  int headerBytes = 0;
  if (!CBaseSplitterFileEx::ParseTsHeader({packet, kTransportBytes}, &header, &headerBytes)) return false;
  if (!header.payload) return true;
  if (header.payloadstart) return false;
  if (!CMpegSplitterFile::IsStreamPid(header.pid) || header.scrambling != 0) return true;
  const Track& track = TrackOf(header.pid);
  if (!track.connected) return true;
  const int bytes = kTransportBytes - headerBytes;
  if (bytes <= 0) return false;
  Packet payload;
  payload.track = header.pid;
  payload.appendable = TRUE;
  bool discontinuous = false;
  bool appendable = true;
  if (track.audio && file_->CheckContinuity(header.pid, header.counter, &discontinuous, &appendable)) {
    payload.discontinuity = discontinuous;
    payload.appendable = appendable;
  }
  *result = assembler_.Add(payload, {packet + headerBytes, static_cast<std::size_t>(bytes)});
  return true;
}

HRESULT CTransportDemuxer::ReadOnePacket(REFERENCE_TIME segmentStart) {
  CBaseSplitterFileEx::TsHeader header;
  if (!file_->ReadTsHeader(&header)) return S_FALSE;
  if (header.payload) {
    if (header.payloadstart) file_->ReadProgramTables(header);
    if (CMpegSplitterFile::IsStreamPid(header.pid) && header.scrambling == 0) {
      DWORD track = header.pid;
      const std::int64_t payloadAt = file_->GetPosition();
      BYTE code = 0;
      CBaseSplitterFileEx::PesHeader pes;
      bool timed = false;
      std::int64_t pesBytes = 0;
      if (header.payloadstart && file_->FindStartCode(&code, 4) && file_->ReadPesHeader(&pes, code)) {
        if (pes.type == 2 && pes.scrambling) return E_FAIL;
        track = file_->RegisterStream(header.pid, code, file_->PayloadEnd(header) - file_->GetPosition());
        timed = pes.fpts;
        pesBytes = pes.len;
      } else {
        // The attempts above may have moved the position; going back delivers the whole payload as
        // a continuation with no time.
        file_->Seek(payloadAt);
      }
      if (filter_->HasConnectedPin(track)) {
        Packet payload;
        payload.track = track;
        payload.syncPoint = timed;
        payload.appendable = !timed;
        if (timed) {
          // With a PTS of 50000000, a base of 40000000 and a segment start of 0, the packet starts
          // at 10000000, one second in. Without a base it keeps no time but still starts a packet
          // of its own.
          if (const auto base = file_->ProgramTimeBase(header.pid, pes.pts)) {
            payload.start = segmentStart + pes.pts - *base;
            payload.stop = payload.start + 1;
            orvaDbgLog(TRACE, 7, "Packet: track %d  time %d  %I64d  %I64d  %I64d", static_cast<int>(track), 1,
                       payload.start, pes.pts, *base);
          }
        }
        bool discontinuous = false;
        bool appendable = payload.appendable;
        if (file_->CheckContinuity(track, header.counter, &discontinuous, &appendable)) {
          payload.discontinuity = discontinuous;
          payload.appendable = appendable;
        }
        const std::int64_t bytes = std::min(file_->PayloadEnd(header) - file_->GetPosition(), file_->GetRemaining());
        if (bytes <= 0) return S_FALSE;
        const std::span<const BYTE> held = file_->Peek(bytes);
        if (static_cast<std::int64_t>(held.size()) < bytes) return S_FALSE;
        const HRESULT hr = assembler_.Add(payload, held.first(static_cast<std::size_t>(bytes)), pesBytes);
        if (FAILED(hr)) return hr;
      }
    }
  }
  // The next packet's position comes from the header, so it holds however far the readers above
  // went, and for skipped packets too.
  file_->Seek(header.next);
  return S_OK;
}
