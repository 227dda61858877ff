/*
 * Computes the display position of H.264 pictures fed in decoding order, and the reorder depth
 * that a stream's SPS implies. Next picks one of three methods by pic_order_cnt_type: type 0 goes
 * through FromLsb, which carries the counter parts of the last reference picture, while types 1
 * and 2 first extend the frame number with FrameNumOffset and derive the counts from that. As Next
 * updates the carried state, it has to be called once per picture, in decoding order.
 */
#include "codecs/h264_picture_order.h"

#include <algorithm>

namespace {

// A frame takes the earlier of its two fields; a field takes the count of its own parity.
int64_t PictureCount(const H264SliceHeader& slice, int64_t top, int64_t bottom) {
  if (!slice.field_pic_flag) return std::min(top, bottom);
  return slice.bottom_field_flag ? bottom : top;
}

}  // namespace

// 8.2.1.1: the most significant part follows the wrap-arounds of the lsb.
H264PictureOrder::FieldCounts H264PictureOrder::FromLsb(const H264SPS& sps, const H264SliceHeader& slice) {
  const int64_t maxLsb = int64_t{1} << sps.log2_max_pic_order_cnt_lsb;
  if (slice.idr) prevMsb_ = prevLsb_ = 0;
  const int64_t lsb = slice.pic_order_cnt_lsb;
  int64_t msb = prevMsb_;
  // A drop of half the range or more is read as a wrap. With maxLsb 16, going from lsb 14 to 2
  // adds 16, so top becomes 18 and not 2; going from 2 to 14 is taken as a step back and gives -2.
  if (lsb < prevLsb_ && prevLsb_ - lsb >= maxLsb / 2) msb += maxLsb;
  if (lsb > prevLsb_ && lsb - prevLsb_ > maxLsb / 2) msb -= maxLsb;
  const int64_t top = msb + lsb;
  const int64_t bottom = slice.field_pic_flag ? top : top + slice.delta_pic_order_cnt_bottom;
  // Non-reference pictures leave the anchor alone, so the next lsb is still compared with the last
  // reference picture.
  if (slice.nal_ref_idc) {
    prevMsb_ = msb;
    prevLsb_ = lsb;
    if (slice.memory_management_5) {
      prevMsb_ = 0;
      // The picture is renumbered to start at 0: a frame with top 20 and bottom 18 leaves 2, its
      // top count after subtracting the lower one.
      prevLsb_ = slice.field_pic_flag && slice.bottom_field_flag ? 0 : top - PictureCount(slice, top, bottom);
    }
  }
  return {top, bottom};
}

int64_t H264PictureOrder::FrameNumOffset(const H264SPS& sps, const H264SliceHeader& slice) const {
  if (slice.idr) return 0;
  const int64_t previous = prevMemoryManagement5_ ? 0 : prevFrameNumOffset_;
  // A smaller frame_num means it wrapped: with log2_max_frame_num 4, going from 15 to 0 adds 16.
  // An equal one, as in the second field of a frame, keeps the offset.
  return prevFrameNum_ > slice.frame_num ? previous + (int64_t{1} << sps.log2_max_frame_num) : previous;
}

// 8.2.1.2: the expected count of the frame-number cycle plus the coded deltas.
H264PictureOrder::FieldCounts H264PictureOrder::FromFrameNumCycle(const H264SPS& sps, const H264SliceHeader& slice,
                                                                  int64_t frameNumOffset) const {
  const int64_t cycle = sps.num_ref_frames_in_pic_order_cnt_cycle;
  int64_t absFrameNum = cycle != 0 ? frameNumOffset + slice.frame_num : 0;
  if (slice.nal_ref_idc == 0 && absFrameNum > 0) --absFrameNum;
  int64_t expected = 0;
  if (absFrameNum > 0) {
    int64_t deltaPerCycle = 0;
    for (int64_t i = 0; i < cycle; ++i) deltaPerCycle += sps.offset_for_ref_frame[i];
    // With offsets {2, 4} and absFrameNum 5, two full cycles give 12 and the first entry of the
    // third adds 2, so expected is 14.
    const int64_t cycleCount = (absFrameNum - 1) / cycle;
    const int64_t inCycle = (absFrameNum - 1) % cycle;
    expected = cycleCount * deltaPerCycle;
    for (int64_t i = 0; i <= inCycle; ++i) expected += sps.offset_for_ref_frame[i];
  }
  if (slice.nal_ref_idc == 0) expected += sps.offset_for_non_ref_pic;
  const int64_t top = expected + slice.delta_pic_order_cnt[0];
  if (!slice.field_pic_flag) return {top, top + sps.offset_for_top_to_bottom_field + slice.delta_pic_order_cnt[1]};
  const int64_t bottom = expected + sps.offset_for_top_to_bottom_field + slice.delta_pic_order_cnt[0];
  return {top, bottom};
}

// 8.2.1.3: the count follows the frame number.
H264PictureOrder::FieldCounts H264PictureOrder::FromFrameNum(const H264SliceHeader& slice,
                                                             int64_t frameNumOffset) const {
  int64_t count = 0;
  // Doubling leaves odd counts for non-reference pictures: a reference picture with frame_num 2
  // gets 4, a non-reference one with 3 gets 5, and a reference one with 3 gets 6.
  if (!slice.idr) count = 2 * (frameNumOffset + slice.frame_num) - (slice.nal_ref_idc == 0 ? 1 : 0);
  return {count, count};
}

int64_t H264PictureOrder::Next(const H264SPS& sps, const H264SliceHeader& slice) {
  FieldCounts counts{0, 0};
  if (sps.pic_order_cnt_type == 0) {
    counts = FromLsb(sps, slice);
  } else {
    const int64_t frameNumOffset = FrameNumOffset(sps, slice);
    counts = sps.pic_order_cnt_type == 1 ? FromFrameNumCycle(sps, slice, frameNumOffset)
                                         : FromFrameNum(slice, frameNumOffset);
    // Stored after the counts are derived, because FrameNumOffset compares against the previous
    // picture's values.
    prevFrameNumOffset_ = frameNumOffset;
    prevFrameNum_ = slice.memory_management_5 ? 0 : slice.frame_num;
    prevMemoryManagement5_ = slice.memory_management_5 != 0;
  }
  return PictureCount(slice, counts.top, counts.bottom);
}

int H264ReorderDepth(const H264SPS& sps) {
  if (sps.bitstream_restriction_flag) return sps.max_num_reorder_frames;
  if (sps.pic_order_cnt_type == 2) return 0;
  return std::max(sps.num_ref_frames, 1);
}
