// The kit's decoded audio block (UMC::AudioData): compressed-data container
// plus the PCM layout of what it holds (interleaved samples).
#pragma once

#include "mediakit/media_data.h"

namespace UMC {

class AudioData : public MediaData {
 public:
  int m_channels = 0;
  int m_sampleRate = 0;
  int m_bitsPerSample = 0;
  unsigned m_channelMask = 0;
};

}  // namespace UMC
