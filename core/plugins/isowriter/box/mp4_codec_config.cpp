#include "core/plugins/isowriter/box/mp4_codec_config.h"

#include <algorithm>
#include <limits>

#include "codecs/h264_syntax.h"
#include "core/plugins/isowriter/box/mp4_h264_units.h"

namespace {

// Descriptor tags of the elementary stream descriptor.
constexpr uint8_t kEsDescriptorTag = 3;
constexpr uint8_t kDecoderConfigTag = 4;
constexpr uint8_t kDecoderSpecificTag = 5;
constexpr uint8_t kSlConfigTag = 6;

// The full size of a descriptor with `payload` bytes: tag, length bytes, payload.
uint32_t DescriptorSize(uint32_t payload) {
  if (payload < 0x80) return payload + 2;
  if (payload < 0x4000) return payload + 3;
  if (payload < 0x200000) return payload + 4;
  return payload + 5;
}

// Reads codec private data as {16-bit length, NAL unit} records; SPS and PPS
// units replace the track's.
void TakeParameterSetsFromPrivateData(MP4TrackDescription* desc) {
  const std::vector<uint8_t> data = desc->extra;
  size_t at = 0;
  while (data.size() - at >= 2) {
    size_t length = (size_t{data[at]} << 8) | data[at + 1];
    at += 2;
    length = std::min(length, data.size() - at);
    if (length < 1) break;
    const int type = NalUnitType(data[at]);
    if (type == kNalSps) desc->sps.assign(data.begin() + at, data.begin() + at + length);
    if (type == kNalPps) desc->pps.assign(data.begin() + at, data.begin() + at + length);
    at += length;
  }
}

void PutParameterSet(BoxBuffer* box, const std::vector<uint8_t>& unit) {
  BoxBuffer_Put16(box, static_cast<uint16_t>(unit.size()));
  BoxBuffer_PutBytes(box, unit.data(), unit.size());
}

// The count (in the low bits of `countByte`), then the first set and the
// further ones.
void PutParameterSets(BoxBuffer* box, uint8_t countByte, const std::vector<uint8_t>& first,
                      const std::vector<std::vector<uint8_t>>& more) {
  const size_t count = first.empty() ? 0 : 1 + more.size();
  BoxBuffer_Put8(box, static_cast<uint8_t>(countByte | count));
  if (count == 0) return;
  PutParameterSet(box, first);
  for (const std::vector<uint8_t>& unit : more) PutParameterSet(box, unit);
}

// The profiles whose record adds the chroma format and bit depths (ISO/IEC
// 14496-15): High, High 10, High 4:2:2 and High 4:4:4.
bool HasChromaExtension(uint8_t profile) {
  return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

// Chroma format, bit depths (each behind its reserved bits set to 1) and no
// SPS extensions; left out when the SPS cannot be read.
void PutChromaExtension(BoxBuffer* box, const std::vector<uint8_t>& spsUnit) {
  H264SPS sps;
  if (spsUnit.empty() || H264ReadSPS(spsUnit.data(), static_cast<int>(spsUnit.size()), &sps) != 0) return;
  BoxBuffer_Put8(box, static_cast<uint8_t>(0xFC | sps.chroma_format_idc));
  BoxBuffer_Put8(box, static_cast<uint8_t>(0xF8 | (sps.bit_depth_luma - 8)));
  BoxBuffer_Put8(box, static_cast<uint8_t>(0xF8 | (sps.bit_depth_chroma - 8)));
  BoxBuffer_Put8(box, 0);  // no SPS extensions
}

uint8_t ObjectType(const MP4TrackDescription& desc) {
  switch (desc.fourcc) {
    case MP4_FOURCC('m', 'p', '4', 'a'): return 0x40;
    case MP4_FOURCC('m', 'p', '4', 'v'): return 0x20;
    case MP4_FOURCC('m', 'p', 'g', 'v'): return 0x60;
    case MP4_FOURCC('m', 'p', 'g', 'a'): return desc.sampleRate >= 32000 ? 0x6B : 0x69;
    default: return 0;
  }
}

uint32_t ClampToU32(double value) {
  return value >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(value);
}

// Average and peak bit rates of the track's samples, over the durations of
// the sample table.
void BitRates(const MP4Writer* writer, const MP4Track* track, uint32_t* average, uint32_t* peak) {
  const uint32_t timescale = MP4Writer_TrackTimescale(writer, track);
  uint64_t totalBytes = 0;
  int64_t totalUnits = 0;
  double largest = 0;
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    const MP4Entry& entry = track->entries[i];
    totalBytes += entry.size;
    if (entry.duration > 0) {
      totalUnits += entry.duration;
      largest = std::max(largest, entry.size * 8.0 * timescale / static_cast<double>(entry.duration));
    }
  }
  *average = totalUnits > 0 ? ClampToU32(totalBytes * 8.0 * timescale / static_cast<double>(totalUnits)) : 0;
  *peak = ClampToU32(largest);
}

}  // namespace

