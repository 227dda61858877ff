/*
 * Allocates, hands over and frees the packets that carry payloads from the pins to the sinks. Each
 * packet owns its payload, so it must end in FreeMediaPacket, directly or through a queue or smart
 * pointer.
 */
#include "writer/media_packet.h"

#include <new>
#include <utility>

namespace BS {

// Size 0 gives a valid packet with an empty payload. The zeroed frame_type equals kFrameSync, so
// callers must set it for other frames.
MediaPacket* NewMediaPacket(LONG size, LONGLONG dts, LONGLONG pts, LONGLONG position_time) {
  if (size < 0) return nullptr;
  MediaPacket* packet = new (std::nothrow) MediaPacket{};
  if (!packet) return nullptr;
  packet->data = new (std::nothrow) BYTE[size];
  if (!packet->data) {
    delete packet;
    return nullptr;
  }
  packet->size = size;
  packet->capacity = size;
  packet->dts = dts;
  packet->pts = pts;
  packet->position_time = position_time;
  return packet;
}

MediaPacket* TakeMediaPayload(MediaPacket* from, LONGLONG dts, LONGLONG pts, LONGLONG position_time) {
  MediaPacket* packet = new (std::nothrow) MediaPacket{};
  if (!packet) return nullptr;
  packet->data = std::exchange(from->data, nullptr);
  packet->size = std::exchange(from->size, 0);
  packet->capacity = std::exchange(from->capacity, 0);
  packet->dts = dts;
  packet->pts = pts;
  packet->position_time = position_time;
  return packet;
}

bool FreeMediaPacket(MediaPacket* packet) {
  if (packet) {
    delete[] packet->data;
    delete packet;
  }
  return true;
}

void ClearPacketQueue(std::deque<MediaPacket*>& queue) {
  for (MediaPacket* packet : queue) FreeMediaPacket(packet);
  queue.clear();
}

LONGLONG ReferenceTimeToMs(REFERENCE_TIME time) {
  // Quotient and remainder rather than (t +- 5000) / 10000, which would
  // overflow at the ends of the range.
  LONGLONG ms = time / 10000;
  const LONGLONG rest = time % 10000;
  // The remainder has the sign of the time: -14,999 gives -1 and -4,999 and stays -1.
  if (rest >= 5000) ++ms;
  if (rest <= -5000) --ms;
  return ms;
}

}  // namespace BS
