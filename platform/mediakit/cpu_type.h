// The processor-type selection of the signal-processing primitives, mapped
// onto libavutil's CPU flags (which libswscale and libavcodec consult) and
// libyuv's. The selection is process-wide: the last one wins. Pure
// bookkeeping otherwise.
#pragma once

namespace mediakit {

// Processor types as the primitives number them.
enum ProcessorType : int {
  kCpuPlain = 0x01,
  kCpuMmx = 0x02,
  kCpuSse = 0x40,
  kCpuSse2 = 0x41,
  kCpuSse3 = 0x42,
  kCpuSsse3 = 0x43,
  kCpuSse41 = 0x44,
  kCpuSse42 = 0x45,
  kCpuAvx = 0x46,
};

// Lets the libraries pick their code paths from what the processor offers;
// answers the type that stands for the best of them (0 when none is known).
int UseAutomaticCpuType();
// Restricts the libraries to the code paths of one processor type; answers
// it, or 0 for a type this machine does not have.
int ForceCpuType(int processorType);
// The type the libraries use now.
int CurrentCpuType();
// Counts the selections made: a libswscale context keeps the code paths of
// the selection it was made under, so its owner makes a new one when this
// has changed.
unsigned CpuSelectionCount();

}  // namespace mediakit
