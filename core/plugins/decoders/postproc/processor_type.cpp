// The processor-type selection of the signal-processing primitives.
#include <atomic>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/postproc/video_processing.h"
#include "mediakit/cpu_type.h"

namespace UMC {
namespace {

// The processor type goes to the kit's selection, the level into instructionSetLevel.
struct ForcedType {
  int processorType;
  int instructionSetLevel;
};

// By forced type 1 to 9.
constexpr ForcedType kForcedTypes[] = {
    {mediakit::kCpuPlain, 0x1},    {mediakit::kCpuMmx, 0x8},      {mediakit::kCpuSse, 0x80},
    {mediakit::kCpuSse2, 0x200},   {mediakit::kCpuSse3, 0x800},   {mediakit::kCpuSsse3, 0x1000},
    {mediakit::kCpuSse41, 0x2000}, {mediakit::kCpuSse42, 0x8000}, {mediakit::kCpuAvx, 0x20000},
};

// The instruction-set level the kit's own code consults; process-wide.
std::atomic<int> instructionSetLevel{0};

void LogExtensions() {
  orvaDbgLogTrace(0, "Initialized extension c: 0x%x", instructionSetLevel.load());
  orvaDbgLogTrace(0, "Initialized extension p: 0x%x", mediakit::CurrentCpuType());
}

}  // namespace

// 0 asks for automatic selection, 1 to 9 pick a row of kForcedTypes, and any other number forces
// SSE while leaving instructionSetLevel as it was. The level is logged before and after, so the
// log shows the change.
int InitProcessorType(int forcedType) {
  orvaDbgLogTrace(0, "Initialized extension c: 0x%x", instructionSetLevel.load());
  if (forcedType == 0) {
    const int type = mediakit::UseAutomaticCpuType();
    // Successful automatic selection returns here and does not touch instructionSetLevel. A result
    // of 0 falls through as forced type 4, which is row 3: kCpuSse2 with level 0x200.
    if (type != 0) {
      LogExtensions();
      return type;
    }
    // Every x86-64 processor has SSE2; older ones fall back to SSE.
    forcedType = 4;
  }
  int type = mediakit::kCpuSse;
  if (forcedType >= 1 && forcedType <= 9) {
    type = kForcedTypes[forcedType - 1].processorType;
    instructionSetLevel = kForcedTypes[forcedType - 1].instructionSetLevel;
  }
  const int selected = mediakit::ForceCpuType(type);
  LogExtensions();
  return selected;
}

// A result of 0 is logged as a failure and also returned, so the caller can tell.
int InitFilterProcessorType(const char* filterName, int forcedType) {
  const int cpu = InitProcessorType(forcedType);
  if (cpu != 0) {
    orvaDbgLogTrace(0, "%s - initialized cpu type: %d", filterName, cpu);
  } else {
    orvaDbgLogTrace(0, "%s - ippCpu init failed - detected unknown cpu: 0", filterName);
  }
  return cpu;
}

}  // namespace UMC
