// The post-processing chain (UMC::VideoProcessing): turns one picture into
// another of the format and size the caller's output describes, through up
// to five places: deinterlacing, a pre-conversion, the colour conversion,
// deinterlacing after the conversion (for packed sources), and resizing.
// Only the places a picture needs run; the last one writes straight into
// the output; intermediate pictures are kept and reallocated only when
// their size or format changes. The chain never writes into its input.
//
// Not thread-safe: each filter owns its chain and calls it from its
// streaming thread.
#pragma once

#include <array>

#include "core/plugins/decoders/postproc/video_processing_params.h"
#include "mediakit/video_data.h"

namespace UMC {

class Deinterlacing;
class ColorSpaceConversion;
class VideoResizing;

class VideoProcessing : public BaseCodec {
 public:
  // `encoderConversions`: the encoder module's chain, which also converts
  // RGB32 and RGB24 to YUV422.
  explicit VideoProcessing(bool encoderConversions = false);
  ~VideoProcessing() override;
  VideoProcessing(const VideoProcessing&) = delete;
  VideoProcessing& operator=(const VideoProcessing&) = delete;

  // Both take a VideoProcessingParams (else UMC_ERR_NULL_PTR): the method
  // goes to the deinterlacer, the interpolation to the resizer.
  Status Init(BaseCodecParams* params) override;
  Status SetParameters(BaseCodecParams* params) override;
  Status GetInfo(BaseCodecParams* params) override;
  // Both must be VideoData. On success the input's data size becomes 0 and
  // the output's its image size.
  Status GetFrame(MediaData* in, MediaData* out) override;
  // Deletes the stages; a closed chain runs no stage.
  Status Close() override;
  Status Reset() override { return UMC_OK; }
  // Puts a stage (the chain takes it) at the end, or in front of every other place.
  Status AddStage(BaseCodec* stage, bool atEnd);

 private:
  static constexpr int kPlaces = 8;
  struct Place {
    BaseCodec* stage = nullptr;
    bool active = false;
  };
  // The indexes of the five roles; a stage put in front moves them.
  struct Roles {
    int deinterlace = 0;
    int preConversion = 1;
    int conversion = 2;
    int deinterlaceAfter = 3;
    int resize = 4;
  };

  void ChoosePlaces(const VideoData& source, const VideoData& output);
  // Relabels a YV12 side as YUV420 when the pair differs only in plane order.
  void RelabelPlaneOrder(const VideoData*& source, VideoData*& target);
  Status Run(const VideoData* source, VideoData* target);
  VideoData* Intermediate(int place, const VideoData& current, const VideoData& target);

  std::array<Place, kPlaces> places_{};
  int used_ = 0;
  Roles roles_;
  Deinterlacing* deinterlacer_ = nullptr;
  VideoResizing* resizer_ = nullptr;
  std::array<VideoData, kPlaces> intermediates_;
  VideoData sourceView_;
  VideoData targetView_;
  VideoProcessingParams params_;
  bool crop_ = false;
  ColorFormat preConversionFormat_ = YUV420;
  int preConversionDepth_ = 8;
};

// The processor type of the signal-processing primitives from a module's
// "forceCpu" value (0: automatic); the type in use, 0 when refused.
int InitProcessorType(int forcedType);
// InitProcessorType with the filter's log line on the outcome.
int InitFilterProcessorType(const char* filterName, int forcedType);

}  // namespace UMC
