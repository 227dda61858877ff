// CBaseAudioDecoder: the decoding loop of a compressed-audio decoder filter
// on the kit's audio codecs. Receive collects the input in a 1 MiB buffer,
// creates and initialises the codec at the first data (ADTS or raw by the
// first two bytes), decodes frame by frame, restores the channel order of
// the decoded PCM and delivers one output sample per frame with its own
// times (AudioFrameClock). Bytes the codec refuses are dropped, so damaged
// input never stalls the buffer. Derived filters make and delete the codec
// and answer the media types.
//
// Threads and locks: Receive runs on the upstream streaming thread under the
// transform's receive lock and takes the codec lock; StartStreaming and
// StopStreaming take the codec lock on the graph's control thread. Deliver
// runs inside Receive. Lock order: receive lock, codec lock.
#pragma once

#include <memory>

#include "core/plugins/decoders/audiofilter/audio_frame_clock.h"
#include "core/plugins/decoders/audiofilter/base_audio_filter.h"
#include "mediakit/audio_codec.h"
#include "mediakit/audio_data.h"

class CBaseAudioDecoder : public CBaseAudioFilter {
 public:
  static constexpr size_t kInputBufferBytes = 0x100000;

  CBaseAudioDecoder(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result);
  ~CBaseAudioDecoder() override;

  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  // One decoded frame to the output pin with the frame's start and stop
  // time (seconds); the output pin's answer.
  virtual HRESULT Deliver(UMC::AudioData* frame);

 protected:
  // Sets m_pCodecParams and m_pCodec (not initialised) from the input format.
  virtual HRESULT CreateDecoder() = 0;
  // Closes and deletes both; there may be none.
  virtual HRESULT DeleteDecoder() = 0;
  // True to go on decoding buffered input after a delivered frame.
  virtual bool KeepDecoding() = 0;

  UMC::AudioCodecParams* m_pCodecParams = nullptr;
  UMC::AudioCodec* m_pCodec = nullptr;

 private:
  // The compressed bytes not yet decoded; the codec consumes them from the front.
  class InputBuffer : public UMC::MediaData {
   public:
    // Moves the held bytes back to the start of the whole buffer.
    void Compact();
    size_t Capacity() const { return own_.size(); }
  };

  // Appends the sample's bytes; false (and nothing kept) when they cannot fit.
  bool Buffer(const BYTE* data, size_t length);
  // Creates and initialises the codec for the buffered data; false when it cannot be.
  bool MakeCodec();
  // Decodes and delivers while data is held: S_OK, or the refusal of a delivery.
  HRESULT DecodeBuffered(UMC::AudioData* frame);
  void DropBuffered();

  InputBuffer input_;
  AudioFrameClock clock_;
};
