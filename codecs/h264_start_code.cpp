#include "codecs/h264_start_code.h"

#include <cstring>

// Looks for the 01 of a start code with memchr, then checks the zeros before it.
int FindStartCode(const BYTE* data, int from, int length, int* startCodeLength) {
  if (from < 0) from = 0;
  if (!data || length - from < 3) return -1;
  const BYTE* p = data + from + 2;
  const BYTE* end = data + length;
  while (p < end) {
    p = static_cast<const BYTE*>(std::memchr(p, 0x01, end - p));
    if (!p) return -1;
    if (p[-1] == 0 && p[-2] == 0) {
      const int position = static_cast<int>(p - data) - 2;
      const bool fourBytes = position > from && p[-3] == 0;
      if (startCodeLength) *startCodeLength = fourBytes ? 4 : 3;
      return fourBytes ? position - 1 : position;
    }
    ++p;
  }
  return -1;
}
