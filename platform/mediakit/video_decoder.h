// The kit's video decoder records: the video stream record a filter fills
// from its input format, and the decoder's parameter record around it.
#pragma once

#include "mediakit/base_codec.h"
#include "mediakit/decoder_trace.h"

namespace UMC {

enum VideoStreamType : int { H264_VIDEO = 0x180 };
// Stream subtypes of H.264: length-prefixed NAL units (else a start-code byte stream).
inline constexpr int AVC1_VIDEO = 8;

struct VideoStreamInfo {
  int clip_width = 0;
  int clip_height = 0;
  ColorFormat color_format = YUV420;
  int bitrate = 0;
  int aspect_ratio_width = 0;
  int aspect_ratio_height = 0;
  double framerate = 0.0;
  double duration = -1.0;
  int interlace_type = 0;  // 0 progressive, 2 top field first
  int stream_type = 0;
  int stream_subtype = 0;
  int streamPID = 0;
};

struct VideoDecoderParams : BaseCodecParams {
  VideoStreamInfo info;
  // Decoder-specific data (may be null or empty): for AVC1_VIDEO an
  // AVCDecoderConfigurationRecord, else parameter sets behind start codes.
  MediaData* m_pData = nullptr;
  TraceFunction trace = NoTrace;
};

}  // namespace UMC
