// The kit's video encoder (UMC::VideoEncoder): GetFrame takes one picture
// (a VideoData) and gives at most one coded frame, in coding order, with
// the presentation time and frame type of its picture; a null input drains
// the frames the encoder still holds, one per call, until the output stays
// empty. An output of size 0 after a picture means the encoder holds it
// back for reordering.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mediakit/base_codec.h"
#include "mediakit/video_data.h"

namespace UMC {

struct VideoEncoderParams : BaseCodecParams {
  int width = 0;
  int height = 0;
  double frameRate = 0.0;  // frames per second
  int64_t bitrate = 0;     // bit/s
  int aspectWidth = 0;     // display aspect ratio; 4:3, 16:9 and 221:100 are told as such, others as square pixels
  int aspectHeight = 0;
  ColorFormat colorFormat = YUV420;  // of the pictures GetFrame takes: YUV420 or YUV422
};

class VideoEncoder : public BaseCodec {
 public:
  // Changes the bit rate of the running encoder from the next picture on.
  virtual Status SetBitrate(int64_t bitsPerSecond) = 0;
  // The most bytes one coded frame of the initialised stream can take; 0
  // when the encoder sets no bound of its own.
  virtual size_t MaxFrameBytes() const { return 0; }
};

}  // namespace UMC
