/*
 * Decides for each picture whether it is skipped and whether it is deblocked, and derives the
 * output limits from a sequence parameter set. The setters turn modes and the skip level into a
 * cycle, a modulus and a deblocking level; Decide combines these with the count of pictures since
 * the last intra picture. Because that count and the skip counter carry over between calls, Decide
 * must run once per picture, in decoding order.
 */
#include "mediakit/h264_decoder_control.h"

#include <algorithm>

#include "codecs/h264_syntax.h"

namespace UMC {
namespace {

constexpr int kMaxDpbSize = 16;

// The skip counter runs from 0 to cycleLength - 1, and a turn falls on each multiple of the
// modulus. Level 1 skips one of four non-reference pictures; level 4, with cycle 3 and modulus 2,
// skips at 0 and 2, two of three; level 6 skips them all.
struct SkipLevelRow {
  int cycleLength;
  int modulus;
  int deblockingSkipLevel;  // in automatic deblocking
};

// Skip levels 1 to 7; 7 stands for every level above.
constexpr SkipLevelRow kSkipLevels[] = {{4, 4, 0}, {3, 3, 0}, {2, 2, 0}, {3, 2, 0}, {3, 2, 1}, {1, 1, 1}, {1, 1, 2}};

bool IsOneOf(int value, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

void NoTrace(DWORD, const char*, ...) {}

void H264SkipControl::SetDecodingModes(int dropping, int deblocking) {
  droppingMode_ = std::clamp(dropping, 0, 2);
  deblockingMode_ = std::clamp(deblocking, 0, 3);
  if (deblockingMode_ != 1) DeriveDeblockingSkipLevel();
}

void H264SkipControl::DeriveDeblockingSkipLevel() {
  switch (deblockingMode_) {
    case 0: deblockingSkipLevel_ = 2; break;
    case 2: deblockingSkipLevel_ = 0; break;
    case 3: deblockingSkipLevel_ = 1; break;
    default: deblockingSkipLevel_ = skipLevel_ > 0 ? kSkipLevels[std::min(skipLevel_, 7) - 1].deblockingSkipLevel : 0;
  }
}

void H264SkipControl::SetSkipLevel(int level) {
  skipLevel_ = std::max(level, 0);
  if (skipLevel_ > 0) {
    const SkipLevelRow& row = kSkipLevels[std::min(skipLevel_, 7) - 1];
    cycleLength_ = row.cycleLength;
    modulus_ = row.modulus;
  }
  if (deblockingMode_ == 1) DeriveDeblockingSkipLevel();
}

void H264SkipControl::Reset() {
  skipLevel_ = 0;
  cycleLength_ = 0;
  modulus_ = 0;
  sinceIntra_ = 0;
  threshold_ = 100;
  tailSkipping_ = false;
  tailStart_ = 0;
  DeriveDeblockingSkipLevel();
}

bool H264SkipControl::TakeTurn() {
  // After a reset the cycle is 0 until a skip level is set again: one turn per picture.
  const int cycle = std::max(cycleLength_, 1);
  // The counter is tested before it advances. The modulo below also brings a counter left over
  // from a longer cycle back into range.
  const bool turn = skipCounter_ % std::max(modulus_, 1) == 0;
  skipCounter_ = (skipCounter_ + 1) % cycle;
  return turn;
}

// Tail skipping drops the end of a long group, up to the next intra picture. If the last group had
// 30 non-intra pictures and the skip level is 12, the threshold is 18, so the first reference
// picture from the 19th on starts the tail. This needs dropping mode 2 and a level above 10.
H264SkipControl::Decision H264SkipControl::Decide(const H264PictureFacts& picture) {
  Decision decision;
  if (picture.intra) {
    // An intra picture directly after another leaves the threshold as it was, since there was no
    // group to measure.
    if (sinceIntra_ > 0) {
      threshold_ = sinceIntra_ - skipLevel_;
      if (tailSkipping_) trace_(9, "Decoding: skip start %d %d", threshold_, tailStart_);
      sinceIntra_ = 0;
    }
    tailSkipping_ = false;
  } else {
    ++sinceIntra_;
  }
  if (droppingMode_ == 0) {
    decision.skip = false;
  } else if (tailSkipping_) {
    decision.skip = true;
    // The answer is not needed here, but the counter must move on so that the cycle stays in step
    // with the pictures.
    TakeTurn();
  } else if (skipLevel_ > 0 && !picture.reference) {
    decision.skip = TakeTurn();
  } else if (droppingMode_ == 2 && skipLevel_ > 10 && !picture.intra && sinceIntra_ > 0 && sinceIntra_ > threshold_) {
    tailSkipping_ = true;
    tailStart_ = sinceIntra_;
    decision.skip = true;
    TakeTurn();
  }
  decision.deblock = !(deblockingSkipLevel_ == 2 || (deblockingSkipLevel_ == 1 && !picture.reference));
  trace_(5, "FrameNum %06d Type %d Field %d Skip %d refField %d refField %d", picture.frameNum, picture.type,
         picture.field, decision.skip ? 1 : 0, picture.reference ? 1 : 0, picture.reference ? 1 : 0);
  return decision;
}

bool H264ProfileAndLevelKnown(const H264SPS& sps) {
  return IsOneOf(sps.profile_idc, {66, 77, 88, 100, 110, 122, 144, 166, 188}) &&
         IsOneOf(sps.level_idc, {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51});
}

H264OutputLimits H264OutputLimitsOf(const H264SPS& sps, int forcedDpbSize, TraceFunction trace) {
  H264OutputLimits limits;
  if (forcedDpbSize >= 1 && forcedDpbSize <= kMaxDpbSize) {
    limits.dpbSize = forcedDpbSize;
    trace(0, "Decoding: force dpb size %d", limits.dpbSize);
  } else {
    limits.dpbSize = kMaxDpbSize;
    trace(0, "Decoding: dpb size %d", limits.dpbSize);
  }
  // If 4 is forced and the stream asks for 6, both the size and the delay become 6; a request for
  // 20 makes both 16.
  limits.outputDelay = sps.max_dec_frame_buffering != 0 ? sps.max_dec_frame_buffering : limits.dpbSize;
  if (limits.outputDelay > kMaxDpbSize) {
    limits.dpbSize = limits.outputDelay = kMaxDpbSize;
  } else if (limits.outputDelay > limits.dpbSize) {
    limits.dpbSize = limits.outputDelay;
  }
  // With this type the output order equals the decoding order, so nothing needs to be held back.
  // Coming last, it leaves dpbSize as computed above.
  if (sps.pic_order_cnt_type == 2) limits.outputDelay = 0;
  trace(5, "Decoding: pic_order_cnt_type %d", sps.pic_order_cnt_type);
  trace(5, "Decoding: num_ref_frames %d / %d", sps.num_ref_frames, sps.num_ref_frames_in_pic_order_cnt_cycle);
  trace(5, "Decoding: maxDecFrameBuffering %d / %d", sps.max_dec_frame_buffering, limits.outputDelay);
  return limits;
}

}  // namespace UMC