BoxBuffer* MP4Writer_AvcC(MP4Track* track) {
  MP4TrackDescription& desc = track->desc;
  if (!desc.extra.empty()) TakeParameterSetsFromPrivateData(&desc);
  if (desc.sps.size() >= 4) {
    if (desc.avcProfile == 0) desc.avcProfile = desc.sps[1];
    if (desc.avcCompatibility == 0) desc.avcCompatibility = desc.sps[2];
    if (desc.avcLevel == 0) desc.avcLevel = desc.sps[3];
  }
  BoxBuffer* box = BoxBuffer_NewBox(MP4_FOURCC('a', 'v', 'c', 'C'));
  BoxBuffer_Put8(box, 1);  // configuration version
  BoxBuffer_Put8(box, desc.avcProfile);
  BoxBuffer_Put8(box, desc.avcCompatibility);
  BoxBuffer_Put8(box, desc.avcLevel);
  BoxBuffer_Put8(box, 0xFF);  // 4-byte NAL unit lengths
  PutParameterSets(box, 0xE0, desc.sps, desc.extraSps);
  PutParameterSets(box, 0x00, desc.pps, desc.extraPps);
  if (HasChromaExtension(desc.avcProfile)) PutChromaExtension(box, desc.sps);
  return box;
}

BoxBuffer* MP4Writer_Esds(const MP4Writer* writer, const MP4Track* track) {
  const MP4TrackDescription& desc = track->desc;
  const uint32_t privateSize = static_cast<uint32_t>(desc.extra.size());
  const uint32_t decoderConfigPayload = 13 + (privateSize > 0 ? DescriptorSize(privateSize) : 0);
  const uint32_t esPayload = DescriptorSize(decoderConfigPayload) + 6;
  uint32_t averageRate = 0;
  uint32_t peakRate = 0;
  BitRates(writer, track, &averageRate, &peakRate);

  BoxBuffer* box = BoxBuffer_NewFullBox(MP4_FOURCC('e', 's', 'd', 's'), 0, 0);
  BoxBuffer_PutDescriptor(box, kEsDescriptorTag, esPayload);
  BoxBuffer_Put16(box, static_cast<uint16_t>(track->trackId));
  BoxBuffer_Put8(box, 0x1F);  // no dependencies, no URL, no OCR stream; priority 31
  BoxBuffer_PutDescriptor(box, kDecoderConfigTag, decoderConfigPayload);
  BoxBuffer_Put8(box, ObjectType(desc));
  BoxBuffer_Put8(box, desc.kind == MP4TRACK_VIDEO ? 0x11 : 0x15);  // visual or audio stream
  BoxBuffer_Put24(box, 0);  // decoding buffer size
  BoxBuffer_Put32(box, peakRate);
  BoxBuffer_Put32(box, averageRate);
  if (privateSize > 0) {
    BoxBuffer_PutDescriptor(box, kDecoderSpecificTag, privateSize);
    BoxBuffer_PutBytes(box, desc.extra.data(), privateSize);
  }
  BoxBuffer_PutDescriptor(box, kSlConfigTag, 1);
  BoxBuffer_Put8(box, 2);  // predefined: MP4 file
  return box;
}

BoxBuffer* MP4Writer_Damr() {
  BoxBuffer* box = BoxBuffer_NewBox(MP4_FOURCC('d', 'a', 'm', 'r'));
  BoxBuffer_PutFourcc(box, "REFC");
  BoxBuffer_Put8(box, 0);       // decoder version
  BoxBuffer_Put16(box, 0x81FF); // mode set: every mode
  BoxBuffer_Put8(box, 0);       // mode change period
  BoxBuffer_Put8(box, 1);       // frames per sample
  return box;
}

BoxBuffer* MP4Writer_Enda() {
  BoxBuffer* box = BoxBuffer_NewBox(MP4_FOURCC('e', 'n', 'd', 'a'));
  BoxBuffer_Put16(box, 1);  // little-endian samples
  return box;
}
