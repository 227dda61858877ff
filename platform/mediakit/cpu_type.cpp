/*
 * Keeps one table that ties each processor type to the flag sets of libavutil and libyuv, and uses
 * it both ways: from detected flags to a type, and from a requested type to the flags to force.
 * Both selecting functions end by storing the type and raising the counter.
 */
#include "mediakit/cpu_type.h"

#include <libyuv/cpu_id.h>

#include <atomic>

extern "C" {
#include <libavutil/cpu.h>
}

namespace mediakit {
namespace {

struct TypeFlags {
  int type;
  int flags;        // every flag the type includes
  int libyuvFlags;  // libyuv's code paths the type allows
};

// Each set contains the one before it, so testing for a type also tests for every lesser one.
constexpr int kMmx = AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT;
constexpr int kSse = kMmx | AV_CPU_FLAG_SSE;
constexpr int kSse2 = kSse | AV_CPU_FLAG_SSE2;
constexpr int kSse3 = kSse2 | AV_CPU_FLAG_SSE3;
constexpr int kSsse3 = kSse3 | AV_CPU_FLAG_SSSE3;
constexpr int kSse41 = kSsse3 | AV_CPU_FLAG_SSE4;
constexpr int kSse42 = kSse41 | AV_CPU_FLAG_SSE42;
constexpr int kAvx = kSse42 | AV_CPU_FLAG_AVX;

// libyuv has no MMX or SSE paths and nothing between SSE2 and SSSE3; its
// mask keeps libyuv::kCpuInitialized, so a plain type runs its C code.
constexpr int kYuvPlain = libyuv::kCpuInitialized;
constexpr int kYuvSse2 = kYuvPlain | libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2;
constexpr int kYuvSsse3 = kYuvSse2 | libyuv::kCpuHasSSSE3;
constexpr int kYuvSse41 = kYuvSsse3 | libyuv::kCpuHasSSE41;
constexpr int kYuvSse42 = kYuvSse41 | libyuv::kCpuHasSSE42;
constexpr int kYuvAvx = kYuvSse42 | libyuv::kCpuHasAVX;

// Best first.
constexpr TypeFlags kTypes[] = {
    {kCpuAvx, kAvx, kYuvAvx},       {kCpuSse42, kSse42, kYuvSse42}, {kCpuSse41, kSse41, kYuvSse41},
    {kCpuSsse3, kSsse3, kYuvSsse3}, {kCpuSse3, kSse3, kYuvSse2},    {kCpuSse2, kSse2, kYuvSse2},
    {kCpuSse, kSse, kYuvPlain},     {kCpuMmx, kMmx, kYuvPlain},     {kCpuPlain, 0, kYuvPlain}};

std::atomic<int> current{0};
std::atomic<unsigned> selections{0};

// Depends on the best-first order of the table: the first row whose flags are all present wins.
// Flags complete up to SSE4.1 but without SSE4.2 fail the first two rows and give kCpuSse41.
int TypeOfFlags(int flags) {
  for (const TypeFlags& entry : kTypes) {
    if ((flags & entry.flags) == entry.flags) return entry.type;
  }
  return 0;
}

}  // namespace

int UseAutomaticCpuType() {
  av_force_cpu_flags(-1);
  libyuv::MaskCpuFlags(-1);
  current = TypeOfFlags(av_get_cpu_flags());
  ++selections;
  return current;
}

int ForceCpuType(int processorType) {
  for (const TypeFlags& entry : kTypes) {
    if (entry.type != processorType) continue;
    // Lift any earlier restriction before asking. After SSE2 was forced, the query would report
    // only those flags and a request for AVX would fail.
    av_force_cpu_flags(-1);
    if ((av_get_cpu_flags() & entry.flags) != entry.flags) return 0;
    av_force_cpu_flags(entry.flags);
    libyuv::MaskCpuFlags(entry.libyuvFlags);
    current = entry.type;
    ++selections;
    return entry.type;
  }
  return 0;
}

int CurrentCpuType() { return current; }

unsigned CpuSelectionCount() { return selections; }

}  // namespace mediakit
