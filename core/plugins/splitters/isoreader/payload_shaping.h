// The byte shaping of MP4 samples for the type a pin connected with:
// QuickTime PCM byte order and width, the ADTS header before raw AAC, and
// H.264 length fields turned into start codes with the parameter sets
// before IDR pictures.
//
// Threads: none (pure functions).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "strmbase/mtype.h"

// The PCM conversions of a track's mode for a connected sample width.
struct PcmShape {
  int mode = 0;
  int bits = 0;  // the connected type's bits per sample
  bool Narrow24() const { return (mode == 4 || mode == 5) && bits == 16; }
  bool Widen16() const { return (mode == 2 || mode == 3) && bits == 24; }
};

// Appends `count` read bytes to `out`, narrowed or widened as the shape says.
void AppendPcm(const PcmShape& shape, const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* out);
// The byte-order change of the shape, in place (whole words or groups only).
void ReorderPcm(const PcmShape& shape, std::vector<std::uint8_t>* data);

struct AdtsConfig {
  int profile = 0;  // object type - 1 (0 to 3)
  int samplingIndex = 0;
  int channels = 0;
};
// What an ADTS header can carry of an AudioSpecificConfig: object types 1 to
// 4, also under explicit SBR or PS (the core's type and rate); none otherwise.
std::optional<AdtsConfig> AdtsConfigOf(const std::uint8_t* config, std::size_t size);
inline constexpr std::size_t kAdtsHeaderBytes = 7;
// The 7-byte header (no CRC) of a frame of `payload` bytes.
void WriteAdtsHeader(const AdtsConfig& config, std::size_t payload, std::uint8_t header[kAdtsHeaderBytes]);

// Replaces every whole length field of `lengthSize` bytes (1, 2 or 4) by a
// start code (a 4-byte field in place; other sizes are rebuilt); answers
// whether an IDR unit was met.
bool LengthFieldsToStartCodes(int lengthSize, std::vector<std::uint8_t>* sample);
// The parameter sets of an MPEG2VIDEOINFO block as start-code units (empty
// when the type holds none).
std::vector<std::uint8_t> ParameterSetsAnnexB(const CMediaType& type);
