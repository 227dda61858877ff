// The decoding loop of a compressed-audio decoder, apart from the filter
// that feeds it: samples are appended to a 1 MiB input buffer; the codec is
// created and initialised at the first data (ADTS or raw by the first two
// bytes) and decodes frame by frame; the PCM gets back the order of its
// channel mask and its own times (AudioFrameClock), and each frame goes to
// the host. Bytes the codec refuses are dropped and a codec that cannot
// start is deleted with its data, so damaged input never stalls the buffer.
// Not thread-safe: the host calls it under its codec lock.
#pragma once

#include <optional>

#include "core/plugins/decoders/audiofilter/audio_frame_clock.h"
#include "mediakit/audio_codec.h"
#include "mediakit/audio_data.h"
#include "mediakit/decoder_trace.h"
#include "winbase/hresult.h"

// What the loop needs of its filter.
class AudioDecoderHost {
 public:
  // Makes the codec and its parameters (not initialised) from the input format.
  virtual HRESULT CreateDecoder() = 0;
  // Closes and deletes both; there may be none.
  virtual HRESULT DeleteDecoder() = 0;
  // True to go on decoding buffered input after a delivered frame.
  virtual bool KeepDecoding() = 0;
  // One decoded frame with its start and stop time (seconds); S_OK to go on.
  virtual HRESULT Deliver(UMC::AudioData* frame) = 0;
  virtual UMC::AudioCodec* Codec() = 0;
  virtual UMC::AudioCodecParams* CodecParams() = 0;

 protected:
  ~AudioDecoderHost() = default;
};

class AudioDecodeLoop {
 public:
  static constexpr size_t kBufferBytes = 0x100000;

  // `trace` takes the loop's log lines and is handed on to the codec.
  AudioDecodeLoop(AudioDecoderHost* host, UMC::TraceFunction trace) : host_(host), trace_(trace) {}
  // The input buffer and the output frame; false when they cannot be had.
  bool Allocate();
  // Times back to 0 (start and stop of streaming); held bytes stay.
  void ResetTimes() { clock_.Reset(); }
  // Buffers one sample and decodes what it completes: S_OK, or the first
  // answer of Deliver other than S_OK. An empty sample changes nothing.
  HRESULT Decode(const BYTE* data, size_t length, std::optional<REFERENCE_TIME> start, bool discontinuity);
  size_t HeldBytes() const { return input_.GetDataSize(); }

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
  HRESULT DecodeBuffered();
  // Restores the mask's channel order and stamps the frame's times.
  void Finish(bool beganInTimedSample);
  void DropBuffered();

  AudioDecoderHost* host_;
  UMC::TraceFunction trace_;
  InputBuffer input_;
  UMC::AudioData frame_;
  AudioFrameClock clock_;
};
