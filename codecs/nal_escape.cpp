/*
 * Adds emulation prevention bytes, or counts the payload left without them, by tracking runs of
 * zeros.
 */
#include "codecs/nal_escape.h"

int64_t RbspByteSource::Remaining() const {
  int64_t bytes = 0;
  // Continues the run Next has reached, on copies, so counting consumes nothing.
  int zeros = zeroRun_;
  for (const BYTE* p = cur_; p < end_; ++p) {
    if (zeros >= 2 && *p == kEmulationPreventionByte) {
      zeros = 0;
      continue;
    }
    zeros = *p == 0 ? zeros + 1 : 0;
    ++bytes;
  }
  return bytes;
}

int64_t NalEscape(const BYTE* rbsp, size_t size, BYTE* out, size_t capacity) {
  size_t written = 0;
  int zeroRun = 0;
  for (size_t i = 0; i < size; ++i) {
    const BYTE byte = rbsp[i];
    const bool escape = zeroRun >= 2 && byte <= 3;
    if (capacity - written < (escape ? 2u : 1u)) return -1;
    if (escape) {
      out[written++] = kEmulationPreventionByte;
      // The inserted byte breaks the run: five zeros become 00 00 03 00 00 03 00.
      zeroRun = 0;
    }
    out[written++] = byte;
    zeroRun = byte == 0 ? zeroRun + 1 : 0;
  }
  return static_cast<int64_t>(written);
}
