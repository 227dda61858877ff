// A queued sink for tests: it interleaves its tracks by decode time and, in
// place of a container, records every unit it writes.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "writer/base_sink.h"

namespace BS {

struct WrittenUnit {
  int track;
  LONGLONG dts;
  LONG size;
  LONG frame_type;
};

// The times of a packet as the renderer handed it over.
struct ReceivedTimes {
  int track;
  LONGLONG dts;
  LONGLONG pts;
  BYTE dts_given;
};

class RecordingSink : public CBaseSink {
 public:
  ~RecordingSink() override;

  // Notes the packet's times, then queues it as CBaseSink does.
  bool PutData(MediaPacket* packet, int track, bool takeOwnership) override;

  // Parsers: MPEG-2 video for codec 6, PCM for codec 25, pass-through for
  // anything else but `refused_codec`, which gets none.
  CBaseParser* CreateParser(track_t* track) override;
  bool OpenWriter(void*) override { return open_result; }
  void CloseWriter() override {}
  bool IsOutputReady() override { return output_ready; }
  void WritePacket(MediaPacket* packet) override;
  // The track with the earliest oldest unit; unless `final`, only once every
  // track that has not ended has a unit queued.
  track_t* SelectNextTrack(bool final) override;
  bool PacketizeTrack(track_t* track) override;
  bool GetOutputPacket(MediaPacket** packet) override;
  void ReleaseOutputPacket(MediaPacket* packet) override { FreeMediaPacket(packet); }
  // Paced by decode time only when `paced`.
  LONGLONG GetPacketTime(const MediaPacket* packet) override;
  bool IsPacedWhileDraining() override { return paced_while_draining; }

  std::vector<ReceivedTimes> Received();
  std::vector<WrittenUnit> Written();
  size_t WrittenCount();
  // Waits (bounded) until at least `count` units were written.
  bool WaitForWritten(size_t count, int timeoutMs = 10000);

  // Test access to the protected machinery.
  using CBaseSink::HasTimeDisorder;
  using CBaseSink::sink_lock_;
  using CBaseSink::timer_;
  using CBaseSink::tracks_;
  using CBaseSink::WaitForTime;

  std::atomic<bool> open_result{true};
  std::atomic<bool> output_ready{true};
  std::atomic<bool> paced{false};
  std::atomic<bool> paced_while_draining{false};
  // Widens the gap between choosing a track and packetizing it.
  std::atomic<int> packetize_delay_ms{0};
  LONG refused_codec = -1;

 private:
  MediaPacket* output_ = nullptr;  // under the interleave lock
  int output_track_ = -1;
  std::mutex written_lock_;
  std::vector<WrittenUnit> written_;
  std::vector<ReceivedTimes> received_;  // under written_lock_
};

}  // namespace BS
