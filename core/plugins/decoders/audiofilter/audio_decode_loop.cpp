/*
 * Turns incoming compressed samples into timed PCM frames. Decode appends a sample, tells the
 * clock how many older bytes lie ahead of it, and DecodeBuffered calls the codec until the data
 * runs out, a delivery is not answered with S_OK or the host stops it. Bytes leaving the front of
 * the input buffer have to be reported to the clock through Consumed, or a start time would land
 * on the wrong frame.
 */
#include "core/plugins/decoders/audiofilter/audio_decode_loop.h"

#include <cstring>

#include "mediakit/aac_decoder.h"

namespace {

bool StartsWithAdtsHeader(const UMC::MediaData& data) {
  const BYTE* bytes = data.GetDataPointer();
  // The mask keeps the last four sync bits and the two layer bits, which are 0 in ADTS, and
  // ignores the version and protection bits: 0xF1 and 0xF9 match, 0xFB does not.
  return data.GetDataSize() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0;
}

}  // namespace

void AudioDecodeLoop::InputBuffer::Compact() {
  if (own_.empty()) return;
  // The ranges can overlap, hence memmove. Consuming moves buffer_ forward, and this wins the
  // space in front back.
  if (dataSize_ > 0 && buffer_ != own_.data()) std::memmove(own_.data(), buffer_, dataSize_);
  buffer_ = own_.data();
  bufferSize_ = own_.size();
}

bool AudioDecodeLoop::Allocate() {
  return input_.Alloc(kBufferBytes) == UMC::UMC_OK && frame_.Alloc(kBufferBytes) == UMC::UMC_OK;
}

void AudioDecodeLoop::DropBuffered() {
  // Reported first, because the size is 0 once the pointer has moved.
  clock_.Consumed(input_.GetDataSize());
  input_.MoveDataPointer(input_.GetDataSize());
  input_.Compact();
}

bool AudioDecodeLoop::Buffer(const BYTE* data, size_t length) {
  input_.Compact();
  // Checked before anything is dropped, so an oversized sample does not cost the bytes already
  // held.
  if (length > input_.Capacity()) {
    trace_(0, "receive -->> sample of %d bytes dropped: larger than the input buffer", static_cast<int>(length));
    return false;
  }
  if (input_.GetDataSize() + length > input_.GetBufferSize()) {
    // Held bytes that never made a frame give way; a new sample is never cut.
    trace_(1, "receive -->> %d undecoded bytes dropped", static_cast<int>(input_.GetDataSize()));
    DropBuffered();
  }
  const size_t held = input_.GetDataSize();
  std::memcpy(input_.GetDataPointer() + held, data, length);
  input_.SetDataSize(held + length);
  return true;
}

bool AudioDecodeLoop::MakeCodec() {
  if (FAILED(host_->CreateDecoder()) || !host_->Codec() || !host_->CodecParams()) {
    host_->DeleteDecoder();
    return false;
  }
  UMC::AudioCodecParams* params = host_->CodecParams();
  // Decided from the data, overriding the raw type that CreateDecoder may have set. It has to be
  // in place before Init.
  params->m_info_in.stream_type = StartsWithAdtsHeader(input_) ? UMC::AAC_ADTS_AUDIO : UMC::AAC_RAW_AUDIO;
  params->trace = trace_;
  const UMC::Status status = host_->Codec()->Init(params);
  if (status != UMC::UMC_OK) {
    trace_(0, "Receive: decoder init failed (%d), %d bytes dropped", status, static_cast<int>(input_.GetDataSize()));
    // Leaves no codec behind, so the next data starts a new attempt.
    host_->DeleteDecoder();
    return false;
  }
  return true;
}

void AudioDecodeLoop::Finish(bool beganInTimedSample) {
  const size_t sampleBytes = frame_.m_bitsPerSample > 0 ? static_cast<size_t>(frame_.m_bitsPerSample / 8) : 0;
  if (frame_.m_channels <= 0 || sampleBytes == 0) return;
  UMC::ExchangeFirstAndThirdChannel(frame_.GetDataPointer(), frame_.GetDataSize(), frame_.m_channels,
                                    frame_.m_bitsPerSample);
  // Samples per channel: 4096 bytes of 16-bit stereo make 1024.
  const int samples = static_cast<int>(frame_.GetDataSize() / (static_cast<size_t>(frame_.m_channels) * sampleBytes));
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  clock_.Stamp(beganInTimedSample, samples, frame_.m_sampleRate, &start, &stop);
  constexpr double kUnits = static_cast<double>(kTimeUnitsPerSecond);
  // The clock counts in REFERENCE_TIME units, the frame takes seconds.
  frame_.SetTime(start / kUnits, stop / kUnits);
}

HRESULT AudioDecodeLoop::DecodeBuffered() {
  while (input_.GetDataSize() > 0) {
    if (!host_->Codec() && !MakeCodec()) {
      DropBuffered();
      return S_OK;
    }
    const size_t before = input_.GetDataSize();
    // Asked before GetFrame, since the frame belongs to the sample in which its first byte lies,
    // and consuming moves that front.
    const bool inTimedSample = clock_.FrontInTimedSample();
    const UMC::Status status = host_->Codec()->GetFrame(&input_, &frame_);
    trace_(7, "GetDataSize %d %d", static_cast<int>(frame_.GetDataSize()), status);
    const size_t consumed = before - input_.GetDataSize();
    clock_.Consumed(consumed);
    if (status == UMC::UMC_ERR_NOT_ENOUGH_DATA) {
      // An incomplete frame normally waits for the next sample. If it already fills the whole
      // buffer no byte could be added, so it is given up.
      if (input_.GetDataSize() == input_.Capacity()) DropBuffered();
      break;
    }
    if (status != UMC::UMC_OK) {
      // Refused bytes are gone, so the rest decodes; a codec that took nothing loses all it holds.
      trace_(1, "Receive: decoding failed (%d), %d bytes skipped", status, static_cast<int>(consumed));
      // Without this the same bytes would be refused again and the loop would not end.
      if (consumed == 0) DropBuffered();
      continue;
    }
    if (frame_.GetDataSize() == 0) continue;
    Finish(inTimedSample);
    const HRESULT delivered = host_->Deliver(&frame_);
    if (delivered != S_OK) {
      // The undecoded rest stays held and is continued with the next sample.
      input_.Compact();
      return delivered;
    }
    if (!host_->KeepDecoding()) break;
  }
  input_.Compact();
  return S_OK;
}

HRESULT AudioDecodeLoop::Decode(const BYTE* data, size_t length, std::optional<REFERENCE_TIME> start,
                                bool discontinuity) {
  if (!data || length == 0 || !Buffer(data, length)) return S_OK;
  // Computed after Buffer, which may have dropped older bytes: 800 bytes held, 500 of them new,
  // puts the new sample 300 bytes from the front.
  clock_.OnSample(start, discontinuity, input_.GetDataSize() - length);
  return DecodeBuffered();
}
