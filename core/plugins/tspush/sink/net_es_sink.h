// CNetESSink: the queued sink that sends the video elementary stream alone
// over UDP, one access unit after the other, each paced by its decode time
// against the sink timer. A unit larger than the largest datagram leaves as
// several datagrams; a datagram never holds parts of two units. Audio tracks
// take no data: their samples are dropped as they reach the sink, and the
// video goes on.
//
// Threads: the multiplex thread runs SelectNextTrack, PacketizeTrack,
// GetOutputPacket, WritePacket and ReleaseOutputPacket; the graph's control
// thread Open, AddTrack, Flush and Close; streaming threads PutData. Locks:
// the framework's interleave lock, then its sink lock (queues, the current
// unit, the failure state); the UDP sender's lock comes last. The failure
// handler is called under the sink lock.
#pragma once

#include <string>

#include "core/plugins/tspush/net/udp_sender.h"
#include "core/plugins/tspush/sink/net_sink_open_params.h"
#include "writer/base_sink.h"

class CNetESSink : public BS::CBaseSink {
 public:
  CNetESSink() = default;
  ~CNetESSink() override;

  void SetOutputFailureHandler(OutputFailureHandler handler);

  // BS::CBaseSink
  bool Close() override;
  BS::CBaseParser* CreateParser(BS::track_t* track) override;
  bool OpenWriter(void* params) override;
  void CloseWriter() override;
  bool IsOutputReady() override;
  // Only video tracks take data.
  bool IsValidTrack(int track) override;
  void WritePacket(BS::MediaPacket* packet) override;
  BS::track_t* SelectNextTrack(bool final) override;
  bool PacketizeTrack(BS::track_t* track) override;
  bool GetOutputPacket(BS::MediaPacket** packet) override;
  void ReleaseOutputPacket(BS::MediaPacket* packet) override;
  LONG GetPacketDelay(LONG duration) override;
  bool IsPacedWhileDraining() override { return true; }

 private:
  std::string destination_;
  LONG port_ = 0;
  LONG largestDatagram_ = 1316;
  CUDPSender udp_;
  BS::MediaPacket* current_ = nullptr;  // taken from the queue, owned until released
  bool outputFailed_ = false;
  OutputFailureHandler failureHandler_;
};
