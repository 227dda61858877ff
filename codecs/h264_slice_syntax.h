// The slice_header() syntax (7.3.3) written once for two uses: reading a
// header into a record, and rewriting it field by field with a changed
// slice_qp_delta. `Io` supplies the field accessors:
//   uint32_t Bits(int n); uint32_t UE(); int32_t SE();
//   int32_t QpDelta();  // slice_qp_delta as coded (the rewriter writes it changed)
//   bool Failed();
#pragma once

#include <cstdint>

#include "codecs/h264_syntax.h"

namespace h264_slice_syntax {

constexpr int kIdrNalType = 5;
// Limits both the modification commands of one list and its active entries.
constexpr uint32_t kMaxListEntries = 32;
// Bounds the marking loop when damaged data never delivers the closing 0.
constexpr uint32_t kMaxMarkingOperations = 32;

inline bool IsB(int32_t type) { return type == kSliceB; }
inline bool IsIntra(int32_t type) { return type == kSliceI || type == kSliceSI; }

// ref_pic_list_modification() (7.3.3.1) for one list.
template <class Io>
bool ListModification(Io& io) {
  if (!io.Bits(1)) return true;
  for (uint32_t entries = 0;; ++entries) {
    const uint32_t idc = io.UE();
    // Tested before the limit, so 32 commands followed by the closing 3 still pass, while a 33rd
    // command is refused.
    if (idc == 3) return true;
    if (idc > 3 || entries >= kMaxListEntries || io.Failed()) return false;
    io.UE();  // abs_diff_pic_num_minus1 or long_term_pic_num
  }
}

// The weights are not kept, yet each has to go through `io`: the fields behind them are found only
// by parsing these, and the rewriter copies what it reads. Luma has one weight and offset, chroma
// a pair for each of its two planes.
template <class Io>
bool WeightEntries(Io& io, int32_t count, bool chroma) {
  for (int32_t i = 0; i < count && !io.Failed(); ++i) {
    if (io.Bits(1)) {  // luma_weight_flag
      io.SE();
      io.SE();
    }
    if (chroma && io.Bits(1)) {  // chroma_weight_flag
      for (int j = 0; j < 4; ++j) io.SE();
    }
  }
  return !io.Failed();
}

// pred_weight_table() (7.3.3.2).
template <class Io>
bool PredWeightTable(Io& io, const H264SPS& sps, H264SliceHeader* h) {
  // Separately coded colour planes are each treated like monochrome, so they carry no chroma
  // weights.
  const bool chroma = !sps.separate_colour_plane_flag && sps.chroma_format_idc != 0;
  const uint32_t luma = io.UE();
  if (luma > 7) return false;
  h->luma_log2_weight_denom = static_cast<int32_t>(luma);
  if (chroma) {
    const uint32_t chromaDenom = io.UE();
    if (chromaDenom > 7) return false;
    h->chroma_log2_weight_denom = static_cast<int32_t>(chromaDenom);
  }
  if (!WeightEntries(io, h->num_ref_idx_l0_active, chroma)) return false;
  // Needs the counts that ReferenceCounts stored earlier; only B slices have a second list.
  return !IsB(h->slice_type) || WeightEntries(io, h->num_ref_idx_l1_active, chroma);
}

// dec_ref_pic_marking() (7.3.3.3).
template <class Io>
bool RefPicMarking(Io& io, H264SliceHeader* h) {
  if (h->idr) {
    io.Bits(2);  // no_output_of_prior_pics_flag, long_term_reference_flag
    return true;
  }
  h->adaptive_ref_pic_marking_mode_flag = static_cast<int32_t>(io.Bits(1));
  if (!h->adaptive_ref_pic_marking_mode_flag) return true;
  for (uint32_t operations = 0;; ++operations) {
    const uint32_t op = io.UE();
    if (op == 0) return true;
    if (op > 6 || operations >= kMaxMarkingOperations || io.Failed()) return false;
    // H264PictureOrder uses this flag to restart its count after the picture.
    if (op == 5) h->memory_management_5 = 1;
    // Operation 3 takes two operands, so it matches here and again below, in the order they are
    // coded.
    if (op == 1 || op == 3) io.UE();  // difference_of_pic_nums_minus1
    if (op == 2) io.UE();             // long_term_pic_num
    if (op == 3 || op == 6) io.UE();  // long_term_frame_idx
    if (op == 4) io.UE();             // max_long_term_frame_idx_plus1
  }
}

template <class Io>
bool PictureOrder(Io& io, const H264SPS& sps, const H264PPS& pps, H264SliceHeader* h) {
  // A single field has just one count, so the bottom delta is coded for frames alone.
  const bool bottomPresent = pps.bottom_field_pic_order_in_frame_present_flag && !h->field_pic_flag;
  if (sps.pic_order_cnt_type == 0) {
    // Type 2 reads nothing here, since its count comes from frame_num.
    h->pic_order_cnt_lsb = static_cast<int32_t>(io.Bits(sps.log2_max_pic_order_cnt_lsb));
    if (bottomPresent) h->delta_pic_order_cnt_bottom = io.SE();
  } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
    h->delta_pic_order_cnt[0] = io.SE();
    if (bottomPresent) h->delta_pic_order_cnt[1] = io.SE();
  }
  if (pps.redundant_pic_cnt_present_flag) {
    const uint32_t redundant = io.UE();
    if (redundant > 127) return false;
    h->redundant_pic_cnt = static_cast<int32_t>(redundant);
  }
  return true;
}

