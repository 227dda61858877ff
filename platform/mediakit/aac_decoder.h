// The kit's AAC decoder (UMC::AACDecoder) over libavcodec's aac decoder:
// one frame per GetFrame, as 16-bit interleaved PCM at the rate and channel
// count of the output stream description (libswresample converts HE-AAC's
// doubled rate or parametric stereo back). The PCM leaves in the kit's
// channel order: for three channels and more the first and third are
// exchanged against the order of the channel mask, which the filter base
// exchanges back.
// ADTS input (AAC_ADTS_AUDIO): one frame cut by its header; an incomplete
// frame answers UMC_ERR_NOT_ENOUGH_DATA and stays. Raw input (AAC_RAW_AUDIO):
// the whole input is one access unit, configured by the AudioSpecificConfig.
// Bytes that do not decode are consumed (ADTS: up to the next confirmed
// frame; raw: the unit) and answered with the failure status. After Init, a
// reset or skipped bytes, an ADTS frame is taken only once the next frame's
// header follows it, so a false sync word is not decoded.
// Not thread-safe: its filter calls it from one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "mediakit/audio_codec.h"
#include "mediakit/audio_data.h"
#include "mediakit/av_decoder_session.h"
#include "mediakit/pcm_converter.h"

namespace UMC {

struct AACDecoderParams : AudioCodecParams {};

// The channel mask of a channel count: 1 FC, 2 FL FR, 3 +FC, 4 +LFE, 5 FL FR FC BL BR, 6 5.1; else 0.
unsigned ChannelMaskOf(int channels);
// Exchanges the first and third channel of every sample frame of 16-bit PCM (3 channels and more).
void ExchangeFirstAndThirdChannel(BYTE* pcm, size_t bytes, int channels, int bitsPerSample);

class AACDecoder : public AudioCodec {
 public:
  AACDecoder();
  ~AACDecoder() override;

  // UMC_ERR_NULL_PTR without an audio record, UMC_ERR_UNSUPPORTED for another
  // stream type, UMC_ERR_INIT for raw input without an AudioSpecificConfig of
  // 2 bytes or more, or one libavcodec refuses.
  Status Init(BaseCodecParams* params) override;
  // `out` must be an AudioData with a buffer; UMC_ERR_NOT_INITIALIZED before Init.
  Status GetFrame(MediaData* in, MediaData* out) override;
  // The output stream description.
  Status GetInfo(BaseCodecParams* params) override;
  Status Close() override;
  // Forgets held state (a seek).
  Status Reset() override;
  Status SetParameters(BaseCodecParams*) override { return UMC_ERR_NOT_IMPLEMENTED; }

 private:
  Status GetAdtsFrame(MediaData* in, AudioData* out);
  // Decodes one unit into `out`: UMC_OK with data size 0 when it gave no PCM.
  Status DecodeUnit(const BYTE* data, size_t size, double time, AudioData* out);

  mediakit::AvDecoderSession session_;
  mediakit::PcmConverter converter_;
  AVFrame* frame_ = nullptr;
  std::vector<int16_t> pcm_;
  AudioStreamInfo in_;
  AudioStreamInfo out_;
  TraceFunction trace_ = NoTrace;
  bool reshapeLogged_ = false;
  bool confirmNext_ = true;  // the next ADTS frame must be followed by a header
};

}  // namespace UMC
