/*
 * Fills the VUI fields of an H264SPS from the bits of the parameter set. H264ReadVui walks the
 * syntax in coded order, and most groups follow a present flag that decides whether their bits are
 * read; an absent group leaves its fields at the values the record came with. The helpers share
 * one reader, so each must consume all bits of its group, even values nobody keeps, or the fields
 * after it are misread. A false from a helper ends the walk with the record partly filled.
 */
#include "codecs/h264_vui.h"

#include "codecs/bit_reader.h"
#include "codecs/h264_syntax.h"

namespace {

// The one aspect_ratio_idc whose width and height are coded after it instead of looked up.
constexpr int kExtendedSar = 255;

// Sample aspect ratios of Table E-1 by aspect_ratio_idc 1 to 16.
constexpr int kSampleAspect[17][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                      {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                      {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

// Index 14, for example, gives 4:3 from the table and index 0 gives 0:0. Values 17 to 254 have no
// entry and leave both sizes untouched.
void ReadAspectRatio(RbspReader& bits, H264SPS* sps) {
  sps->aspect_ratio_idc = static_cast<int32_t>(bits.ReadBits(8));
  if (sps->aspect_ratio_idc == kExtendedSar) {
    sps->sar_width = static_cast<int32_t>(bits.ReadBits(16));
    sps->sar_height = static_cast<int32_t>(bits.ReadBits(16));
  } else if (sps->aspect_ratio_idc < 17) {
    sps->sar_width = kSampleAspect[sps->aspect_ratio_idc][0];
    sps->sar_height = kSampleAspect[sps->aspect_ratio_idc][1];
  }
}

void ReadVideoSignalType(RbspReader& bits, H264SPS* sps) {
  sps->video_format = static_cast<int32_t>(bits.ReadBits(3));
  sps->video_full_range_flag = static_cast<int32_t>(bits.ReadBit());
  sps->colour_description_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (sps->colour_description_present_flag) {
    sps->colour_primaries = static_cast<int32_t>(bits.ReadBits(8));
    sps->transfer_characteristics = static_cast<int32_t>(bits.ReadBits(8));
    sps->matrix_coefficients = static_cast<int32_t>(bits.ReadBits(8));
  }
}

// hrd_parameters() (E.1.2); `bitRate` gets the rate of the first schedule.
bool ReadHrd(RbspReader& bits, int64_t* bitRate) {
  // Coded as the count minus one. The limit bounds the loop when the data is damaged.
  const uint32_t cpbCount = bits.ReadUE() + 1;
  if (cpbCount > 32) return false;
  const int bitRateScale = static_cast<int>(bits.ReadBits(4));
  bits.ReadBits(4);  // cpb_size_scale
  for (uint32_t i = 0; i < cpbCount; ++i) {
    const uint32_t bitRateValue = bits.ReadUE();
    bits.ReadUE();   // cpb_size_value_minus1
    bits.ReadBit();  // cbr_flag
    if (bitRateValue == UINT32_MAX) return false;
    // Only the first schedule is kept; the rest are read to move past them. Widening to 64 bits
    // before the addition leaves room for a shift of up to 21. A coded 15624 with scale 0 gives
    // 15625 << 6 = 1000000 bit/s.
    if (i == 0) *bitRate = (static_cast<int64_t>(bitRateValue) + 1) << (6 + bitRateScale);
  }
  bits.ReadBits(20);  // the four delay and offset lengths
  return true;
}

bool ReadBitstreamRestriction(RbspReader& bits, H264SPS* sps) {
  bits.ReadBit();                             // motion_vectors_over_pic_boundaries_flag
  for (int i = 0; i < 4; ++i) bits.ReadUE();  // bytes/bits limits and motion vector lengths
  const uint32_t reorder = bits.ReadUE();
  const uint32_t buffering = bits.ReadUE();
  // Both values are tested before either is stored, so a refused pair leaves the record's two
  // limits as they were.
  if (reorder > 16 || buffering > 16) return false;
  sps->max_num_reorder_frames = static_cast<int32_t>(reorder);
  sps->max_dec_frame_buffering = static_cast<int32_t>(buffering);
  return true;
}

}  // namespace

bool H264ReadVui(RbspReader& bits, H264SPS* sps) {
  sps->aspect_ratio_info_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (sps->aspect_ratio_info_present_flag) ReadAspectRatio(bits, sps);
  sps->overscan_info_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (sps->overscan_info_present_flag) sps->overscan_appropriate_flag = static_cast<int32_t>(bits.ReadBit());
  sps->video_signal_type_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (sps->video_signal_type_present_flag) ReadVideoSignalType(bits, sps);
  sps->chroma_loc_info_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (sps->chroma_loc_info_present_flag) {
    sps->chroma_sample_loc_type_top_field = static_cast<int32_t>(bits.ReadUE());
    sps->chroma_sample_loc_type_bottom_field = static_cast<int32_t>(bits.ReadUE());
    if (sps->chroma_sample_loc_type_top_field > 5 || sps->chroma_sample_loc_type_bottom_field > 5) return false;
  }
  sps->timing_info_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (sps->timing_info_present_flag) {
    // These take all 32 bits, hence the unsigned fields.
    sps->num_units_in_tick = bits.ReadBits(32);
    sps->time_scale = bits.ReadBits(32);
    sps->fixed_frame_rate_flag = static_cast<int32_t>(bits.ReadBit());
  }
  // The VCL rate is read into a local and dropped, so that it cannot replace the NAL rate in
  // hrd_bit_rate.
  int64_t vclBitRate = 0;
  sps->nal_hrd_parameters_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (sps->nal_hrd_parameters_present_flag && !ReadHrd(bits, &sps->hrd_bit_rate)) return false;
  sps->vcl_hrd_parameters_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (sps->vcl_hrd_parameters_present_flag && !ReadHrd(bits, &vclBitRate)) return false;
  // The flag is coded once, after both HRD blocks, if either is there. Reading it without them
  // would shift everything after it by one bit.
  if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag) {
    sps->low_delay_hrd_flag = static_cast<int32_t>(bits.ReadBit());
  }
  sps->pic_struct_present_flag = static_cast<int32_t>(bits.ReadBit());
  sps->bitstream_restriction_flag = static_cast<int32_t>(bits.ReadBit());
  return !sps->bitstream_restriction_flag || ReadBitstreamRestriction(bits, sps);
}
