// What the H.264 parsers keep of a sequence parameter set, a picture parameter
// set and a slice header, and the readers that fill them from a NAL unit (the
// whole NAL unit from its header byte on, without start code, escaped as
// received). A reader answers 0 when the syntax is complete and within the
// limits of the standard, 1 when it is damaged; a damaged record must not be used.
#pragma once

#include <array>
#include <cstdint>

#include "winbase/types.h"

// Sequence parameter set (7.3.2.1.1 with the VUI of E.1.1).
struct H264SPS {
  int32_t profile_idc = 0;
  int32_t constraint_set0_flag = 0;
  int32_t constraint_set1_flag = 0;
  int32_t constraint_set2_flag = 0;
  int32_t constraint_set3_flag = 0;
  int32_t level_idc = 0;
  int32_t seq_parameter_set_id = 0;
  int32_t chroma_format_idc = 1;
  int32_t separate_colour_plane_flag = 0;
  int32_t bit_depth_luma = 8;
  int32_t bit_depth_chroma = 8;
  int32_t qpprime_y_zero_transform_bypass_flag = 0;
  int32_t seq_scaling_matrix_present_flag = 0;
  std::array<int32_t, 12> seq_scaling_list_present_flag{};
  // Scaling lists by coefficient position (raster order), 0 when not sent.
  std::array<std::array<int32_t, 16>, 6> scaling_list_4x4{};
  std::array<std::array<int32_t, 64>, 6> scaling_list_8x8{};
  int32_t log2_max_frame_num = 4;  // coded value + 4
  int32_t pic_order_cnt_type = 0;
  int32_t log2_max_pic_order_cnt_lsb = 4;  // coded value + 4
  int32_t delta_pic_order_always_zero_flag = 0;
  int32_t offset_for_non_ref_pic = 0;
  int32_t offset_for_top_to_bottom_field = 0;
  int32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
  std::array<int32_t, 255> offset_for_ref_frame{};
  int32_t num_ref_frames = 0;
  int32_t gaps_in_frame_num_value_allowed_flag = 0;
  int32_t pic_width_in_mbs = 0;         // coded value + 1
  int32_t pic_height_in_map_units = 0;  // coded value + 1
  int32_t frame_mbs_only_flag = 1;
  int32_t mb_adaptive_frame_field_flag = 0;
  int32_t direct_8x8_inference_flag = 0;
  int32_t frame_cropping_flag = 0;
  int32_t frame_crop_left_offset = 0;
  int32_t frame_crop_right_offset = 0;
  int32_t frame_crop_top_offset = 0;
  int32_t frame_crop_bottom_offset = 0;
  int32_t vui_parameters_present_flag = 0;
  // VUI.
  int32_t aspect_ratio_info_present_flag = 0;
  int32_t aspect_ratio_idc = 0;
  int32_t sar_width = 0;
  int32_t sar_height = 0;
  int32_t overscan_info_present_flag = 0;
  int32_t overscan_appropriate_flag = 0;
  int32_t video_signal_type_present_flag = 0;
  int32_t video_format = 5;
  int32_t video_full_range_flag = 0;
  int32_t colour_description_present_flag = 0;
  int32_t colour_primaries = 2;
  int32_t transfer_characteristics = 2;
  int32_t matrix_coefficients = 2;
  int32_t chroma_loc_info_present_flag = 0;
  int32_t chroma_sample_loc_type_top_field = 0;
  int32_t chroma_sample_loc_type_bottom_field = 0;
  int32_t timing_info_present_flag = 0;
  uint32_t num_units_in_tick = 0;
  uint32_t time_scale = 0;
  int32_t fixed_frame_rate_flag = 0;
  int32_t nal_hrd_parameters_present_flag = 0;
  int32_t vcl_hrd_parameters_present_flag = 0;
  int64_t hrd_bit_rate = 0;  // bit/s of the first NAL HRD schedule, 0 without one
  int32_t low_delay_hrd_flag = 0;
  int32_t pic_struct_present_flag = 0;
  int32_t bitstream_restriction_flag = 0;
  int32_t max_num_reorder_frames = 0;
  int32_t max_dec_frame_buffering = 0;

