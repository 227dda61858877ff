// seq_parameter_set_rbsp() (7.3.2.1.1).
#include "codecs/bit_reader.h"
#include "codecs/h264_scaling_list.h"
#include "codecs/h264_syntax.h"
#include "codecs/h264_vui.h"

namespace {

// Applies to the width and to the height in map units, so their product stays within 2^20 and fits
// the 32-bit arithmetic of ReadSliceGroups.
constexpr uint32_t kMaxPictureMbs = 1024;  // 16384 samples in each direction

// Profiles whose SPS carries the chroma format, bit depths and scaling matrices.
bool HasChromaFormatInfo(int profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    // For other profiles, such as 66, ReadSps goes straight on to log2_max_frame_num and the
    // chroma and depth fields keep the values of a fresh record.
    default: return false;
  }
}

bool ReadScalingMatrix(RbspReader& bits, H264SPS* sps) {
  // Six 4×4 lists plus two 8×8 ones, or six 8×8 ones for 4:4:4. chroma_format_idc therefore has to
  // be read before this runs.
  const int lists = sps->chroma_format_idc == 3 ? 12 : 8;
  for (int i = 0; i < lists; ++i) {
    sps->seq_scaling_list_present_flag[i] = static_cast<int32_t>(bits.ReadBit());
    // An absent list is left as it was; the zero flag tells users of the record that nothing was
    // sent for it.
    if (!sps->seq_scaling_list_present_flag[i]) continue;
    // The 8×8 storage counts from 0, but the list reader still gets the unshifted `i`, from which
    // it picks the size and the defaults.
    int32_t* list = i < 6 ? sps->scaling_list_4x4[i].data() : sps->scaling_list_8x8[i - 6].data();
    if (!H264ReadScalingList(bits, i, list)) return false;
  }
  return true;
}

bool ReadChromaFormatInfo(RbspReader& bits, H264SPS* sps) {
  const uint32_t chromaFormat = bits.ReadUE();
  if (chromaFormat > 3) return false;
  sps->chroma_format_idc = static_cast<int32_t>(chromaFormat);
  if (chromaFormat == 3) sps->separate_colour_plane_flag = static_cast<int32_t>(bits.ReadBit());
  const uint32_t lumaDepth = bits.ReadUE();
  const uint32_t chromaDepth = bits.ReadUE();
  // Coded as the depth minus 8, so 0 to 6 stands for 8 to 14 bits.
  if (lumaDepth > 6 || chromaDepth > 6) return false;
  sps->bit_depth_luma = static_cast<int32_t>(lumaDepth) + 8;
  sps->bit_depth_chroma = static_cast<int32_t>(chromaDepth) + 8;
  sps->qpprime_y_zero_transform_bypass_flag = static_cast<int32_t>(bits.ReadBit());
  sps->seq_scaling_matrix_present_flag = static_cast<int32_t>(bits.ReadBit());
  return !sps->seq_scaling_matrix_present_flag || ReadScalingMatrix(bits, sps);
}

bool ReadPicOrderCount(RbspReader& bits, H264SPS* sps) {
  const uint32_t type = bits.ReadUE();
  if (type > 2) return false;
  sps->pic_order_cnt_type = static_cast<int32_t>(type);
  if (type == 0) {
    const uint32_t log2Lsb = bits.ReadUE();
    // Coded minus 4: 0 to 12 becomes a width of 4 to 16 bits, which the slice header reader uses
    // for pic_order_cnt_lsb.
    if (log2Lsb > 12) return false;
    sps->log2_max_pic_order_cnt_lsb = static_cast<int32_t>(log2Lsb) + 4;
  } else if (type == 1) {
    sps->delta_pic_order_always_zero_flag = static_cast<int32_t>(bits.ReadBit());
    sps->offset_for_non_ref_pic = bits.ReadSE();
    sps->offset_for_top_to_bottom_field = bits.ReadSE();
    const uint32_t cycle = bits.ReadUE();
    // The array size is the limit, so the loop below cannot write past its end. The offsets
    // themselves may be large; H264PictureOrder adds them up in 64 bits.
    if (cycle > sps->offset_for_ref_frame.size()) return false;
    sps->num_ref_frames_in_pic_order_cnt_cycle = static_cast<int32_t>(cycle);
    for (uint32_t i = 0; i < cycle; ++i) sps->offset_for_ref_frame[i] = bits.ReadSE();
  }
  return true;
}

