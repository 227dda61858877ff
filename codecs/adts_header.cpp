/*
 * Converts between the packed 7-byte ADTS header and a struct of its fields, and derives from
 * those fields the sample rate, channel count, frame samples and the two-byte AudioSpecificConfig.
 * Reading and writing use the same bit layout, so a change to one needs the same change in the
 * other. The functions keep no state, and reading checks neither the syncword nor the field
 * values; a caller finds a sync position first and needs 7 bytes from there.
 */
#include "codecs/adts_header.h"

namespace {

// The position is the sampling_frequency_index itself, looked up in both directions, so the order
// must not change.
constexpr int kAdtsSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
constexpr int kSamplesPerBlock = 1024;

}  // namespace

int FindAdtsSync(const BYTE* data, int length) {
  // The test reads two bytes, so the last byte is never a start and a length of 0 or 1 gives -1.
  // Only 12 bits are compared, so payload bytes can match too.
  for (int i = 0; i + 1 < length; ++i) {
    if (IsAdtsSync(data + i)) return i;
  }
  return -1;
}

AdtsHeader ReadAdtsHeader(const BYTE* d) {
  AdtsHeader h;
  h.syncword = (d[0] << 4) | (d[1] >> 4);
  h.id = (d[1] >> 3) & 1;
  h.layer = (d[1] >> 1) & 3;
  h.protection_absent = d[1] & 1;
  h.profile = d[2] >> 6;
  h.sampling_frequency_index = (d[2] >> 2) & 0x0F;
  h.private_bit = (d[2] >> 1) & 1;
  h.channel_configuration = ((d[2] & 1) << 2) | (d[3] >> 6);
  h.original_copy = (d[3] >> 5) & 1;
  h.home = (d[3] >> 4) & 1;
  h.copyright_identification_bit = (d[3] >> 3) & 1;
  h.copyright_identification_start = (d[3] >> 2) & 1;
  // The 13-bit length spans three bytes: 2 bits, 8 bits, 3 bits. A length of 371 is stored as 0,
  // 46 and 3, since 46 * 8 + 3 = 371.
  h.aac_frame_length = ((d[3] & 3) << 11) | (d[4] << 3) | (d[5] >> 5);
  h.adts_buffer_fullness = ((d[5] & 0x1F) << 6) | (d[6] >> 2);
  h.number_of_raw_data_blocks_in_frame = d[6] & 3;
  return h;
}

int AdtsHeaderLength(const AdtsHeader& header) {
  return header.protection_absent ? kAdtsHeaderSize : kAdtsHeaderSize + 2;
}

int AdtsSampleRate(int samplingFrequencyIndex) {
  return samplingFrequencyIndex >= 0 && samplingFrequencyIndex < 13 ? kAdtsSampleRates[samplingFrequencyIndex] : 0;
}

int AdtsChannels(int channelConfiguration) { return channelConfiguration == 7 ? 8 : channelConfiguration; }

int AdtsFrameSamples(const AdtsHeader& header) {
  // The field holds the number of blocks minus one: 0 means 1024 samples, 3 means 4096.
  return (header.number_of_raw_data_blocks_in_frame + 1) * kSamplesPerBlock;
}

std::array<BYTE, 2> AudioSpecificConfig(const AdtsHeader& header) {
  // Packs 5 bits of object type, 4 of frequency index and 4 of channels, leaving the last 3 bits
  // zero. Profile 1, index 3 (48000 Hz) and 2 channels give 0x11 0x90.
  return {static_cast<BYTE>(((header.profile + 1) << 3) | (header.sampling_frequency_index >> 1)),
          static_cast<BYTE>(((header.sampling_frequency_index & 1) << 7) | (header.channel_configuration << 3))};
}

void WriteAdtsHeader(const AdtsHeader& h, BYTE* out) {
  out[0] = 0xFF;
  // Each field is masked to its width, so an oversized value loses its high bits instead of
  // spilling into its neighbours.
  out[1] = static_cast<BYTE>(0xF0 | (h.id & 1) << 3 | (h.layer & 3) << 1 | (h.protection_absent & 1));
  out[2] = static_cast<BYTE>((h.profile & 3) << 6 | (h.sampling_frequency_index & 0x0F) << 2 |
                             (h.private_bit & 1) << 1 | (h.channel_configuration >> 2 & 1));
  out[3] = static_cast<BYTE>((h.channel_configuration & 3) << 6 | (h.original_copy & 1) << 5 | (h.home & 1) << 4 |
                             (h.copyright_identification_bit & 1) << 3 | (h.copyright_identification_start & 1) << 2 |
                             (h.aac_frame_length >> 11 & 3));
  out[4] = static_cast<BYTE>(h.aac_frame_length >> 3 & 0xFF);
  out[5] = static_cast<BYTE>((h.aac_frame_length & 7) << 5 | (h.adts_buffer_fullness >> 6 & 0x1F));
  out[6] = static_cast<BYTE>((h.adts_buffer_fullness & 0x3F) << 2 | (h.number_of_raw_data_blocks_in_frame & 3));
}

int AdtsSampleRateIndex(int hz) {
  for (int index = 0; index < 13; ++index) {
    if (kAdtsSampleRates[index] == hz) return index;
  }
  return -1;
}