  bool operator==(const H264SPS&) const = default;
};

// Picture parameter set (7.3.2.2).
struct H264PPS {
  int32_t seq_parameter_set_id = 0;
  int32_t entropy_coding_mode_flag = 0;
  int32_t bottom_field_pic_order_in_frame_present_flag = 0;
  int32_t num_slice_groups = 1;  // coded value + 1
  int32_t slice_group_map_type = 0;
  std::array<int32_t, 8> run_length{};  // coded values + 1
  std::array<int32_t, 8> top_left{};
  std::array<int32_t, 8> bottom_right{};
  int32_t slice_group_change_direction_flag = 0;
  int32_t slice_group_change_rate = 0;        // coded value + 1
  int32_t num_ref_idx_l0_default_active = 1;  // coded value + 1
  int32_t num_ref_idx_l1_default_active = 1;
  int32_t weighted_pred_flag = 0;
  int32_t weighted_bipred_idc = 0;
  int32_t pic_init_qp = 26;  // 26 + coded value
  int32_t pic_init_qs = 26;
  int32_t chroma_qp_index_offset = 0;
  int32_t deblocking_filter_control_present_flag = 0;
  int32_t constrained_intra_pred_flag = 0;
  int32_t redundant_pic_cnt_present_flag = 0;
  int32_t transform_8x8_mode_flag = 0;
  int32_t pic_scaling_matrix_present_flag = 0;
  int32_t second_chroma_qp_index_offset = 0;

  bool operator==(const H264PPS&) const = default;
};

// Slice types after `mod 5`.
enum H264SliceType : int32_t { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4 };

// Slice header (7.3.3). The reference list modifications, the weight table and
// the reference marking are checked while reading but not kept, except the
// one marking operation that matters for picture order: 5.
struct H264SliceHeader {
  int32_t first_mb_in_slice = 0;
  int32_t slice_type = 0;  // H264SliceType
  int32_t nal_ref_idc = 0;
  int32_t idr = 0;
  int32_t frame_num = 0;
  int32_t field_pic_flag = 0;
  int32_t bottom_field_flag = 0;
  int32_t pic_order_cnt_lsb = 0;
  int32_t delta_pic_order_cnt_bottom = 0;
  std::array<int32_t, 2> delta_pic_order_cnt{};
  int32_t redundant_pic_cnt = 0;
  int32_t direct_spatial_mv_pred_flag = 0;
  int32_t num_ref_idx_l0_active = 0;
  int32_t num_ref_idx_l1_active = 0;
  int32_t luma_log2_weight_denom = 0;
  int32_t chroma_log2_weight_denom = 0;
  int32_t adaptive_ref_pic_marking_mode_flag = 0;
  int32_t memory_management_5 = 0;  // the marking resets frame numbers and picture order
  int32_t cabac_init_idc = 0;
  int32_t slice_qp_delta = 0;
  int32_t sp_for_switch_flag = 0;
  int32_t slice_qs_delta = 0;
  int32_t disable_deblocking_filter_idc = 0;
  int32_t slice_alpha_c0_offset = 0;  // coded value × 2
  int32_t slice_beta_offset = 0;
  int32_t slice_group_change_cycle = 0;
};

int H264ReadSPS(const BYTE* nal, int size, H264SPS* sps);
// Needs the sequence parameter set the picture parameter set refers to.
int H264ReadPPS(const BYTE* nal, int size, const H264SPS& sps, H264PPS* pps);
int H264ReadSliceHeader(const BYTE* nal, int size, const H264SPS& sps, const H264PPS& pps, H264SliceHeader* header);
// first_mb_in_slice of a slice NAL unit; 0 also when it cannot be read.
int H264ReadFirstMbInSlice(const BYTE* nal, int size);