template <class Io>
bool ReferenceCounts(Io& io, const H264PPS& pps, H264SliceHeader* h) {
  // The PPS defaults go in first and an override replaces them. A P slice with an override changes
  // list 0 alone, and intra slices have no override flag to read.
  h->num_ref_idx_l0_active = pps.num_ref_idx_l0_default_active;
  h->num_ref_idx_l1_active = pps.num_ref_idx_l1_default_active;
  if (IsIntra(h->slice_type) || !io.Bits(1)) return true;  // num_ref_idx_active_override_flag
  const uint32_t l0 = io.UE();
  // Refused before 1 is added, which keeps the stored count within 1 to 32.
  if (l0 >= kMaxListEntries) return false;
  h->num_ref_idx_l0_active = static_cast<int32_t>(l0) + 1;
  if (!IsB(h->slice_type)) return true;
  const uint32_t l1 = io.UE();
  if (l1 >= kMaxListEntries) return false;
  h->num_ref_idx_l1_active = static_cast<int32_t>(l1) + 1;
  return true;
}

template <class Io>
bool Quantisation(Io& io, const H264SPS& sps, const H264PPS& pps, H264SliceHeader* h) {
  if (pps.entropy_coding_mode_flag && !IsIntra(h->slice_type)) {
    const uint32_t cabacInit = io.UE();
    if (cabacInit > 2) return false;
    h->cabac_init_idc = static_cast<int32_t>(cabacInit);
  }
  // The value as coded comes back even when the accessor writes a changed one, so the check below
  // fits the `pps` the slice was coded with.
  h->slice_qp_delta = io.QpDelta();
  // In 64 bits: a damaged slice_qp_delta reaches the 32-bit limits.
  const int64_t qp = int64_t{pps.pic_init_qp} + h->slice_qp_delta;
  // With pic_init_qp 26, a delta of -30 gives -4: refused at 8 bits, where the lowest QP is 0, but
  // valid at 10 bits, where it is -12.
  if (qp < -6 * (sps.bit_depth_luma - 8) || qp > 51) return false;
  if (h->slice_type == kSliceSP || h->slice_type == kSliceSI) {
    // The switch flag exists for SP slices alone, while the QS delta follows for both SP and SI.
    if (h->slice_type == kSliceSP) h->sp_for_switch_flag = static_cast<int32_t>(io.Bits(1));
    h->slice_qs_delta = io.SE();
  }
  return true;
}

template <class Io>
bool Deblocking(Io& io, const H264PPS& pps, H264SliceHeader* h) {
  if (!pps.deblocking_filter_control_present_flag) return true;
  const uint32_t idc = io.UE();
  if (idc > 2) return false;
  h->disable_deblocking_filter_idc = static_cast<int32_t>(idc);
  // With the filter off no offsets are coded. The -51 recorded instead cannot be mistaken for a
  // coded offset, as those end up within -12 to 12.
  if (idc == 1) {
    h->slice_alpha_c0_offset = -51;
    h->slice_beta_offset = -51;
    return true;
  }
  // The _div2 values are checked before doubling: a damaged one would overflow.
  const int32_t alphaDiv2 = io.SE();
  const int32_t betaDiv2 = io.SE();
  if (alphaDiv2 < -6 || alphaDiv2 > 6 || betaDiv2 < -6 || betaDiv2 > 6) return false;
  h->slice_alpha_c0_offset = alphaDiv2 * 2;
  h->slice_beta_offset = betaDiv2 * 2;
  return true;
}

