// Picture order counts (8.2.1): the display order of the pictures of an H.264
// stream, computed in decoding order from each picture's first slice header.
#pragma once

#include <cstdint>

#include "codecs/h264_syntax.h"

// How many pictures may precede a picture in decoding order and follow it in
// display order: the VUI's max_num_reorder_frames when it is sent, 0 when the
// picture order follows the frame numbers, else the reference frame count.
int H264ReorderDepth(const H264SPS& sps);

class H264PictureOrder {
 public:
  // Forgets the previous pictures; the next picture must be an IDR picture or
  // is taken as the start of the count.
  void Reset() { *this = H264PictureOrder{}; }
  // The picture order count of the next picture in decoding order: of a frame
  // the lower of its two field counts, of a field its own. A picture with
  // memory_management_5 counts as 0 for the pictures after it.
  int64_t Next(const H264SPS& sps, const H264SliceHeader& slice);

 private:
  struct FieldCounts {
    int64_t top;
    int64_t bottom;
  };

  FieldCounts FromLsb(const H264SPS& sps, const H264SliceHeader& slice);
  int64_t FrameNumOffset(const H264SPS& sps, const H264SliceHeader& slice) const;
  FieldCounts FromFrameNumCycle(const H264SPS& sps, const H264SliceHeader& slice, int64_t frameNumOffset) const;
  FieldCounts FromFrameNum(const H264SliceHeader& slice, int64_t frameNumOffset) const;

  // Type 0: the previous reference picture's counter parts.
  int64_t prevMsb_ = 0;
  int64_t prevLsb_ = 0;
  // Types 1 and 2: the previous picture's frame number and offset.
  int64_t prevFrameNumOffset_ = 0;
  int32_t prevFrameNum_ = 0;
  bool prevMemoryManagement5_ = false;
};
