// CNetTSSink: the queued sink that multiplexes the TS writer's video and
// audio tracks into one MPEG-2 transport stream (CTsPacketizer) and writes
// it over UDP, to one file or to numbered segment files cut at video sync
// points. Each pass of the multiplex thread picks the track whose head unit
// decodes first and writes its packets, each after what is due before it:
// the program tables at the table interval, PCR-only packets whenever the
// packetizer asks for one, and, at a constant mux rate, null packets while
// the packet clock is behind the mux clock. A full output buffer (a
// variable-rate file's also once it holds a second) goes out before anything else; network output sends each buffer
// when its first packet is due (the PCR clock) against the sink timer.
//
// Threads: the multiplex thread runs the sink slots (SelectNextTrack,
// PacketizeTrack, GetOutputPacket, WritePacket); the graph's control thread
// runs Open, AddTrack (CreateParser), Flush and Close; streaming threads
// PutData. Locks: the framework's interleave lock, then its sink lock, which
// guards the track list and queues, the table tracks and every value below;
// the UDP sender's own lock comes last. The failure handler is called under
// the sink lock. The packetizer, the tracks' transport stream data (with the
// unit being written) and the output's writes belong to the multiplex pass,
// which holds the interleave lock (Close takes it too; no pass writes while
// the sink is closed): a pass leaves the sink lock while it writes a run of
// packets and while it writes a buffer, so a streaming thread queueing its
// units does not wait for either.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "core/plugins/tspush/mux/ts_packetizer.h"
#include "core/plugins/tspush/mux/ts_tables.h"
#include "core/plugins/tspush/net/udp_sender.h"
#include "core/plugins/tspush/sink/decode_time_bridge.h"
#include "core/plugins/tspush/sink/net_sink_open_params.h"
#include "core/plugins/tspush/sink/ts_file_output.h"
#include "writer/base_sink.h"

class CNetTSSink : public BS::CBaseSink {
 public:
  CNetTSSink();
  ~CNetTSSink() override;

  void SetOutputFailureHandler(OutputFailureHandler handler);

  // BS::CBaseSink
  bool Close() override;
  // After a reset the H.264 parsers insert access unit delimiters again and
  // every track's next packet starts a unit.
  bool Flush(bool drain, bool reset) override;
  BS::CBaseParser* CreateParser(BS::track_t* track) override;
  bool OpenWriter(void* params) override;
  // Writes the output buffer's last packets, then closes the output.
  void CloseWriter() override;
  bool IsOutputReady() override;
  void WritePacket(BS::MediaPacket* packet) override;
  BS::track_t* SelectNextTrack(bool final) override;
  bool PacketizeTrack(BS::track_t* track) override;
  bool GetOutputPacket(BS::MediaPacket** packet) override;
  void ReleaseOutputPacket(BS::MediaPacket*) override {}
  // Network output: the sink timer's time for the buffer's time (when its
  // first packet is due), counted from the first buffer's; file output is
  // not paced.
  LONGLONG GetPacketTime(const BS::MediaPacket* packet) override;
  LONG GetPacketDelay(LONG) override { return INT32_MAX; }
  // Network output keeps its pace to the end of the stream.
  bool IsPacedWhileDraining() override { return params_.output_kind == kOutputNetwork; }
  bool IsLiveOutput() override { return params_.output_kind == kOutputNetwork; }

 private:
  enum TableIndex { kPat, kPmt, kSdt, kTableCount };

  // ts_sink_packetize.cpp: one pass's writing; each answers false when the
  // buffer filled up before it was done (it goes on in the next pass).
  void DriveMuxClock(const BS::track_t& track, const BS::MediaPacket& unit);
  void RepeatTables();
  bool WriteQueuedSections();
  // Writes the next packet of `unit` into a buffer with room; true when it
  // was the unit's last.
  bool WriteMediaPacket(BS::track_t* track, const BS::MediaPacket& unit);
  // Whether the checks before a packet must run again after a packet written
  // with the last PCR time at `lastPcrTime`.
  bool ChecksDueAfter(double lastPcrTime) const;
  bool WriteDuePcrPackets(const BS::track_t* next);
  bool KeepConstantRate();
  // Starts a new segment before `unit` when it is a video sync point that
  // ends a segment long enough; true when the segment switch is on.
  bool CutSegmentBefore(const BS::track_t& track, const BS::MediaPacket& unit);
  void BridgeDecodeTimes(const BS::track_t& track, BS::MediaPacket* unit);
  bool DropUnit(MPEG2TSSpecificData& data);
  void DropFlushedUnits();
  // The unit the track writes next: the one being written, else the head of
  // its queue; null when it has none.
  static const BS::MediaPacket* HeadUnit(const BS::track_t& track);
  BS::track_t* PcrTrack() const;

  void ReadTunables();
  void CreateTables();
  void ResetStream();
  bool OpenOutput();
  // A variable-rate file's buffer holds a second of the stream and goes out before it is full.
  bool FileBufferDue() const;
  bool WriteBuffer(const BYTE* data, size_t size);
  void OutputFailed(const wchar_t* what, int error);
  void WriteLastPackets();
  void FreeTables();

  NetSinkOpenParams params_;  // its texts are copied below, its pointers cleared
  std::string destination_;
  std::string interface_;
  TsProgramIds ids_;
  std::string providerName_;
  std::string serviceName_;
  LONG discontinuityMode_ = 0;
  LONG muxRateScopeMs_ = 0;

  CTsPacketizer packetizer_;
  std::array<std::unique_ptr<BS::track_t>, kTableCount> tables_;
  CUDPSender udp_;
  TsFileOutput file_;
  BS::MediaPacket outputPacket_{};
  bool open_ = false;

  double lastPsiTime_ = -1.0;
  LONGLONG paceOrigin_ = BS::kNoTime;  // sink timer ms at stream time 0, from the first buffer sent
  double segmentStart_ = -1.0;         // mux clock s of the open segment's first sync point; -1: none yet
  bool segmentSwitch_ = false;
  DecodeTimeBridge videoBridge_;
  DecodeTimeBridge audioBridge_;

  bool unitsFlushed_ = false;  // a Flush reset the stream: the units being written go
  bool outputFailed_ = false;
  OutputFailureHandler failureHandler_;
};
