// The program tables of the transport stream writer, one section each: PAT,
// PMT and, at a constant mux rate, the DVB SDT. Each section is a new
// MediaPacket holding the pointer field and the section (its size counts
// both), stamped with the mux clock, ready to be queued on its table track and
// written with CTsPacketizer::PacketizeTrackData. Null when the memory cannot
// be had. The caller frees the packet.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "winbase/types.h"
#include "writer/base_sink.h"
#include "writer/media_packet.h"

// The ids the tables announce.
struct TsProgramIds {
  LONG transport_stream_id = 1;
  LONG program_number = 1;
  LONG pmt_pid = 768;
  LONG video_pid = 769;
};

// The PMT stream_type of a track's codec id; 0xFF for a codec without one.
BYTE StreamTypeForCodec(LONG codecId);

// PAT with the one program; no network PID entry.
BS::MediaPacket* BuildPatSection(const TsProgramIds& ids, double muxClockSeconds);

// PMT listing every track that has MPEG2TSSpecificData, in list order. The
// PCR_PID is the PID of the first listed track that carries the PCR (so a
// program without video points at its audio PID), else the video PID.
BS::MediaPacket* BuildPmtSection(const TsProgramIds& ids, const std::deque<std::unique_ptr<BS::track_t>>& tracks,
                                 double muxClockSeconds);

// SDT with one running digital television service named by the program
// number. Each name is cut to 64 bytes; an empty one becomes "Undefined".
BS::MediaPacket* BuildSdtSection(const TsProgramIds& ids, const std::string& providerName,
                                 const std::string& serviceName, double muxClockSeconds);
