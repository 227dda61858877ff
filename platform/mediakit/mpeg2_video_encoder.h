// The kit's ISO/IEC 13818-2 video encoder (UMC::MPEG2VideoEncoder) over
// libavcodec's mpeg2video, with its parameter record. Init checks the
// record as the kit's core does (on its own copy): the 4:2:2 and IMX D-10
// profiles code 4:2:2, and IMX D-10 codes I-frames only, interlaced with the
// top field first, low delay, constant rate snapped to 30, 40 or 50 Mbit/s.
// Frame rates are a rate of ISO/IEC 13818-2's table, or one of them scaled
// by frame_rate_extension (12.5 = 25 x 1/2); other rates take the nearest.
// A bit rate change drains the running sequence, ends it with a
// sequence_end_code and starts a new one at the new rate, because
// libavcodec keeps the rate it opened with.
#pragma once

#include "mediakit/av_video_encoder.h"

namespace UMC {

// Profile and level codes of the record: the ISO/IEC 13818-2 indications, and
// the kit's own 8 (4:2:2) and 24 (IMX D-10).
enum Mpeg2Profile : int {
  MPEG2_PROFILE_HIGH = 1,
  MPEG2_PROFILE_MAIN = 4,
  MPEG2_PROFILE_422 = 8,
  MPEG2_PROFILE_IMX = 24
};
enum Mpeg2Level : int { MPEG2_LEVEL_HIGH = 4, MPEG2_LEVEL_HIGH1440 = 6, MPEG2_LEVEL_MAIN = 8 };
enum Mpeg2RateControl : int { MPEG2_RC_CBR = 1, MPEG2_RC_VBR = 3 };
// Coding of the pictures: progressive frames or interlaced frames with one field first.
enum Mpeg2Interlace : int { MPEG2_PROGRESSIVE = 0, MPEG2_TOP_FIELD_FIRST = 2, MPEG2_BOTTOM_FIELD_FIRST = 3 };

struct MPEG2EncoderParams : VideoEncoderParams {
  int profile = MPEG2_PROFILE_MAIN;
  int level = MPEG2_LEVEL_MAIN;
  int rateControl = MPEG2_RC_VBR;
  int interlaceType = MPEG2_PROGRESSIVE;
  int gopSize = 12;    // frames from one I-frame to the next
  int ipDistance = 3;  // distance between reference frames; 1 or less: no B-frames
  int lowDelay = 0;
};

class MPEG2VideoEncoder : public mediakit::AvVideoEncoder {
 public:
  // UMC_ERR_NULL_PTR for a record of another kind, UMC_ERR_INIT when
  // libavcodec refuses the settings.
  Status Init(BaseCodecParams* params) override;
  // The record as the encoder corrected it.
  Status GetInfo(BaseCodecParams* params) override;

 protected:
  const char* EncoderName() const override { return "mpeg2video"; }
  // libavcodec's mpeg2video takes picture numbers at a time base of one frame.
  mediakit::AvEncoderSession::Stamps TimeStamps() const override {
    return mediakit::AvEncoderSession::Stamps::kPictureNumbers;
  }
  bool Configure(AVCodecContext* context, AVDictionary** options) override;
  Status ApplyBitrate(int64_t bitsPerSecond) override;

 private:
  MPEG2EncoderParams params_;
};

}  // namespace UMC
