/*
 * Turns fuzzer input into timed packets, pushes them into a parser and drains the units it cuts.
 * FeedParser runs the loop: it draws size, time and frame type, hands the bytes to Feed, then
 * resets the parser or drains it through TakeUnits. SampleTime updates the loop's running time by
 * reference, so it carries over between chunks, even across a reset.
 */
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/debuglog.h"

namespace fuzz {

namespace {

constexpr std::size_t kMaxChunk = 4096;

void Feed(BS::CBaseParser& parser, const std::vector<BYTE>& bytes, LONGLONG time, LONG frameType) {
  BS::MediaPacket* packet = BS::NewMediaPacket(static_cast<LONG>(bytes.size()), time, time, BS::kNoTime);
  // Drawing the times and choices can use up the input first, which leaves an empty chunk whose
  // data() may be null; memcpy must not get that.
  if (!bytes.empty()) std::memcpy(packet->data, bytes.data(), bytes.size());
  packet->frame_type = frameType;
  parser.PutChunk(packet);
  BS::FreeMediaPacket(packet);
}

void TakeUnits(BS::CBaseParser& parser, bool final) {
  static std::vector<BYTE> copy;
  BS::MediaPacket* unit = nullptr;
  while (parser.GetAccessUnit(&unit, final)) {
    if (unit->size < 0 || unit->size > unit->capacity || (unit->size > 0 && !unit->data)) std::abort();
    copy.assign(unit->data, unit->data + unit->size);
    BS::FreeMediaPacket(unit);
  }
}

}  // namespace

LONGLONG SampleTime(FuzzedDataProvider& input, LONGLONG& last) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return BS::kNoTime;
    case 1: return last = BS::ReferenceTimeToMs(input.ConsumeIntegral<REFERENCE_TIME>());
    // Two of the four choices land here, and time may step back: 1000 becomes anything from 960 to
    // 1200.
    default: return last += input.ConsumeIntegralInRange(-40, 200);
  }
}

LONG BufferSize(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? 1 << 16 : input.ConsumeIntegralInRange<LONG>(2048, 8192);
}

void FeedParser(BS::CBaseParser& parser, FuzzedDataProvider& input) {
  LONGLONG time = 0;
  while (input.remaining_bytes() > 0) {
    const auto size = input.ConsumeIntegralInRange<std::size_t>(1, kMaxChunk);
    const LONGLONG chunkTime = SampleTime(input, time);
    const LONG frameType = input.ConsumeIntegralInRange<LONG>(BS::kFrameSync, BS::kFrameUnknown);
    Feed(parser, input.ConsumeBytes<BYTE>(size), chunkTime, frameType);
    switch (input.ConsumeIntegralInRange(0, 15)) {
      case 0: parser.Reset(input.ConsumeIntegralInRange<DWORD>(0, 3)); break;  // any of the two flags
      case 1: TakeUnits(parser, true); break;
      default: TakeUnits(parser, false); break;
    }
  }
  TakeUnits(parser, true);
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  orvaDbgSetLoggingEnabled(false);
  return 0;
}
