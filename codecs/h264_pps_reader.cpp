// pic_parameter_set_rbsp() (7.3.2.2).
#include <cstdint>

#include "codecs/bit_reader.h"
#include "codecs/h264_scaling_list.h"
#include "codecs/h264_syntax.h"

namespace {

constexpr uint32_t kMaxSliceGroups = 8;

// The smallest width that can code `value` different ids: 2 gives 1, 5 gives 3, 8 gives 3. The
// caller passes 2 to 8, well below the point where the shift would leave 32 bits.
uint32_t CeilLog2(uint32_t value) {
  uint32_t bits = 0;
  while ((1u << bits) < value) ++bits;
  return bits;
}

// Runs are coded minus one. Checking against picSize before adding 1 keeps the stored length
// within 1 to picSize.
bool ReadRunLengths(RbspReader& bits, uint32_t picSize, H264PPS* pps) {
  for (int i = 0; i < pps->num_slice_groups; ++i) {
    const uint32_t run = bits.ReadUE();
    if (run >= picSize) return false;
    pps->run_length[i] = static_cast<int32_t>(run) + 1;
  }
  return true;
}

// The last group has no rectangle of its own, hence one fewer entry than there are groups. Corners
// are raster addresses, so the columns need their own check: at width 10, corners 12 and 35 are
// columns 2 and 5 and pass, while 12 and 31 are columns 2 and 1 and are refused.
bool ReadRectangles(RbspReader& bits, uint32_t picSize, uint32_t width, H264PPS* pps) {
  for (int i = 0; i + 1 < pps->num_slice_groups; ++i) {
    const uint32_t topLeft = bits.ReadUE();
    const uint32_t bottomRight = bits.ReadUE();
    if (topLeft > bottomRight || bottomRight >= picSize || topLeft % width > bottomRight % width) return false;
    pps->top_left[i] = static_cast<int32_t>(topLeft);
    pps->bottom_right[i] = static_cast<int32_t>(bottomRight);
  }
  return true;
}

// Map types 3 to 5 describe one group growing at the expense of the other, so a count other than
// two is damage. The rate is stored as at least 1, which SliceGroupChangeCycle relies on to end
// its loop.
bool ReadChangingGroups(RbspReader& bits, uint32_t picSize, H264PPS* pps) {
  if (pps->num_slice_groups != 2) return false;
  pps->slice_group_change_direction_flag = static_cast<int32_t>(bits.ReadBit());
  const uint32_t rate = bits.ReadUE();
  if (rate >= picSize) return false;
  pps->slice_group_change_rate = static_cast<int32_t>(rate) + 1;
  return true;
}

// The explicit map is checked, not kept.
bool ReadExplicitMap(RbspReader& bits, uint32_t picSize, H264PPS* pps) {
  // picSize is not 0 here, so a sum that wraps to 0 is refused as well.
  if (bits.ReadUE() + 1 != picSize) return false;
  const int idBits = static_cast<int>(CeilLog2(static_cast<uint32_t>(pps->num_slice_groups)));
  // Running out of data ends the loop early and still returns true; H264ReadPPS turns that into an
  // error through its final Failed check.
  for (uint32_t i = 0; i < picSize && !bits.Failed(); ++i) {
    // The id width can hold more than the group count: three groups take 2 bits, so an id of 3 can
    // be coded and has to be refused.
    if (bits.ReadBits(idBits) >= static_cast<uint32_t>(pps->num_slice_groups)) return false;
  }
  return true;
}

bool ReadSliceGroups(RbspReader& bits, const H264SPS& sps, H264PPS* pps) {
  const uint32_t groups = bits.ReadUE() + 1;
  // 0 appears when adding 1 wraps. The upper limit also bounds the loops that fill the per-group
  // fields.
  if (groups == 0 || groups > kMaxSliceGroups) return false;
  pps->num_slice_groups = static_cast<int32_t>(groups);
  if (groups == 1) return true;
  const uint32_t mapType = bits.ReadUE();
  if (mapType > 6) return false;
  pps->slice_group_map_type = static_cast<int32_t>(mapType);
  const uint32_t width = static_cast<uint32_t>(sps.pic_width_in_mbs);
  const uint32_t picSize = width * static_cast<uint32_t>(sps.pic_height_in_map_units);
  // Also guarantees a nonzero width for the column remainders in ReadRectangles.
  if (picSize == 0) return false;
  switch (mapType) {
    case 0: return ReadRunLengths(bits, picSize, pps);
    case 2: return ReadRectangles(bits, picSize, width, pps);
    case 3:
    case 4:
    case 5: return ReadChangingGroups(bits, picSize, pps);
    case 6: return ReadExplicitMap(bits, picSize, pps);
    // Type 1 carries no further fields.
    default: return true;
  }
}

bool ReadQuantisation(RbspReader& bits, const H264SPS& sps, H264PPS* pps) {
  // Each luma bit above 8 extends the range downwards by 6: the lowest coded value is -26 for 8
  // bits and -38 for 10 bits, so pic_init_qp goes down to 0 or -12.
  const int32_t lowest = -(26 + 6 * (sps.bit_depth_luma - 8));
  const int32_t qp = bits.ReadSE();
  const int32_t qs = bits.ReadSE();
  const int32_t chromaOffset = bits.ReadSE();
  if (qp < lowest || qp > 25 || qs < -26 || qs > 25 || chromaOffset < -12 || chromaOffset > 12) return false;
  pps->pic_init_qp = 26 + qp;
  pps->pic_init_qs = 26 + qs;
  pps->chroma_qp_index_offset = chromaOffset;
  // The second chroma offset equals the first unless ReadExtension reads one of its own, so this
  // has to run before it.
  pps->second_chroma_qp_index_offset = chromaOffset;
  return true;
}

// The part after redundant_pic_cnt_present_flag, present when more than the stop bit remains.
bool ReadExtension(RbspReader& bits, const H264SPS& sps, H264PPS* pps) {
  pps->transform_8x8_mode_flag = static_cast<int32_t>(bits.ReadBit());
  pps->pic_scaling_matrix_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (pps->pic_scaling_matrix_present_flag) {
    // The six 4×4 lists can come without the 8×8 ones, which need transform_8x8_mode_flag: two of
    // them, or six for 4:4:4.
    const int lists = 6 + (pps->transform_8x8_mode_flag ? (sps.chroma_format_idc == 3 ? 6 : 2) : 0);
    int32_t list[64];
    for (int i = 0; i < lists; ++i) {
      // The lists are decoded to check them and to reach the offset behind them; their values are
      // dropped.
      if (bits.ReadBit() && !H264ReadScalingList(bits, i, list)) return false;
    }
  }
  const int32_t offset = bits.ReadSE();
  if (offset < -12 || offset > 12) return false;
  pps->second_chroma_qp_index_offset = offset;
  return true;
}

bool ReadPps(RbspReader& bits, const H264SPS& sps, H264PPS* pps) {
  bits.ReadBits(8);                       // NAL unit header
  if (bits.ReadUE() > 255) return false;  // pic_parameter_set_id
  const uint32_t spsId = bits.ReadUE();
  if (spsId > 31) return false;
  pps->seq_parameter_set_id = static_cast<int32_t>(spsId);
  pps->entropy_coding_mode_flag = static_cast<int32_t>(bits.ReadBit());
  pps->bottom_field_pic_order_in_frame_present_flag = static_cast<int32_t>(bits.ReadBit());
  if (!ReadSliceGroups(bits, sps, pps)) return false;
  const uint32_t refL0 = bits.ReadUE();
  const uint32_t refL1 = bits.ReadUE();
  if (refL0 > 31 || refL1 > 31) return false;
  pps->num_ref_idx_l0_default_active = static_cast<int32_t>(refL0) + 1;
  pps->num_ref_idx_l1_default_active = static_cast<int32_t>(refL1) + 1;
  pps->weighted_pred_flag = static_cast<int32_t>(bits.ReadBit());
  pps->weighted_bipred_idc = static_cast<int32_t>(bits.ReadBits(2));
  if (pps->weighted_bipred_idc > 2 || !ReadQuantisation(bits, sps, pps)) return false;
  pps->deblocking_filter_control_present_flag = static_cast<int32_t>(bits.ReadBit());
  pps->constrained_intra_pred_flag = static_cast<int32_t>(bits.ReadBit());
  pps->redundant_pic_cnt_present_flag = static_cast<int32_t>(bits.ReadBit());
  return bits.BitsLeft() <= 1 || ReadExtension(bits, sps, pps);
}

}  // namespace

// `sps` has to be the set this PPS refers to: it supplies the map size, luma depth and chroma
// format that the parsing depends on, and the id read is stored without being compared. Parsing
// goes into a local record, so `*pps` keeps its old content on an error.
int H264ReadPPS(const BYTE* nal, int size, const H264SPS& sps, H264PPS* pps) {
  if (!nal || !pps || size < 2) return 1;
  RbspReader bits(nal, size);
  H264PPS read;
  if (!ReadPps(bits, sps, &read) || bits.Failed()) return 1;
  *pps = read;
  return 0;
}
