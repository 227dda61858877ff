// MPEG audio frame headers (MPEG-1, MPEG-2 and MPEG-2.5, Layers I to III):
// finding the sync bytes, reading the 32-bit header and what follows from it
// (bitrate, sample rate, samples and bytes per frame).
#pragma once

#include "winbase/types.h"

class BitWriter;

inline constexpr int kMpegAudioHeaderSize = 4;

// MpegAudioHeader::version values.
inline constexpr int kMpegVersion25 = 0;
inline constexpr int kMpegVersionReserved = 1;
inline constexpr int kMpegVersion2 = 2;
inline constexpr int kMpegVersion1 = 3;

// MpegAudioHeader::layer values (the header's field, not the layer number).
inline constexpr int kMpegLayerReserved = 0;
inline constexpr int kMpegLayer3 = 1;
inline constexpr int kMpegLayer2 = 2;
inline constexpr int kMpegLayer1 = 3;

// The header fields, most significant bit first.
struct MpegAudioHeader {
  int sync = 0;  // 11 bits
  int version = 0;
  int layer = 0;
  int protection = 0;
  int bitrate_index = 0;
  int sampling_frequency_index = 0;
  int padding = 0;
  int private_bit = 0;
  int channel_mode = 0;  // 3: single channel
  int mode_extension = 0;
  int copyright = 0;
  int original = 0;
  int emphasis = 0;
};

// The first position before the last of `length` bytes where byte 0xFF is
// followed by a byte with all of the bits 0x70 set (so MPEG-2.5 and the
// reserved version are never found); -1 when there is none.
int FindMpegAudioSync(const BYTE* data, int length);
// Reads the header in the 4 bytes at `data`.
MpegAudioHeader ReadMpegAudioHeader(const BYTE* data);

// kbit/s from the bitrate table of the version and layer: 0 for index 0
// (free format), -1 for index 15 or a reserved layer.
int MpegAudioBitrateKbps(const MpegAudioHeader& header);
// Hz; 1 for the reserved sampling frequency index 3.
int MpegAudioSampleRate(const MpegAudioHeader& header);
int MpegAudioChannels(const MpegAudioHeader& header);
// 384 for Layer I, 576 for Layer III of MPEG-2 and 2.5, else 1152.
int MpegAudioFrameSamples(const MpegAudioHeader& header);
// The frame's length in bytes, header included; 0 when the header gives no
// usable frame (free format, bitrate index 15, reserved layer or sampling
// frequency).
int MpegAudioFrameLength(const MpegAudioHeader& header);

// The bitrate index of `kbps` in the table of the version and layer (the
// header's field values); -1 when the table has no such bitrate (free format
// is not written).
int MpegAudioBitrateIndex(int version, int layer, int kbps);
// Whether MPEG-1 Layer II allows the bitrate with that many channels
// (ISO/IEC 11172-3: one channel up to 192 kbit/s, two channels 64 kbit/s and
// up, 80 excepted); every other version and layer allows its whole table.
bool MpegAudioModeAllows(int version, int layer, int channels, int kbps);
// The bitrate of the version's and layer's table nearest `kbps` that the
// channels allow (the lower one of two as near); -1 for no table.
int NearestAllowedMpegAudioBitrate(int version, int layer, int channels, int kbps);
// The sampling frequency index of `hz` for the version; -1 when it has none.
int MpegAudioSampleRateIndex(int version, int hz);
// The 32-bit header (sync bits set, whatever `header.sync` holds); false when
// the writer has no room.
bool WriteMpegAudioHeader(const MpegAudioHeader& header, BitWriter* out);
