/*
 * Converts between the bit-packed AudioSpecificConfig, the AacConfig fields and the ADTS header
 * put before a raw AAC frame. A parsed configuration can still hold values ADTS has no room for,
 * so FitsAdts has to be asked before MakeAdtsHeader, which shifts the fields into place unchecked.
 */
#include "dshow/filters/aac_config.h"

namespace dshowfilters {
namespace {

constexpr int kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};
constexpr int kObjectTypeSbr = 5;
constexpr int kObjectTypePs = 29;
constexpr int kExplicitFrequency = 15;

// MSB-first bit reader that reports running past the end.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Read(int count, int* value) {
    // The whole request is checked first, so a failed read changes neither the position nor
    // *value.
    if (position_ + count > bytes_.size() * 8) return false;
    int result = 0;
    for (int i = 0; i < count; ++i, ++position_) {
      result = (result << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1);
    }
    *value = result;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

bool ReadObjectType(BitReader& reader, int* objectType) {
  if (!reader.Read(5, objectType)) return false;
  // 31 is an escape: six more bits follow, so 31 and then 4 give object type 36.
  if (*objectType != 31) return true;
  int extension = 0;
  if (!reader.Read(6, &extension)) return false;
  *objectType = 32 + extension;
  return true;
}

}  // namespace

int SampleRateOfIndex(int frequencyIndex) {
  if (frequencyIndex < 0 || frequencyIndex >= 13) return 0;
  return kSampleRates[frequencyIndex];
}

int FrequencyIndexOfRate(int sampleRate) {
  for (int i = 0; i < 13; ++i) {
    if (kSampleRates[i] == sampleRate) return i;
  }
  return -1;
}

std::optional<AacConfig> ParseAudioSpecificConfig(std::span<const std::uint8_t> bytes) {
  BitReader reader(bytes);
  AacConfig config;
  if (!ReadObjectType(reader, &config.objectType)) return std::nullopt;
  // Indexes 13 and 14 pass here although they have no rate; SampleRateOfIndex answers 0 for them
  // and FitsAdts refuses them.
  if (!reader.Read(4, &config.frequencyIndex) || config.frequencyIndex == kExplicitFrequency) return std::nullopt;
  if (!reader.Read(4, &config.channelConfig)) return std::nullopt;
  if (config.objectType == kObjectTypeSbr || config.objectType == kObjectTypePs) {
    // Hierarchical signalling: the extension rate, then the core object type.
    int extensionIndex = 0;
    if (!reader.Read(4, &extensionIndex) || extensionIndex == kExplicitFrequency) return std::nullopt;
    // Replaces the SBR or PS type with the core one. The extension rate was read only to move past
    // it, so frequencyIndex stays that of the core.
    if (!ReadObjectType(reader, &config.objectType)) return std::nullopt;
  }
  return config;
}

std::array<std::uint8_t, 2> MakeAudioSpecificConfig(const AacConfig& config) {
  // Packs 5, 4 and 4 bits and leaves the last three 0; the index straddles the two bytes. Type 2,
  // index 4 and channel configuration 2 give 0x12 0x10.
  return {static_cast<std::uint8_t>(config.objectType << 3 | config.frequencyIndex >> 1),
          static_cast<std::uint8_t>((config.frequencyIndex & 1) << 7 | config.channelConfig << 3)};
}

bool FitsAdts(const AacConfig& config) {
  return config.objectType >= 1 && config.objectType <= 4 && config.frequencyIndex >= 0 &&
         config.frequencyIndex < 13 && config.channelConfig >= 0 && config.channelConfig <= 7;
}

std::array<std::uint8_t, kAdtsHeaderSize> MakeAdtsHeader(const AacConfig& config, std::size_t payloadSize) {
  // The length includes the header and is split into 2, 8 and 3 bits: a payload of 100 gives 107,
  // stored as 0, 13 and 3.
  const unsigned frameLength = static_cast<unsigned>(payloadSize + kAdtsHeaderSize);
  // The header has two bits for the type minus one, hence the limit of 1 to 4 in FitsAdts.
  const unsigned profile = static_cast<unsigned>(config.objectType - 1);
  const unsigned fullness = 0x7FF;  // variable bit rate
  return {
      0xFF,
      0xF1,  // MPEG-4, layer 0, no CRC
      static_cast<std::uint8_t>(profile << 6 | config.frequencyIndex << 2 | config.channelConfig >> 2),
      static_cast<std::uint8_t>((config.channelConfig & 3) << 6 | frameLength >> 11),
      static_cast<std::uint8_t>(frameLength >> 3),
      static_cast<std::uint8_t>((frameLength & 7) << 5 | fullness >> 6),
      static_cast<std::uint8_t>((fullness & 0x3F) << 2),  // one raw data block
  };
}

bool StartsWithAdtsHeader(std::span<const std::uint8_t> bytes) {
  // The mask ignores the MPEG version and CRC bits, so 0xF0, 0xF1, 0xF8 and 0xF9 all pass as the
  // second byte.
  return bytes.size() >= kAdtsHeaderSize && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0;
}

}  // namespace dshowfilters
