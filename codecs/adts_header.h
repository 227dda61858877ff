// ADTS frame headers of an AAC stream (ISO/IEC 13818-7, 14496-3) and the
// AudioSpecificConfig they imply.
#pragma once

#include <array>

#include "winbase/types.h"

inline constexpr int kAdtsHeaderSize = 7;  // without CRC

struct AdtsHeader {
  int syncword = 0;
  int id = 0;
  int layer = 0;
  int protection_absent = 1;
  int profile = 0;
  int sampling_frequency_index = 0;
  int private_bit = 0;
  int channel_configuration = 0;
  int original_copy = 0;
  int home = 0;
  int copyright_identification_bit = 0;
  int copyright_identification_start = 0;
  int aac_frame_length = 0;
  int adts_buffer_fullness = 0;
  int number_of_raw_data_blocks_in_frame = 0;
};

// True when the two bytes at `data` are an ADTS syncword: 0xFF, then a byte
// with its upper four bits set.
inline bool IsAdtsSync(const BYTE* data) { return data[0] == 0xFF && (data[1] & 0xF0) == 0xF0; }
// The first position i where an ADTS syncword begins; -1 when none lies
// before the last byte.
int FindAdtsSync(const BYTE* data, int length);
// Reads the 7 header bytes at `data`.
AdtsHeader ReadAdtsHeader(const BYTE* data);
// Header bytes: 7, or 9 with the CRC.
int AdtsHeaderLength(const AdtsHeader& header);
// Hz by sampling_frequency_index; 0 for the reserved indices 13 to 15.
int AdtsSampleRate(int samplingFrequencyIndex);
// Channels by channel_configuration: 7 means 8 channels.
int AdtsChannels(int channelConfiguration);
// Samples in the frame: 1024 per raw data block.
int AdtsFrameSamples(const AdtsHeader& header);
// Audio object type profile + 1, the sampling frequency index and the channel configuration.
std::array<BYTE, 2> AudioSpecificConfig(const AdtsHeader& header);

// The 7 header bytes (no CRC) of `header` into `out`; the syncword is always
// written, whatever `header.syncword` holds.
void WriteAdtsHeader(const AdtsHeader& header, BYTE* out);
// The sampling frequency index of `hz`; -1 for a rate outside the table.
int AdtsSampleRateIndex(int hz);
