#include "dshow/event_params.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

namespace dshow {
namespace {

// What a parameter points to.
enum class Payload {
  kValue,             // nothing: the parameter is a value
  kInt32,             // a 32-bit value
  kWriterStatistics,  // the RTMP writer's statistics record: sixteen 32-bit values
  kCodecStatistics,   // a video filter's interval statistics: eight 64-bit values
  kNarrowText,        // 8-bit text
  kWideText,          // wide text
};

struct EventPayloads {
  LONG code;
  Payload param1;
  Payload param2;
};

constexpr std::size_t kWriterStatisticsBytes = 16 * sizeof(std::int32_t);
constexpr std::size_t kCodecStatisticsBytes = 8 * sizeof(std::int64_t);

// The system's own codes whose parameters point into the raising filter.
constexpr EventPayloads kEventsWithPointers[] = {
    {0x80B3, Payload::kWriterStatistics, Payload::kNarrowText},  // RTMP writer statistics, sink id
    {0x80B5, Payload::kInt32, Payload::kNarrowText},             // RTMP writer connection status, sink id
    {0x80BF, Payload::kInt32, Payload::kWideText},               // MP4 writer status, finished file's name
    {1127, Payload::kInt32, Payload::kValue},                    // the engine's clip segment end: its clip number
    {1129, Payload::kValue, Payload::kWideText},                 // the engine's failed output: its index, the reason
    {0x80C9, Payload::kCodecStatistics, Payload::kValue},        // video filter statistics, the sending filter
};

const EventPayloads* FindPayloads(LONG code) {
  for (const EventPayloads& entry : kEventsWithPointers) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

std::size_t PayloadBytes(Payload payload, const void* source) {
  switch (payload) {
    case Payload::kInt32:
      return sizeof(std::int32_t);
    case Payload::kWriterStatistics:
      return kWriterStatisticsBytes;
    case Payload::kCodecStatistics:
      return kCodecStatisticsBytes;
    case Payload::kNarrowText:
      return std::strlen(static_cast<const char*>(source)) + 1;
    case Payload::kWideText:
      return (std::wcslen(static_cast<const wchar_t*>(source)) + 1) * sizeof(wchar_t);
    case Payload::kValue:
      break;
  }
  return 0;
}

LONG_PTR CopyParam(Payload payload, LONG_PTR param) {
  if (payload == Payload::kValue || param == 0) return param;
  const void* source = reinterpret_cast<const void*>(param);
  const std::size_t bytes = PayloadBytes(payload, source);
  void* copy = ::operator new(bytes);
  std::memcpy(copy, source, bytes);
  return reinterpret_cast<LONG_PTR>(copy);
}

void FreeParam(Payload payload, LONG_PTR param) {
  if (payload == Payload::kValue) return;
  ::operator delete(reinterpret_cast<void*>(param));
}

}  // namespace

GraphEvent CopyEventParams(const GraphEvent& raised) {
  const EventPayloads* payloads = FindPayloads(raised.code);
  if (!payloads) return raised;
  GraphEvent copy{raised.code, CopyParam(payloads->param1, raised.param1), 0};
  try {
    copy.param2 = CopyParam(payloads->param2, raised.param2);
  } catch (const std::bad_alloc&) {
    FreeParam(payloads->param1, copy.param1);
    throw;
  }
  return copy;
}

void FreeEventParams(const GraphEvent& event) {
  const EventPayloads* payloads = FindPayloads(event.code);
  if (!payloads) return;
  FreeParam(payloads->param1, event.param1);
  FreeParam(payloads->param2, event.param2);
}

}  // namespace dshow
