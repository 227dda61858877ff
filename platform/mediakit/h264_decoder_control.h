// The control the H.264 decoder keeps around its decoding process, as pure
// rules: which pictures a late decoder skips and which it decodes without
// deblocking (dropping mode, deblocking mode, skip level, group-tail
// skipping), the profiles and levels it takes, and how many pictures it
// holds (the DPB size) and holds back for display order (the output delay).
#pragma once

#include "mediakit/decoder_trace.h"

struct H264SPS;

namespace UMC {

// What the skip decision knows of a frame or pair of fields before it is decoded.
struct H264PictureFacts {
  int frameNum = 0;
  int type = 0;            // the kit's FrameType of its first slice
  int field = 0;           // 0 frame, 1 top field, 2 bottom field
  bool intra = false;      // a slice of it is an I slice
  bool reference = false;  // a field of it is a reference field
};

class H264SkipControl {
 public:
  struct Decision {
    bool skip = false;
    bool deblock = true;
  };

  explicit H264SkipControl(TraceFunction trace = NoTrace) : trace_(trace) {}

  // Dropping mode bounded to 0..2 (0: never skip), deblocking mode to 0..3
  // (0 never deblock, 1 automatic: by the skip level, 2 always, 3 never for
  // non-reference pictures).
  void SetDecodingModes(int dropping, int deblocking);
  // Skip level 0 and up (negative: 0): how often non-reference pictures are
  // skipped and, in automatic deblocking, which pictures are not deblocked.
  void SetSkipLevel(int level);
  // After a reset of the decoder: no skipping until the next skip level
  // above 0; the modes and the skip counter stay.
  void Reset();
  // Decides for the next frame (or pair of fields) in decoding order.
  Decision Decide(const H264PictureFacts& picture);

 private:
  bool TakeTurn();  // advances the skip counter; true on a multiple of the modulus
  void DeriveDeblockingSkipLevel();

  TraceFunction trace_;
  int droppingMode_ = 1;
  int deblockingMode_ = 1;
  int deblockingSkipLevel_ = 0;  // 0 deblock all, 1 not non-reference pictures, 2 none
  int skipLevel_ = 0;
  int cycleLength_ = 1;
  int modulus_ = 1;
  int skipCounter_ = 0;
  int sinceIntra_ = 0;
  int threshold_ = 100;  // length of the previous group less the skip level
  bool tailSkipping_ = false;
  int tailStart_ = 0;
};

// The profiles and levels the decoder takes.
bool H264ProfileAndLevelKnown(const H264SPS& sps);

struct H264OutputLimits {
  int dpbSize = 0;
  int outputDelay = 1;  // pictures held back for display order
};
// The limits of a good sequence parameter set: a forced DPB size of 1..16,
// else 16 (the stream's level does not enter); the output delay from the
// VUI's max_dec_frame_buffering (else the DPB size), at most 16 and raising
// the DPB size to it; 0 for picture order count type 2.
H264OutputLimits H264OutputLimitsOf(const H264SPS& sps, int forcedDpbSize, TraceFunction trace = NoTrace);

}  // namespace UMC
