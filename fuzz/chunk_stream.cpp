// The chunk-stream parser on what a server sends, in pieces of any size:
// the handshake parts (or none), then chunked messages. A set-chunk-size
// message changes the incoming chunk size, as the client does. Every message
// must be as long as its header says.
#include "core/plugins/rtmppush/rtmp/chunk_stream.h"

#include <cstdlib>

#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "core/plugins/rtmppush/rtmp/server_command.h"
#include "fuzz/fuzz_support.h"

namespace {

// False once the parser stopped on an error.
bool ReadMessages(AMF3& chunks, bool handshake) {
  RtmpMessage message;
  ChunkResult result;
  while ((result = chunks.GetMessage(handshake && chunks.HandshakeStage() < 3 ? kPhaseHandshake : kPhaseMessages,
                                     &message, 0)) == ChunkResult::kMessage) {
    if (message.handshakePart < 0 && message.payload.size() != message.header.length) std::abort();
    if (message.header.type == kRtmpSetChunkSize && message.handshakePart < 0) {
      if (const auto chunkSize = ControlValue(message.payload)) chunks.SetIncomingChunkSize(*chunkSize);
    }
  }
  return result != ChunkResult::kError;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool handshake = input.ConsumeBool();
  AMF3 chunks;
  while (input.remaining_bytes() > 0) {
    const auto piece = input.ConsumeBytes<BYTE>(input.ConsumeIntegralInRange<size_t>(1, 1024));
    chunks.PutData(piece.data(), piece.size());
    if (!ReadMessages(chunks, handshake)) break;
  }
  return 0;
}
