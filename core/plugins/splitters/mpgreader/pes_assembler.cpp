#include "core/plugins/splitters/mpgreader/pes_assembler.h"

#include <algorithm>

CPesAssembler::CPesAssembler(CPacketBufferPool* pool, Deliver deliver) : pool_(pool), deliver_(std::move(deliver)) {}

CPesAssembler::Held& CPesAssembler::Slot(DWORD track) {
  // Payloads of one track come in runs: the slot used last is asked first.
  if (last_ < held_.size() && held_[last_].track == track) return held_[last_];
  for (last_ = 0; last_ < held_.size(); ++last_) {
    if (held_[last_].track == track) return held_[last_];
  }
  held_.push_back({track, nullptr, 0, 0});
  return held_.back();
}

HRESULT CPesAssembler::Release(Held* held) {
  held->left = 0;
  if (!held->packet) return S_OK;
  held->lastSize = held->packet->data.size();
  const HRESULT hr = deliver_(std::move(held->packet));
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CPesAssembler::Add(const Packet& header, std::span<const BYTE> bytes, std::int64_t pesBytes) {
  Held& held = Slot(header.track);
  const Packet* last = held.packet.get();
  // The output queue's join rule: a time, a break or nothing to add starts a packet of its own,
  // and nothing joins an untimed packet.
  const bool joins = last && last->start != kNoPacketTime && header.appendable && !header.discontinuity &&
                     header.start == kNoPacketTime && !bytes.empty();
  if (joins) {
    held.packet->Append(bytes.data(), bytes.size());
  } else {
    const HRESULT hr = Release(&held);
    if (FAILED(hr)) return hr;
    auto packet = std::make_unique<Packet>();
    packet->track = header.track;
    packet->discontinuity = header.discontinuity;
    packet->syncPoint = header.syncPoint;
    packet->appendable = header.appendable;
    packet->start = header.start;
    packet->stop = header.stop;
    // A timed packet grows to about the size of the track's last one.
    const bool timed = header.start != kNoPacketTime;
    const std::size_t expected =
        timed ? std::max({bytes.size(), static_cast<std::size_t>(pesBytes), held.lastSize}) : bytes.size();
    packet->data = pool_->TakeEmpty(expected);
    packet->Append(bytes.data(), bytes.size());
    held.packet = std::move(packet);
    held.left = pesBytes;
    if (!joining_) return Release(&held);
  }
  if (held.left > 0) {
    held.left -= static_cast<std::int64_t>(bytes.size());
    if (held.left <= 0) return Release(&held);
  }
  return S_OK;
}

HRESULT CPesAssembler::Flush() {
  HRESULT result = S_OK;
  for (Held& held : held_) {
    const HRESULT hr = Release(&held);
    if (SUCCEEDED(result)) result = hr;
  }
  return result;
}

void CPesAssembler::Clear() {
  for (Held& held : held_) {
    if (held.packet) pool_->Give(std::move(held.packet->data));
    held.packet.reset();
    held.left = 0;
  }
}
