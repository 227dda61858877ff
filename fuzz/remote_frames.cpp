// The remote-control frame buffer, fed the way a connection feeds it: the
// stream arrives in segments of sizes chosen from the input's back, each
// taken as far as there is room, the complete frames handed out in between.
// Beyond the sanitizers: every frame handed out is 8 to 66560 bytes long,
// lies within the bytes received, starts where the previous one ended and
// carries the fields its bytes hold; once the bytes are malformed the
// connection would close, so the run ends there.
#include "engine/remote/remote_frames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t Little32(const std::vector<std::uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t streamSize = input.ConsumeIntegralInRange<size_t>(0, size);
  const std::vector<std::uint8_t> stream = input.ConsumeBytes<std::uint8_t>(streamSize);
  engine::RemoteFrameBuffer buffer;
  size_t received = 0;   // bytes the buffer took
  size_t framesEnd = 0;  // where the last frame handed out ended
  while (received < stream.size()) {
    const size_t segment = input.ConsumeIntegralInRange<size_t>(1, stream.size() - received);
    const size_t segmentEnd = received + segment;
    while (received < segmentEnd) {
      received += buffer.Append(stream.data() + received, segmentEnd - received);
      engine::RemoteMessage message;
      engine::FrameResult result;
      while ((result = buffer.TakeMessage(&message)) == engine::FrameResult::kMessage) {
        const size_t length = message.payloadLength + engine::kRemoteHeaderSize;
        Check(length >= engine::kRemoteHeaderSize && length <= engine::kRemoteFrameCapacity);
        Check(framesEnd + length <= received);
        Check(Little32(stream, framesEnd) == length && Little32(stream, framesEnd + 4) == message.type);
        if (length >= engine::kRemoteMessageSize) Check(Little32(stream, framesEnd + 8) == message.value);
        framesEnd += length;
      }
      Check(buffer.Held() == received - framesEnd);
      if (result == engine::FrameResult::kMalformed) return 0;
    }
  }
  return 0;
}