// slice_group_change_cycle takes Ceil(Log2(PicSizeInMapUnits ÷ SliceGroupChangeRate + 1)) bits.
template <class Io>
void SliceGroupChangeCycle(Io& io, const H264SPS& sps, const H264PPS& pps, H264SliceHeader* h) {
  if (pps.num_slice_groups <= 1 || pps.slice_group_map_type < 3 || pps.slice_group_map_type > 5) return;
  const uint64_t picSize = static_cast<uint64_t>(sps.pic_width_in_mbs) * sps.pic_height_in_map_units;
  const uint64_t rate = static_cast<uint64_t>(pps.slice_group_change_rate);
  // Multiplying out avoids the fraction: the loop finds the smallest width where rate * 2^bits
  // reaches picSize + rate. For picSize 99 and rate 10 the target is 109; 3 bits give 80, 4 bits
  // give 160, so the field has 4 bits. The rate must be at least 1 or the loop would not end.
  int bits = 0;
  while ((rate << bits) < picSize + rate) ++bits;
  h->slice_group_change_cycle = static_cast<int32_t>(io.Bits(bits));
}

template <class Io>
bool PictureIdentity(Io& io, const H264SPS& sps, H264SliceHeader* h) {
  // Without frame_mbs_only_flag a map unit covers two macroblock rows: 120 by 34 units make 8160
  // macroblocks.
  const uint64_t picSizeInMbs =
      static_cast<uint64_t>(sps.pic_width_in_mbs) * sps.pic_height_in_map_units * (2 - sps.frame_mbs_only_flag);
  const uint32_t firstMb = io.UE();
  const uint32_t sliceType = io.UE();
  // The PPS id is read inside the condition, after the two fields coded before it, so the operands
  // cannot be reordered.
  if (firstMb >= picSizeInMbs || sliceType > 9 || io.UE() > 255) return false;  // ... pic_parameter_set_id
  h->first_mb_in_slice = static_cast<int32_t>(firstMb);
  // Types 5 to 9 repeat 0 to 4 with the added promise that the whole picture uses that type; 7
  // becomes 2.
  h->slice_type = static_cast<int32_t>(sliceType % 5);
  if (sps.separate_colour_plane_flag) io.Bits(2);  // colour_plane_id
  h->frame_num = static_cast<int32_t>(io.Bits(sps.log2_max_frame_num));
  if (!sps.frame_mbs_only_flag) {
    h->field_pic_flag = static_cast<int32_t>(io.Bits(1));
    if (h->field_pic_flag) h->bottom_field_flag = static_cast<int32_t>(io.Bits(1));
  }
  // The short circuit matters: idr_pic_id is consumed for IDR pictures alone.
  return !h->idr || io.UE() <= 65535;  // idr_pic_id
}

// 0 when the header was read (or rewritten) in full, 1 when it is damaged.
template <class Io>
int SliceHeader(Io& io, const H264SPS& sps, const H264PPS& pps, H264SliceHeader* h) {
  // From here on the calls follow the order of the bitstream and cannot be swapped. Later steps
  // also depend on what earlier ones stored: the slice type decides which parts exist,
  // field_pic_flag whether a bottom delta is coded, and the reference counts how many weights
  // follow.
  const uint32_t nalHeader = io.Bits(8);
  h->nal_ref_idc = static_cast<int32_t>((nalHeader >> 5) & 3);
  h->idr = (nalHeader & 0x1F) == kIdrNalType;
  if (!PictureIdentity(io, sps, h) || !PictureOrder(io, sps, pps, h)) return 1;
  if (IsB(h->slice_type)) h->direct_spatial_mv_pred_flag = static_cast<int32_t>(io.Bits(1));
  if (!ReferenceCounts(io, pps, h)) return 1;
  if (!IsIntra(h->slice_type) && !ListModification(io)) return 1;
  if (IsB(h->slice_type) && !ListModification(io)) return 1;
  const bool weighted = (pps.weighted_pred_flag && (h->slice_type == kSliceP || h->slice_type == kSliceSP)) ||
                        (pps.weighted_bipred_idc == 1 && IsB(h->slice_type));
  if (weighted && !PredWeightTable(io, sps, h)) return 1;
  // Marking commands are present for reference pictures only, those with a nonzero nal_ref_idc.
  if (h->nal_ref_idc && !RefPicMarking(io, h)) return 1;
  if (!Quantisation(io, sps, pps, h) || !Deblocking(io, pps, h)) return 1;
  SliceGroupChangeCycle(io, sps, pps, h);
  // Catches reads past the data in steps that do not test for it themselves, and for the rewriter
  // a full output buffer.
  return io.Failed() ? 1 : 0;
}

}  // namespace h264_slice_syntax
