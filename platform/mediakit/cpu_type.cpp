#include "mediakit/cpu_type.h"

#include <atomic>

extern "C" {
#include <libavutil/cpu.h>
}

namespace mediakit {
namespace {

struct TypeFlags {
  int type;
  int flags;  // every flag the type includes
};

constexpr int kMmx = AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT;
constexpr int kSse = kMmx | AV_CPU_FLAG_SSE;
constexpr int kSse2 = kSse | AV_CPU_FLAG_SSE2;
constexpr int kSse3 = kSse2 | AV_CPU_FLAG_SSE3;
constexpr int kSsse3 = kSse3 | AV_CPU_FLAG_SSSE3;
constexpr int kSse41 = kSsse3 | AV_CPU_FLAG_SSE4;
constexpr int kSse42 = kSse41 | AV_CPU_FLAG_SSE42;
constexpr int kAvx = kSse42 | AV_CPU_FLAG_AVX;

// Best first.
constexpr TypeFlags kTypes[] = {{kCpuAvx, kAvx},     {kCpuSse42, kSse42}, {kCpuSse41, kSse41},
                                {kCpuSsse3, kSsse3}, {kCpuSse3, kSse3},   {kCpuSse2, kSse2},
                                {kCpuSse, kSse},     {kCpuMmx, kMmx},     {kCpuPlain, 0}};

std::atomic<int> current{0};

int TypeOfFlags(int flags) {
  for (const TypeFlags& entry : kTypes) {
    if ((flags & entry.flags) == entry.flags) return entry.type;
  }
  return 0;
}

}  // namespace

int UseAutomaticCpuType() {
  av_force_cpu_flags(-1);
  current = TypeOfFlags(av_get_cpu_flags());
  return current;
}

int ForceCpuType(int processorType) {
  for (const TypeFlags& entry : kTypes) {
    if (entry.type != processorType) continue;
    av_force_cpu_flags(-1);
    if ((av_get_cpu_flags() & entry.flags) != entry.flags) return 0;
    av_force_cpu_flags(entry.flags);
    current = entry.type;
    return entry.type;
  }
  return 0;
}

int CurrentCpuType() { return current; }

}  // namespace mediakit
