#include "core/plugins/rtmppush/rtmp/handshake.h"

namespace {

constexpr std::size_t kHandshakeHeaderSize = 8;  // time and zero words

}  // namespace

std::vector<BYTE> BuildC0C1() {
  std::vector<BYTE> bytes(1 + kHandshakePartSize, 0);
  bytes[0] = kRtmpVersion;
  // Any content serves as filler; a fixed pattern keeps runs reproducible.
  for (std::size_t i = kHandshakeHeaderSize; i < kHandshakePartSize; ++i) {
    bytes[1 + i] = static_cast<BYTE>((i * 7 + 3) & 0xFF);
  }
  return bytes;
}
