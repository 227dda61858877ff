/*
 * Recognises stream headers by their opening bytes and returns their length, or 0 when the
 * signature does not match. Nothing is changed or removed here.
 */
#include "core/plugins/isowriter/box/mp4_payload_headers.h"

#include <cstring>

#include "codecs/adts_header.h"

size_t Mp4a_AdtsHeaderLength(const uint8_t* data, size_t size) {
  // The size test comes first, so that the header bytes exist before they are read.
  if (size <= static_cast<size_t>(kAdtsHeaderSize) || !IsAdtsSync(data)) return 0;
  const size_t length = static_cast<size_t>(AdtsHeaderLength(ReadAdtsHeader(data)));
  return size > length ? length : 0;
}

size_t Samr_FileHeaderLength(const uint8_t* data, size_t size) {
  static const uint8_t kAmrHeader[6] = {0x23, 0x21, 0x41, 0x4D, 0x52, 0x0A};
  return size > sizeof(kAmrHeader) && std::memcmp(data, kAmrHeader, sizeof(kAmrHeader)) == 0 ? sizeof(kAmrHeader) : 0;
}

size_t Mp4v_LeadingHeaderLength(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0xB0) return 0;
  // The search starts after the four bytes already matched.
  for (size_t i = 4; i + 4 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return i;
  }
  return size;
}
