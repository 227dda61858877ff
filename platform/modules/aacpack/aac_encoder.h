// CAacEncoder: the AAC encoder filter of the stand-in module aacpack, over
// libavcodec's AAC encoder with libswresample in front. Input: 16-bit PCM,
// one or two channels, any rate. Output: AAC LC at the rate and channel
// count of the options record (MEDIATYPE_Audio, subtype 0x00FF,
// WAVEFORMATEX with format tag 0x00FF and the 2-byte AudioSpecificConfig
// after it), one ADTS frame (no CRC, 1024 samples) per sample, every sample
// a sync point, 1024 samples apart, each timed when its decoded output
// starts: the first one the encoder's priming (1024 samples) before the
// first input sample.
// The options are taken when streaming starts.
//
// Threads and locks: the transform's: Receive and EndOfStream run on the
// upstream streaming thread under the receive lock and code and deliver
// there; Stop takes the filter lock, then the receive lock, and closes the
// encoder. IOrvaCodecOpts runs on the caller's thread and takes only the
// options lock, which streaming takes alone to read the record.
#pragma once

#include <deque>
#include <mutex>

#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "mediakit/av_audio_encoder.h"
#include "platform/modules/aacpack/aac_codec_options.h"
#include "strmbase/transform.h"

inline constexpr CLSID CLSID_AacEncoder = com::GuidLiteral("{0296CC21-B78D-416D-846C-45E26CA46A4A}");
inline constexpr wchar_t kAacEncoderName[] = L"orvantis AAC Audio Encoder";

class CAacEncoder : public CTransformFilter, public IOrvaCodecOpts {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  CAacEncoder(IUnknown* outer, HRESULT* result);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

  // IOrvaCodecOpts: version 30, the AudioCodecOptions record.
  HRESULT GetVersion(int* version) override;
  HRESULT GetOptions(void* record, int version) override;
  HRESULT GetDefaultOptions(void* record, int version) override;
  HRESULT SetOptions(const void* record, int version) override;

 private:
  AudioCodecOptions Options() const;
  // The output's channels: one when the record mixes down, else the input's.
  WORD OutputChannels(const AudioCodecOptions& options) const;
  // Codes the block (null: drains) and delivers every frame that is ready.
  HRESULT CodeAndDeliver(const int16_t* samples, int frames);
  HRESULT DeliverFrame(const mediakit::AudioPacket& raw);
  void ReportError(HRESULT error);

  mutable std::mutex optionsMutex_;
  AudioCodecOptions options_;

  // Streaming state, under the receive lock (or the filter lock while stopped).
  mediakit::AvAudioEncoder encoder_;
  std::deque<mediakit::AudioPacket> ready_;
  AudioCodecOptions streaming_{};
  int outputRate_ = 0;
  int outputChannels_ = 0;
  REFERENCE_TIME firstStart_ = -1;
  long long framesOut_ = 0;
  int delaySamples_ = 0;  // the encoder's priming, at the output rate
};
