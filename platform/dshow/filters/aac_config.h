// AAC configuration: the AudioSpecificConfig carried by containers and the
// 7-byte ADTS header that frames raw AAC for downstream parsers. Pure code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dshowfilters {

struct AacConfig {
  int objectType = 0;      // audio object type (2 = AAC LC)
  int frequencyIndex = 0;  // index into the standard sampling-rate table
  int channelConfig = 0;   // channel configuration (7 = 8 channels)
};

// The sampling rate of a frequency index; 0 for the reserved ones.
int SampleRateOfIndex(int frequencyIndex);
// The frequency index of a sampling rate; -1 when the rate has none.
int FrequencyIndexOfRate(int sampleRate);

// Reads an AudioSpecificConfig. Explicitly signalled SBR/PS configurations
// answer their core object type and rate. Empty when the bytes are too short
// or use an explicit sampling rate, which ADTS cannot carry.
std::optional<AacConfig> ParseAudioSpecificConfig(std::span<const std::uint8_t> bytes);
// The 2-byte AudioSpecificConfig of a configuration.
std::array<std::uint8_t, 2> MakeAudioSpecificConfig(const AacConfig& config);

inline constexpr std::size_t kAdtsHeaderSize = 7;
// Largest payload an ADTS frame can carry (13-bit frame length).
inline constexpr std::size_t kMaxAdtsPayload = 8191 - kAdtsHeaderSize;

// Whether ADTS can carry the configuration (object types 1 to 4, a standard rate).
bool FitsAdts(const AacConfig& config);
// The header without CRC for one raw frame of `payloadSize` bytes. The
// configuration must fit ADTS and the payload must not exceed kMaxAdtsPayload.
std::array<std::uint8_t, kAdtsHeaderSize> MakeAdtsHeader(const AacConfig& config, std::size_t payloadSize);
// Whether the bytes begin with an ADTS header (syncword and layer 0).
bool StartsWithAdtsHeader(std::span<const std::uint8_t> bytes);

}  // namespace dshowfilters