bool ReadFrameCropping(RbspReader& bits, H264SPS* sps) {
  sps->frame_cropping_flag = static_cast<int32_t>(bits.ReadBit());
  if (!sps->frame_cropping_flag) return true;
  const uint32_t left = bits.ReadUE();
  const uint32_t right = bits.ReadUE();
  const uint32_t top = bits.ReadUE();
  const uint32_t bottom = bits.ReadUE();
  // Crop units are at most 2 samples: the crop must leave a picture.
  if (static_cast<uint64_t>(left) + right >= static_cast<uint64_t>(sps->pic_width_in_mbs) * 8) return false;
  // A macroblock is 16 samples, or 8 units of 2. With 68 map units, top and bottom together must
  // stay below 544. The sum is taken in 64 bits so that two huge values cannot wrap round to a
  // small one, and passing the check also makes the casts below fit.
  if (static_cast<uint64_t>(top) + bottom >= static_cast<uint64_t>(sps->pic_height_in_map_units) * 8) return false;
  sps->frame_crop_left_offset = static_cast<int32_t>(left);
  sps->frame_crop_right_offset = static_cast<int32_t>(right);
  sps->frame_crop_top_offset = static_cast<int32_t>(top);
  sps->frame_crop_bottom_offset = static_cast<int32_t>(bottom);
  return true;
}

bool ReadPictureSize(RbspReader& bits, H264SPS* sps) {
  const uint32_t width = bits.ReadUE();
  const uint32_t height = bits.ReadUE();
  // Both values are coded minus one; testing them before the addition rules out a wrap.
  if (width >= kMaxPictureMbs || height >= kMaxPictureMbs) return false;
  sps->pic_width_in_mbs = static_cast<int32_t>(width) + 1;
  sps->pic_height_in_map_units = static_cast<int32_t>(height) + 1;
  sps->frame_mbs_only_flag = static_cast<int32_t>(bits.ReadBit());
  // Macroblock-level frame/field switching is coded only when the stream may contain fields.
  if (!sps->frame_mbs_only_flag) sps->mb_adaptive_frame_field_flag = static_cast<int32_t>(bits.ReadBit());
  sps->direct_8x8_inference_flag = static_cast<int32_t>(bits.ReadBit());
  return true;
}

// Fields are read strictly in stream order, as each one's position depends on those before it.
// Range errors return at once, whereas running out of data is left to the check in H264ReadSPS.
bool ReadSps(RbspReader& bits, H264SPS* sps) {
  bits.ReadBits(8);  // NAL unit header
  sps->profile_idc = static_cast<int32_t>(bits.ReadBits(8));
  sps->constraint_set0_flag = static_cast<int32_t>(bits.ReadBit());
  sps->constraint_set1_flag = static_cast<int32_t>(bits.ReadBit());
  sps->constraint_set2_flag = static_cast<int32_t>(bits.ReadBit());
  sps->constraint_set3_flag = static_cast<int32_t>(bits.ReadBit());
  bits.ReadBits(4);  // constraint_set4/5_flag, reserved_zero_2bits
  sps->level_idc = static_cast<int32_t>(bits.ReadBits(8));
  const uint32_t id = bits.ReadUE();
  if (id > 31) return false;
  sps->seq_parameter_set_id = static_cast<int32_t>(id);
  if (HasChromaFormatInfo(sps->profile_idc) && !ReadChromaFormatInfo(bits, sps)) return false;
  const uint32_t log2FrameNum = bits.ReadUE();
  if (log2FrameNum > 12) return false;
  sps->log2_max_frame_num = static_cast<int32_t>(log2FrameNum) + 4;
  if (!ReadPicOrderCount(bits, sps)) return false;
  const uint32_t refFrames = bits.ReadUE();
  if (refFrames > 16) return false;
  sps->num_ref_frames = static_cast<int32_t>(refFrames);
  sps->gaps_in_frame_num_value_allowed_flag = static_cast<int32_t>(bits.ReadBit());
  // The size comes first in the stream, and the cropping check needs it to tell whether a picture
  // is left.
  if (!ReadPictureSize(bits, sps) || !ReadFrameCropping(bits, sps)) return false;
  sps->vui_parameters_present_flag = static_cast<int32_t>(bits.ReadBit());
  return !sps->vui_parameters_present_flag || H264ReadVui(bits, sps);
}

}  // namespace

// The NAL header, profile, constraint flags and level alone fill 4 bytes, hence the minimum size.
// The result is built in a local record and copied at the end, so a damaged SPS leaves the
// caller's one unchanged.
int H264ReadSPS(const BYTE* nal, int size, H264SPS* sps) {
  if (!nal || !sps || size < 4) return 1;
  RbspReader bits(nal, size);
  H264SPS read;
  if (!ReadSps(bits, &read) || bits.Failed()) return 1;
  *sps = read;
  return 0;
}
