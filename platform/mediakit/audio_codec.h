// The kit's audio codec records: the stream description a filter fills from
// its input format (for the input and the output side), the codec parameter
// record around them, and the audio codec base.
#pragma once

#include "mediakit/base_codec.h"
#include "mediakit/decoder_trace.h"

namespace UMC {

enum AudioStreamType : int {
  AAC_ADTS_AUDIO = 0x810,  // AAC frames behind ADTS headers
  AAC_RAW_AUDIO = 0x811,   // raw AAC access units, configured by an AudioSpecificConfig
};

struct AudioStreamInfo {
  int channels = 0;
  int sample_frequency = 0;
  int bitrate = 128000;
  int bitPerSample = 16;
  int stream_type = AAC_RAW_AUDIO;
  int stream_subtype = 0;
  unsigned channel_mask = 0;
};

struct AudioCodecParams : BaseCodecParams {
  AudioStreamInfo m_info_in;
  AudioStreamInfo m_info_out;
  // Decoder-specific data (may be null): the AudioSpecificConfig of raw AAC.
  MediaData* m_pData = nullptr;
  TraceFunction trace = NoTrace;
};

class AudioCodec : public BaseCodec {};

}  // namespace UMC
