// The kit's ITU-T H.264 encoder over libx264 (through libavcodec), with its
// parameter record. Output is Annex B as x264 writes it, with SPS and PPS in
// front of every IDR picture. A bit rate change reconfigures the running
// x264 encoder (its ABR target and, at a constant rate, its VBV rate and buffer).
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

 protected:
  const char* EncoderName() const override { return "libx264"; }
  bool Configure(AVCodecContext* context, AVDictionary** options) override;
  Status ApplyBitrate(int64_t bitsPerSecond) override;

 private:
  void SetRate(AVCodecContext* context) const;

  H264EncoderParams params_;
};

// x264's preset name for a quality 0..6 (out of range: the nearest).
const char* X264PresetName(int quality);

}  // namespace UMC
