/*
 * Reshapes the bytes of one sample in memory. PCM passes two steps that read the same PcmShape:
 * AppendPcm fits the sample width while copying, then ReorderPcm changes byte order or sign in
 * place, and its 16-bit case for mode 5 counts on the narrowing being done. For AAC, the fields
 * parsed by AdtsConfigOf feed WriteAdtsHeader. For H.264, length fields become start codes, and
 * the same form is given to the parameter sets of the media type.
 */
#include "core/plugins/splitters/isoreader/payload_shaping.h"

#include <utility>

#include "strmbase/formats.h"
#include "strmbase/uuids.h"

void AppendPcm(const PcmShape& shape, const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* out) {
  if (shape.Narrow24()) {
    const std::size_t dropped = shape.mode == 5 ? 2 : 0;  // the lowest byte of each sample
    // Positions count from the start of this call, so `bytes` must begin on a sample boundary. 12
    // 34 56 leaves 12 34 in mode 5 and 34 56 in mode 4.
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 3 != dropped) out->push_back(bytes[i]);
    }
  } else if (shape.Widen16()) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i % 2 == 0) out->push_back(0);
      out->push_back(bytes[i]);
    }
  } else {
    out->insert(out->end(), bytes, bytes + count);
  }
}

void ReorderPcm(const PcmShape& shape, std::vector<std::uint8_t>* data) {
  std::vector<std::uint8_t>& d = *data;
  const std::size_t n = d.size();
  if ((shape.mode == 2 || shape.mode == 3) && shape.bits == 8) {
    // Modulo 256 this flips the top bit, which converts between signed and unsigned: 0x00 becomes
    // 0x80 and 0xFF becomes 0x7F.
    for (auto& byte : d) byte = static_cast<std::uint8_t>(byte - 128);
  } else if ((shape.mode == 3 || shape.mode == 5) && shape.bits == 16) {
    for (std::size_t i = 0; i + 2 <= n; i += 2) std::swap(d[i], d[i + 1]);
  } else if (shape.mode == 5 && shape.bits == 24) {
    for (std::size_t i = 0; i + 3 <= n; i += 3) std::swap(d[i], d[i + 2]);
  } else if (shape.mode == 7 || shape.mode == 9) {
    for (std::size_t i = 0; i + 4 <= n; i += 4) std::swap(d[i], d[i + 3]), std::swap(d[i + 1], d[i + 2]);
  }
}

std::optional<AdtsConfig> AdtsConfigOf(const std::uint8_t* config, std::size_t size) {
  if (size < 2) return std::nullopt;
  std::uint64_t bits = 0;
  // The first eight bytes, zero-padded, stand with the first bit on top. At most 22 bits are
  // taken, so the shift in `take` cannot go negative.
  for (std::size_t i = 0; i < 8; ++i) bits = (bits << 8) | (i < size ? config[i] : 0);
  const std::size_t available = size * 8;
  std::size_t used = 0;
  auto take = [&](int count) {
    const auto v = static_cast<int>((bits >> (64 - used - count)) & ((1u << count) - 1));
    used += count;
    return v;
  };
  int type = take(5);
  AdtsConfig result;
  result.samplingIndex = take(4);
  if (result.samplingIndex == 15) return std::nullopt;  // an explicit rate: no index to carry
  result.channels = take(4);
  if (type == 5 || type == 29) {  // explicit SBR / PS: the core follows the extension's rate
    if (take(4) == 15) return std::nullopt;
    type = take(5);
  }
  // Fields read from the padding are refused: two bytes hold the 13 bits of a plain config but not
  // the 22 of an extended one. 12 10 gives type 2, index 4 and 2 channels, hence profile 1.
  if (used > available || type < 1 || type > 4 || result.channels > 7) return std::nullopt;
  result.profile = type - 1;
  return result;
}

void WriteAdtsHeader(const AdtsConfig& config, std::size_t payload, std::uint8_t header[kAdtsHeaderBytes]) {
  // The length field counts the header too and has 13 bits, so the sum must stay within 8191. A
  // payload of 100 gives 107, stored as 0x0D in header[4] and 0x7F in header[5].
  const std::size_t length = payload + kAdtsHeaderBytes;
  header[0] = 0xFF;
  header[1] = 0xF9;
  header[2] =
      static_cast<std::uint8_t>((config.profile << 6) | (config.samplingIndex << 2) | ((config.channels >> 2) & 1));
  header[3] = static_cast<std::uint8_t>(((config.channels & 3) << 6) | ((length >> 11) & 3));
  header[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
  header[5] = static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F);
  header[6] = 0xFC;
}

bool LengthFieldsToStartCodes(int lengthSize, std::vector<std::uint8_t>* sample) {
  std::vector<std::uint8_t>& s = *sample;
  if (s.size() <= 5 || (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)) return false;
  bool idr = false;
  std::vector<std::uint8_t> rebuilt;
  std::size_t position = 0;
  while (position + lengthSize <= s.size()) {
    std::size_t length = 0;
    for (int i = 0; i < lengthSize; ++i) length = (length << 8) | s[position + i];
    const std::size_t end = position + lengthSize + length;
    // An empty or overrunning unit ends the conversion; the bytes from here on stay as they are.
    if (length == 0 || end > s.size()) break;
    if ((s[position + lengthSize] & 0x1F) == 5) idr = true;
    // A 4-byte field is as long as the start code, so nothing moves; shorter fields grow and need
    // the second buffer.
    if (lengthSize == 4) {
      s[position] = s[position + 1] = s[position + 2] = 0, s[position + 3] = 1;
    } else {
      rebuilt.insert(rebuilt.end(), {0, 0, 0, 1});
      rebuilt.insert(rebuilt.end(), s.begin() + static_cast<std::ptrdiff_t>(position + lengthSize),
                     s.begin() + static_cast<std::ptrdiff_t>(end));
    }
    position = end;
  }
  if (lengthSize != 4) {
    rebuilt.insert(rebuilt.end(), s.begin() + static_cast<std::ptrdiff_t>(position), s.end());
    s = std::move(rebuilt);
  }
  return idr;
}

std::vector<std::uint8_t> ParameterSetsAnnexB(const CMediaType& type) {
  std::vector<std::uint8_t> out;
  if (type.formattype != FORMAT_MPEG2Video || type.cbFormat < offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) return out;
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
  // The stated size is capped by what the format block really holds.
  const std::size_t size =
      std::min<std::size_t>(info->cbSequenceHeader, type.cbFormat - offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
  const auto* sets = reinterpret_cast<const std::uint8_t*>(info->dwSequenceHeader);
  std::size_t position = 0;
  while (position + 2 <= size) {
    // Each set follows a 2-byte big-endian length: 00 04 and four bytes move the position on by 6.
    const std::size_t length = (sets[position] << 8) | sets[position + 1];
    if (length == 0 || position + 2 + length > size) break;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), sets + position + 2, sets + position + 2 + length);
    position += 2 + length;
  }
  return out;
}
