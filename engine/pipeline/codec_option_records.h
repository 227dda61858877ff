// The encoders' option records as the engine fills them from its settings
// and an encoder group's configuration: the H.264 and MPEG-2 video records
// (version 30, over the encoder's defaults) and the AAC record. Pure code.
#pragma once

#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "engine/config/engine_settings.h"
#include "engine/pipeline/output_configuration.h"
#include "platform/modules/aacpack/aac_codec_options.h"

namespace engine {

// profile_idc of an H.264 profile number (1 Baseline, 2 Main, 3 Extended, 4 High).
int H264ProfileIdc(int profile);

// The fields the encoder's defaults depend on, set before they are taken.
void PresetH264Options(H264CodecOptions& record, int level, int profile);
// The group's values over the defaults; `kind` is the group's encoder kind.
void FillH264Options(H264CodecOptions& record, const OutputConfiguration& configuration, int kind);

void PresetMpeg2Options(Mpeg2CodecOptions& record, int captureWidth, const OutputConfiguration& configuration);
void FillMpeg2Options(Mpeg2CodecOptions& record, const OutputConfiguration& configuration,
                      const EngineSettings& settings);

// The AAC configuration keys read at each set-up ("AACProfile",
// "AACNoiseShaping", "AACSamplingRate"; 0 when unset).
struct AacKeys {
  int profile = 0;
  int noiseShaping = 0;
  int samplingRate = 0;
};
void FillAudioOptions(AudioCodecOptions& record, int bitrate, int kind, const EngineSettings& settings,
                      const AacKeys& keys);

// The bitrate index of a bitrate in kbit/s; -1 for 0 or less (keep the default).
int AacBitrateIndex(int kilobits);
// The rate in kbit/s the AAC encoder codes for bitrate index `index` (0 to 14).
int AacIndexKilobits(int index);
// The sampling-frequency index of a sample rate.
int AacSamplingFrequencyIndex(int sampleRate);

}  // namespace engine
