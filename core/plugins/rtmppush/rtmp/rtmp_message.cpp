/*
 * Copies a finished byte vector into a newly allocated packet, so the vector may be dropped
 * afterwards.
 */
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"

#include <cstring>

MediaPacketPtr PacketFromBytes(const std::vector<BYTE>& bytes, LONGLONG dts, LONGLONG pts) {
  MediaPacketPtr packet(BS::NewMediaPacket(static_cast<LONG>(bytes.size()), dts, pts, dts));
  if (packet && !bytes.empty()) std::memcpy(packet->data, bytes.data(), bytes.size());
  return packet;
}
