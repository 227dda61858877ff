/*
 * Takes MPEG audio frame headers apart, derives rates and frame sizes from them, and packs them
 * again. Raw field values index the tables, so the order of rows must follow the version and layer
 * constants. Reading judges nothing: the functions that derive values answer reserved codes with
 * markers, which MpegAudioFrameLength turns into a length of 0. For writing, the lookups go the
 * other way, from kbit/s and Hz to the index a header needs.
 */
#include "codecs/mpeg_audio_header.h"

#include <cstdlib>

#include "codecs/bit_writer.h"

namespace {

// kbit/s by bitrate index 0 to 14; index 15 is not allowed.
constexpr int kBitrates[2][3][15] = {
    {
        // MPEG-1: Layers I, II, III.
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {
        // MPEG-2 and 2.5 (lower sampling frequencies): Layer I, then II and III.
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};

// Hz by version and sampling frequency index 0 to 2.
constexpr int kMpegAudioSampleRates[4][3] = {
    {11025, 12000, 8000},   // MPEG-2.5
    {44100, 48000, 32000},  // reserved: read as MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
};

constexpr int kSyncBits = 0x70;
constexpr int kReservedIndex = 15;
// Differs from every rate in the table, so it can mark a reserved index, and is not zero, so
// dividing by it stays defined.
constexpr int kReservedSampleRate = 1;

bool IsMpeg1Table(const MpegAudioHeader& header) { return header.version == kMpegVersion1; }

// Bit 0 is the most significant bit of the first byte. All four bytes are read whatever the field,
// and firstBit + count must not exceed 32. For FF FB 90 00, bits 16 to 19 are the word shifted
// right by 12 and masked with 15, which is 9.
int Bits(const BYTE* data, int firstBit, int count) {
  const DWORD word = static_cast<DWORD>(data[0]) << 24 | static_cast<DWORD>(data[1]) << 16 |
                     static_cast<DWORD>(data[2]) << 8 | data[3];
  return static_cast<int>(word >> (32 - firstBit - count) & ((1u << count) - 1));
}

}  // namespace

// Stops one short of the end because a match needs two bytes; lengths 0 and 1 give -1. A hit is
// only a candidate, as audio data can hold the same pattern.
int FindMpegAudioSync(const BYTE* data, int length) {
  for (int i = 0; i + 1 < length; ++i) {
    if (data[i] == 0xFF && (data[i + 1] & kSyncBits) == kSyncBits) return i;
  }
  return -1;
}

// The fields adjoin without gaps and fill 32 bits, in the order WriteMpegAudioHeader puts them.
// Nothing is checked, not even the sync bits.
MpegAudioHeader ReadMpegAudioHeader(const BYTE* data) {
  MpegAudioHeader header;
  header.sync = Bits(data, 0, 11);
  header.version = Bits(data, 11, 2);
  header.layer = Bits(data, 13, 2);
  header.protection = Bits(data, 15, 1);
  header.bitrate_index = Bits(data, 16, 4);
  header.sampling_frequency_index = Bits(data, 20, 2);
  header.padding = Bits(data, 22, 1);
  header.private_bit = Bits(data, 23, 1);
  header.channel_mode = Bits(data, 24, 2);
  header.mode_extension = Bits(data, 26, 2);
  header.copyright = Bits(data, 28, 1);
  header.original = Bits(data, 29, 1);
  header.emphasis = Bits(data, 30, 2);
  return header;
}

int MpegAudioBitrateKbps(const MpegAudioHeader& header) {
  if (header.layer == kMpegLayerReserved || header.bitrate_index == kReservedIndex) return -1;
  return kBitrates[IsMpeg1Table(header) ? 0 : 1][kMpegLayer1 - header.layer][header.bitrate_index];
}

int MpegAudioSampleRate(const MpegAudioHeader& header) {
  if (header.sampling_frequency_index > 2) return kReservedSampleRate;
  return kMpegAudioSampleRates[header.version][header.sampling_frequency_index];
}

int MpegAudioChannels(const MpegAudioHeader& header) { return header.channel_mode == 3 ? 1 : 2; }

int MpegAudioFrameSamples(const MpegAudioHeader& header) {
  if (header.layer == kMpegLayer1) return 384;
  const bool lowSampleRates = header.version == kMpegVersion2 || header.version == kMpegVersion25;
  return header.layer == kMpegLayer3 && lowSampleRates ? 576 : 1152;
}

// samples x kbit/s x 1000 / 8 bits / sample rate: the coefficients 144000
// (1152 samples) and 72000 (576); Layer I counts 4-byte slots (12000 x 4).
int MpegAudioFrameLength(const MpegAudioHeader& header) {
  const int kbps = MpegAudioBitrateKbps(header);
  const int sampleRate = MpegAudioSampleRate(header);
  if (kbps <= 0 || sampleRate == kReservedSampleRate) return 0;
  // The division must drop its remainder before the multiplication, since a frame is whole 4-byte
  // slots and padding adds one slot. At 384 kbit/s and 44100 Hz that is 104 slots, 416 bytes, or
  // 420 padded.
  if (header.layer == kMpegLayer1) return (12000 * kbps / sampleRate + header.padding) * 4;
  // 125 is 1000 / 8. For 1152 samples at 128 kbit/s and 44100 Hz the result is 417 bytes, or 418
  // padded.
  return MpegAudioFrameSamples(header) * 125 * kbps / sampleRate + header.padding;
}

int MpegAudioBitrateIndex(int version, int layer, int kbps) {
  if (layer == kMpegLayerReserved || layer > kMpegLayer1 || version < 0 || version > kMpegVersion1) return -1;
  const int(&table)[15] = kBitrates[version == kMpegVersion1 ? 0 : 1][kMpegLayer1 - layer];
  // Starts at 1 to pass over the free format entry, so 0 kbit/s is not found.
  for (int index = 1; index < 15; ++index) {
    if (table[index] == kbps) return index;
  }
  return -1;
}

// Does not look in the table: a bitrate that no index stands for can still get true, so
// MpegAudioBitrateIndex is needed as well.
bool MpegAudioModeAllows(int version, int layer, int channels, int kbps) {
  if (version != kMpegVersion1 || layer != kMpegLayer2) return true;
  if (channels == 1) return kbps <= 192;
  return kbps >= 64 && kbps != 80;
}

int NearestAllowedMpegAudioBitrate(int version, int layer, int channels, int kbps) {
  if (layer == kMpegLayerReserved || layer > kMpegLayer1 || version < 0 || version > kMpegVersion1) return -1;
  const int(&table)[15] = kBitrates[version == kMpegVersion1 ? 0 : 1][kMpegLayer1 - layer];
  int nearest = -1;
  for (int index = 1; index < 15; ++index) {
    if (!MpegAudioModeAllows(version, layer, channels, table[index])) continue;
    // The strict comparison keeps the earlier entry of a tie, which is the lower one because the
    // rows ascend. For MPEG-1 Layer II with two channels, 104 is as near to 96 as to 112 and gives
    // 96.
    if (nearest < 0 || std::abs(table[index] - kbps) < std::abs(nearest - kbps)) nearest = table[index];
  }
  return nearest;
}

int MpegAudioSampleRateIndex(int version, int hz) {
  // The reserved version has a row of real rates for reading, so it must be refused here by name.
  if (version == kMpegVersionReserved || version < 0 || version > kMpegVersion1) return -1;
  for (int index = 0; index < 3; ++index) {
    if (kMpegAudioSampleRates[version][index] == hz) return index;
  }
  return -1;
}

// Field values go out unchecked, so a -1 from one of the index lookups must be caught before the
// call.
bool WriteMpegAudioHeader(const MpegAudioHeader& header, BitWriter* out) {
  out->PutBits(11, 0x7FF);
  out->PutBits(2, static_cast<uint32_t>(header.version));
  out->PutBits(2, static_cast<uint32_t>(header.layer));
  out->PutBits(1, static_cast<uint32_t>(header.protection));
  out->PutBits(4, static_cast<uint32_t>(header.bitrate_index));
  out->PutBits(2, static_cast<uint32_t>(header.sampling_frequency_index));
  out->PutBits(1, static_cast<uint32_t>(header.padding));
  out->PutBits(1, static_cast<uint32_t>(header.private_bit));
  out->PutBits(2, static_cast<uint32_t>(header.channel_mode));
  out->PutBits(2, static_cast<uint32_t>(header.mode_extension));
  out->PutBits(1, static_cast<uint32_t>(header.copyright));
  out->PutBits(1, static_cast<uint32_t>(header.original));
  out->PutBits(2, static_cast<uint32_t>(header.emphasis));
  return !out->Failed();
}
