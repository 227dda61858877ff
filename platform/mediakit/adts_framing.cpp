/*
 * Checks ADTS headers and searches for the next believable frame start: the search applies the
 * length check twice, at a candidate and where that candidate's frame ends.
 */
#include "mediakit/adts_framing.h"

#include "codecs/adts_header.h"

namespace mediakit {

int AdtsFrameLength(const BYTE* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] != 0xFF) return -1;
  if (size < 2) return 0;
  if (!IsAdtsSync(data) || (data[1] & 0x06) != 0) return -1;  // layer is always 0
  if (size < static_cast<size_t>(kAdtsHeaderSize)) return 0;
  const AdtsHeader header = ReadAdtsHeader(data);
  if (AdtsSampleRate(header.sampling_frequency_index) == 0 || header.aac_frame_length < AdtsHeaderLength(header)) {
    return -1;
  }
  return header.aac_frame_length;
}

size_t NextAdtsFrame(const BYTE* data, size_t size, size_t from) {
  for (size_t at = from; at < size; ++at) {
    const int length = AdtsFrameLength(data + at, size - at);
    if (length < 0) continue;
    if (length == 0) return at;  // too few bytes to judge
    // With 500 bytes, a candidate at 10 of length 200 is taken if 210 holds a sound header;
    // otherwise the search goes on at 11.
    const size_t next = at + static_cast<size_t>(length);
    if (next >= size || AdtsFrameLength(data + next, size - next) >= 0) return at;
  }
  return size;
}

}  // namespace mediakit
