// The kit's ITU-T H.264 encoder over libx264 (through libavcodec), with its
// parameter record. Output is Annex B as x264 writes it, with SPS and PPS in
// front of every IDR picture. Init corrects its copy of the record as the
// kit's core does: an odd width or height is coded one less (4:2:0 has no odd
// sizes), and a level that cannot hold the picture size, frame rate, bit rate
// and references becomes the lowest one that can; GetInfo tells the record
// coded. x264 stamps the pictures in frames of the frame rate, so the stream's
// timing tells that rate. A bit rate change reconfigures the running x264
// encoder at a constant rate (its VBV rate and buffer); at an average rate,
// which x264 cannot change while it runs, the running sequence ends and a new
// one at the new rate starts with the next picture.
#pragma once

#include "mediakit/av_video_encoder.h"

namespace UMC {

struct H264EncoderParams : VideoEncoderParams {
  int profileIdc = 77;            // 66 Baseline, 77 Main, 100 High
  int levelIdc = 31;              // 10 x the level number; 0: x264 chooses
  bool constantRate = true;       // VBV rate = bit rate, buffer = one second; else average rate
  bool filler = false;            // at a constant rate: filler data up to the rate (NAL HRD CBR)
  int keyInterval = 250;          // frames from one IDR to the next at most
  bool fixedKeyInterval = false;  // no IDR on scene cuts: IDRs exactly every keyInterval frames
  int bFrames = 0;
  int refFrames = 1;
  bool cabac = true;
  int preset = 2;  // 0 ultrafast ... 6 slow
  int qpMin = 0;   // 0: x264's
  int qpMax = 0;
  bool adaptiveQuant = true;
  int interlaceType = 0;  // 0 progressive, 2 top field first, 3 bottom field first
};

class H264VideoEncoder : public mediakit::AvVideoEncoder {
 public:
  Status Init(BaseCodecParams* params) override;
  Status GetInfo(BaseCodecParams* params) override;
  size_t MaxFrameBytes() const override;

 protected:
  const char* EncoderName() const override { return "libx264"; }
  mediakit::AvEncoderSession::Stamps TimeStamps() const override {
    return mediakit::AvEncoderSession::Stamps::kPictureTimes;
  }
  bool Configure(AVCodecContext* context, AVDictionary** options) override;
  Status ApplyBitrate(int64_t bitsPerSecond) override;

 private:
  void SetRate(AVCodecContext* context) const;

  H264EncoderParams params_;
};

// x264's preset name for a quality 0..6 (out of range: the nearest).
const char* X264PresetName(int quality);

// The side (width or height) of the pictures coded for pictures of `side`:
// 4:2:0 pictures have an even size, so an odd last column or row is not coded.
inline int H264CodedSide(int side) { return side - side % 2; }

// The most bytes a coded picture of that size can take: each macroblock at
// most 3200 bits (the H.264 bound on a macroblock's coded size), plus room
// for the parameter sets and SEI in front of an IDR.
size_t H264MaxCodedPictureBytes(int width, int height);

// The lowest level (level_idc) from `levelIdc` on that holds the picture
// size, the frame rate, the bit rate (its maximum, and a second of buffer
// at a constant rate) and the decoded pictures the references need; the
// highest level when none does.
int H264LevelFor(int levelIdc, const H264EncoderParams& p);

}  // namespace UMC
