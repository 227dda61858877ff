// CPesAssembler: joins the transport payloads of each track into one packet
// before it is queued, so a PES packet costs one queued packet rather than one
// per 184-byte payload. A payload joins the packet held for its track by the
// output queue's own rule (an appendable, untimed payload without a
// discontinuity behind a timed packet), so downstream gets what the queue
// would have merged. A held packet goes out when its PES length is reached,
// when the track's next packet cannot join it, or at Flush. Without joining
// (pushed or growing sources, where waiting for the next PES would delay
// live data) every payload goes out at once.
//
// Threads: the demux thread alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/plugins/splitters/framework/packet.h"

class CPesAssembler {
 public:
  using Deliver = std::function<HRESULT(std::unique_ptr<Packet>)>;

  // Packet buffers come from `pool`; packets go out through `deliver`.
  CPesAssembler(CPacketBufferPool* pool, Deliver deliver);

  void SetJoining(bool joining) { joining_ = joining; }
  // Joins the payload `bytes` to the packet held for its track or starts one.
  // `header` holds what the payload carries besides its bytes (track, flags,
  // times; its data is not read); `pesBytes` is the PES payload length its PES
  // header announces (0: unbounded, or no header). The failure of a delivery
  // it caused.
  HRESULT Add(const Packet& header, std::span<const BYTE> bytes, std::int64_t pesBytes = 0);
  // Delivers every held packet (the end of the data); the first failure.
  HRESULT Flush();
  // Drops every held packet (a seek).
  void Clear();

 private:
  struct Held {
    DWORD track = 0;
    std::unique_ptr<Packet> packet;
    std::int64_t left = 0;     // PES payload bytes still to come (0: unbounded)
    std::size_t lastSize = 0;  // the size of the track's last packet, for the next buffer
  };

  Held& Slot(DWORD track);
  HRESULT Release(Held* held);

  CPacketBufferPool* const pool_;
  const Deliver deliver_;
  bool joining_ = true;
  std::vector<Held> held_;  // one per track seen (a handful)
  std::size_t last_ = 0;    // the slot used last
};
