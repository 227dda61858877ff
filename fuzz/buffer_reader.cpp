// The buffered reader over pushed data: random packets pushed (merged as the
// input pin merges them), random reads and flushes. Oracle: a read that
// succeeds gives exactly the bytes pushed at those stream positions, a read
// that fails writes nothing, and the available length is what was pushed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "com/comptr.h"
#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/framework/async_buffer_reader.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvaDbgLogToFile("/dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  CPacketFifo queue;
  CComPtr<IAsyncReader> reader = new CAsyncBufferReader(&queue);
  std::vector<BYTE> pushed;  // every byte since the last flush, by stream position
  // Small merge limits and packets reach the merging and walking paths; the
  // release threshold is only reached by long inputs.
  const std::size_t limit = input.ConsumeIntegralInRange<std::size_t>(1, 4096);
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {
        auto packet = std::make_unique<Packet>();
        packet->appendable = input.ConsumeBool();
        packet->data = input.ConsumeBytes<BYTE>(input.ConsumeIntegralInRange<std::size_t>(0, 512));
        pushed.insert(pushed.end(), packet->data.begin(), packet->data.end());
        queue.Add(std::move(packet), limit);
        break;
      }
      case 1: {
        const auto position = input.ConsumeIntegralInRange<LONGLONG>(-4, static_cast<LONGLONG>(pushed.size()) + 4);
        const auto length = input.ConsumeIntegralInRange<LONG>(-2, 2048);
        std::vector<BYTE> buffer(static_cast<std::size_t>(length > 0 ? length : 0), 0xA5);
        const HRESULT hr = reader->SyncRead(position, length, buffer.data());
        if (hr == S_OK) {
          Require(position >= 0 && position + length <= static_cast<LONGLONG>(pushed.size()));
          for (LONG i = 0; i < length; ++i) Require(buffer[i] == pushed[position + i]);
        } else {
          for (const BYTE byte : buffer) Require(byte == 0xA5);
        }
        break;
      }
      case 2: {
        LONGLONG total = -1, available = -1;
        reader->Length(&total, &available);
        Require(total == 0 && available == static_cast<LONGLONG>(pushed.size()));
        break;
      }
      default:
        reader->BeginFlush();
        queue.Clear();
        reader->EndFlush();
        pushed.clear();
        break;
    }
  }
  return 0;
}
