// CBaseAudioDecoder: the filter side of a compressed-audio decoder on the
// kit's audio codecs. Receive hands each media sample's bytes and time to
// the decoding loop (AudioDecodeLoop), which delivers one output sample per
// decoded frame through Deliver. Derived filters make and delete the codec
// and answer the media types.
//
// Threads and locks: Receive runs on the upstream streaming thread under the
// transform's receive lock and takes the codec lock; StartStreaming and
// StopStreaming take the codec lock on the graph's control thread. Deliver
// runs inside Receive. Lock order: receive lock, codec lock.
#pragma once

#include "core/plugins/decoders/audiofilter/audio_decode_loop.h"
#include "core/plugins/decoders/audiofilter/base_audio_filter.h"

class CBaseAudioDecoder : public CBaseAudioFilter, protected AudioDecoderHost {
 public:
  CBaseAudioDecoder(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result);
  ~CBaseAudioDecoder() override;

  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  // One decoded frame to the output pin with the frame's start and stop
  // time (seconds); the output pin's answer.
  HRESULT Deliver(UMC::AudioData* frame) override;

 protected:
  UMC::AudioCodec* Codec() override { return m_pCodec; }
  UMC::AudioCodecParams* CodecParams() override { return m_pCodecParams; }

  UMC::AudioCodecParams* m_pCodecParams = nullptr;
  UMC::AudioCodec* m_pCodec = nullptr;

 private:
  AudioDecodeLoop loop_;
};
