// The AAC decoder's decoding loop over the kit's AAC decoder, as the filter
// drives it: the stream cut into samples of sizes chosen by the input, each
// timed or not, some discontinuities, the input format's rate, channels and
// AudioSpecificConfig, and deliveries that are sometimes refused. The bytes
// come from the input's front, the choices from its back, so an ffmpeg-made
// ADTS stream is a good seed. Every delivered block is read whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "core/plugins/decoders/audiofilter/audio_decode_loop.h"
#include "mediakit/aac_decoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr size_t kMaxSample = 8192;

// libavcodec reports every damaged frame; the log would cost more than the decoding.
const bool kQuietLibavcodec = [] {
  av_log_set_level(AV_LOG_QUIET);
  return true;
}();

class FuzzHost : public AudioDecoderHost {
 public:
  FuzzHost(FuzzedDataProvider& input) : input_(input) {
    channels_ = input.ConsumeIntegralInRange(0, 8);
    rate_ = input.PickValueInArray({0, 8000, 22050, 44100, 48000, 96000});
    const std::vector<BYTE> bytes = input.ConsumeBytes<BYTE>(input.ConsumeIntegralInRange(0, 6));
    if (config_.Alloc(bytes.size()) == UMC::UMC_OK && !bytes.empty()) {
      std::copy(bytes.begin(), bytes.end(), config_.GetDataPointer());
      config_.SetDataSize(bytes.size());
    }
  }

  HRESULT CreateDecoder() override {
    params_ = UMC::AACDecoderParams();
    for (UMC::AudioStreamInfo* info : {&params_.m_info_in, &params_.m_info_out}) {
      info->channels = channels_;
      info->sample_frequency = rate_;
      info->channel_mask = UMC::ChannelMaskOf(channels_);
    }
    params_.m_pData = config_.GetDataSize() > 1 ? &config_ : nullptr;
    made_ = true;
    return S_OK;
  }
  HRESULT DeleteDecoder() override {
    decoder_.Close();
    made_ = false;
    return S_OK;
  }
  bool KeepDecoding() override { return true; }
  HRESULT Deliver(UMC::AudioData* frame) override {
    copy_.assign(frame->GetDataPointer(), frame->GetDataPointer() + frame->GetDataSize());
    return input_.remaining_bytes() > 0 && input_.ConsumeIntegralInRange(0, 15) == 0 ? S_FALSE : S_OK;
  }
  UMC::AudioCodec* Codec() override { return made_ ? &decoder_ : nullptr; }
  UMC::AudioCodecParams* CodecParams() override { return made_ ? &params_ : nullptr; }

 private:
  FuzzedDataProvider& input_;
  int channels_ = 0;
  int rate_ = 0;
  UMC::MediaData config_;
  UMC::AACDecoderParams params_;
  UMC::AACDecoder decoder_;
  bool made_ = false;
  std::vector<BYTE> copy_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  FuzzHost host(input);
  AudioDecodeLoop loop(&host, UMC::NoTrace);
  if (!loop.Allocate()) return 0;
  while (input.remaining_bytes() > 0) {
    const size_t length = input.ConsumeIntegralInRange<size_t>(0, kMaxSample);
    const bool timed = input.ConsumeBool();
    const bool discontinuity = input.ConsumeBool();
    const REFERENCE_TIME start = input.ConsumeIntegralInRange<REFERENCE_TIME>(-10000000, 1000000000);
    const std::vector<BYTE> sample = input.ConsumeBytes<BYTE>(length);
    if (input.ConsumeIntegralInRange(0, 31) == 0) {
      loop.ResetTimes();
      host.DeleteDecoder();  // a stop and start of streaming
    }
    loop.Decode(sample.data(), sample.size(), timed ? std::optional<REFERENCE_TIME>(start) : std::nullopt,
                discontinuity);
  }
  host.DeleteDecoder();
  return 0;
}
