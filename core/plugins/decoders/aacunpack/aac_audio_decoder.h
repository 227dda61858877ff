// CAACAudioDecoder: the AAC audio decoder filter of aacunpack.so. It takes
// AAC as raw access units (with the AudioSpecificConfig behind the
// WAVEFORMATEX) or as an ADTS stream and delivers 16-bit PCM at the input's
// rate and channel count; the decoding loop is CBaseAudioDecoder's, the
// codec the kit's UMC::AACDecoder.
//
// Threads and locks: as CBaseAudioDecoder; type checks run on the thread
// that connects the pins, CreateDecoder and DeleteDecoder under the codec lock.
#pragma once

#include <memory>

#include "core/plugins/decoders/audiofilter/base_audio_decoder.h"
#include "mediakit/aac_decoder.h"
#include "strmbase/mapper.h"

inline constexpr CLSID CLSID_AACAudioDecoder = com::GuidLiteral("{AEED2B3D-6DA1-4C84-A85D-83547FA90486}");
inline constexpr wchar_t kAacDecoderName[] = L"orvantis AAC Audio Decoder";
inline constexpr char kAacDecoderNameNarrow[] = "orvantis AAC Audio Decoder";
inline constexpr GUID MEDIASUBTYPE_MP4A_UPPER = FourCCGuid(MAKEFOURCC('M', 'P', '4', 'A'));
inline constexpr GUID MEDIASUBTYPE_MP4A_LOWER = FourCCGuid(MAKEFOURCC('m', 'p', '4', 'a'));

extern const REGPINTYPES kAacDecoderInputTypes[3];
extern const REGPINTYPES kAacDecoderOutputTypes[1];

class CAACAudioDecoder : public CBaseAudioDecoder {
 public:
  static constexpr int kVersion = 2100;

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  CAACAudioDecoder(IUnknown* outer, HRESULT* result);
  ~CAACAudioDecoder() override;

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT CheckOutputType(const CMediaType* out) override;

  // The decoder's parameter record while a decoder exists (for tests), else null.
  const UMC::AACDecoderParams* DecoderParams() const { return params_.get(); }

 protected:
  HRESULT CreateDecoder() override;
  HRESULT DeleteDecoder() override;
  bool KeepDecoding() override { return true; }

 private:
  // The input's WAVEFORMATEX when the input is connected with an audio format block.
  const WAVEFORMATEX* InputFormat();

  std::unique_ptr<UMC::AACDecoderParams> params_;
  std::unique_ptr<UMC::AACDecoder> decoder_;
  std::unique_ptr<UMC::MediaData> config_;  // the AudioSpecificConfig
};
