/*
 * Decodes AAC, either framed with ADTS headers or as raw units, into interleaved 16-bit samples.
 * Init must succeed before GetFrame, which takes at most one unit per call: ADTS input is first
 * checked for a plausible frame, raw input is taken whole, and both end in DecodeUnit. There the
 * session's frames pass through the converter into pcm_ and on into the caller's buffer.
 * confirmNext_ carries a loss of sync from one call to the next.
 */
#include "mediakit/aac_decoder.h"

#include <algorithm>
#include <cstring>

#include "mediakit/adts_framing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace UMC {

// Each mask has as many bits set as there are channels, for example five in 0x37; other counts
// give 0.
unsigned ChannelMaskOf(int channels) {
  switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0xF;
    case 5: return 0x37;
    case 6: return 0x3F;
    default: return 0;
  }
}

// With 6 channels of 16 bits a frame is 12 bytes, and bytes 0 and 1 change places with bytes 4 and
// 5. An incomplete frame at the end stays as it is, as do mono and stereo.
void ExchangeFirstAndThirdChannel(BYTE* pcm, size_t bytes, int channels, int bitsPerSample) {
  const size_t sampleBytes = static_cast<size_t>(bitsPerSample / 8);
  if (channels < 3 || sampleBytes == 0) return;
  const size_t frameBytes = sampleBytes * static_cast<size_t>(channels);
  for (size_t at = 0; at + frameBytes <= bytes; at += frameBytes) {
    std::swap_ranges(pcm + at, pcm + at + sampleBytes, pcm + at + 2 * sampleBytes);
  }
}

AACDecoder::AACDecoder() : frame_(av_frame_alloc()) {}

AACDecoder::~AACDecoder() {
  Close();
  av_frame_free(&frame_);
}

Status AACDecoder::Init(BaseCodecParams* params) {
  auto* audio = dynamic_cast<AudioCodecParams*>(params);
  if (!audio) return UMC_ERR_NULL_PTR;
  // A wrong parameter type has returned by now and leaves a running session alone; the checks
  // below fail with it already closed.
  Close();
  if (!frame_) return UMC_ERR_ALLOC;
  in_ = audio->m_info_in;
  out_ = audio->m_info_out;
  trace_ = audio->trace ? audio->trace : NoTrace;
  if (in_.stream_type != AAC_ADTS_AUDIO && in_.stream_type != AAC_RAW_AUDIO) return UMC_ERR_UNSUPPORTED;
  const MediaData* config = audio->m_pData;
  const bool raw = in_.stream_type == AAC_RAW_AUDIO;
  if (raw && (!config || !config->GetDataPointer() || config->GetDataSize() < 2)) return UMC_ERR_INIT;
  const Status opened = session_.Open("aac", [&](AVCodecContext* context, AVDictionary**) {
    if (!raw) return true;  // every ADTS header configures its frame
    const size_t size = config->GetDataSize();
    if (size > 1024) return false;
    // libavcodec frees this memory with the context, so it must come from its own allocator. Its
    // readers may run past the end, hence the zeroed padding, which extradata_size leaves out.
    context->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) return false;
    std::memcpy(context->extradata, config->GetDataPointer(), size);
    context->extradata_size = static_cast<int>(size);
    return true;
  });
  if (opened != UMC_OK) return UMC_ERR_INIT;
  converter_.SetTarget(out_.sample_frequency, out_.channels);
  reshapeLogged_ = false;
  confirmNext_ = true;
  return UMC_OK;
}

Status AACDecoder::GetFrame(MediaData* in, MediaData* out) {
  if (!session_.IsOpen()) return UMC_ERR_NOT_INITIALIZED;
  auto* audio = dynamic_cast<AudioData*>(out);
  if (!in || !audio || !audio->GetDataPointer()) return UMC_ERR_NULL_PTR;
  audio->SetDataSize(0);
  if (in->GetDataSize() == 0) return UMC_ERR_NOT_ENOUGH_DATA;
  if (in_.stream_type == AAC_ADTS_AUDIO) return GetAdtsFrame(in, audio);
  const Status status = DecodeUnit(in->GetDataPointer(), in->GetDataSize(), in->GetStartTime(), audio);
  // The unit is consumed even when decoding failed, since raw data has no sync word to search for.
  in->MoveDataPointer(in->GetDataSize());
  return status;
}

Status AACDecoder::GetAdtsFrame(MediaData* in, AudioData* out) {
  const BYTE* data = in->GetDataPointer();
  const size_t size = in->GetDataSize();
  const int length = mediakit::AdtsFrameLength(data, size);
  if (length < 0) {
    in->MoveDataPointer(mediakit::NextAdtsFrame(data, size, 1));
    confirmNext_ = true;
    return UMC_ERR_INVALID_STREAM;
  }
  // Nothing is consumed here, so the caller can add bytes and call again from the same start.
  if (length == 0 || static_cast<size_t>(length) > size) return UMC_ERR_NOT_ENOUGH_DATA;
  if (confirmNext_) {
    // After a start or a skip the frame counts once the next header follows it.
    const size_t next = static_cast<size_t>(length);
    // A frame of 200 bytes needs 202 here. Only a negative length for the next header refuses the
    // frame; 0 passes.
    if (size < next + 2) return UMC_ERR_NOT_ENOUGH_DATA;
    if (mediakit::AdtsFrameLength(data + next, size - next) < 0) {
      in->MoveDataPointer(mediakit::NextAdtsFrame(data, size, 1));
      return UMC_ERR_INVALID_STREAM;
    }
    confirmNext_ = false;
  }
  const Status status = DecodeUnit(data, static_cast<size_t>(length), in->GetStartTime(), out);
  // A frame that does not decode may be a false sync word: look again from its second byte.
  in->MoveDataPointer(status == UMC_OK ? static_cast<size_t>(length) : mediakit::NextAdtsFrame(data, size, 1));
  if (status != UMC_OK) confirmNext_ = true;
  return status;
}

Status AACDecoder::DecodeUnit(const BYTE* data, size_t size, double time, AudioData* out) {
  Status status = session_.Send(data, size, time);
  if (status != UMC_OK) return status;
  pcm_.clear();
  double frameTime = time;
  while ((status = session_.Receive(frame_, &frameTime)) == UMC_OK) {
    status = converter_.Convert(frame_, &pcm_);
    if (status != UMC_OK) return status;
  }
  // Running out of frames is the normal end of the loop; a unit that yielded none returns UMC_OK
  // with a size of 0.
  if (status != UMC_ERR_NOT_ENOUGH_DATA) return status;
  if (converter_.Reshaped() && !reshapeLogged_) {
    trace_(1, "AACDecoder: converting the decoded audio to %d Hz, %d channels", converter_.OutputRate(),
           converter_.OutputChannels());
    reshapeLogged_ = true;
  }
  // A stereo frame of 1024 samples per channel gives 2048 values, so 4096 bytes.
  const size_t bytes = pcm_.size() * sizeof(int16_t);
  if (bytes > out->GetBufferSize()) return UMC_ERR_FAILED;
  if (bytes > 0) std::memcpy(out->GetDataPointer(), pcm_.data(), bytes);
  out->SetDataSize(bytes);
  out->m_channels = converter_.OutputChannels();
  out->m_sampleRate = converter_.OutputRate();
  out->m_bitsPerSample = 16;
  out->m_channelMask = out_.channel_mask != 0 ? out_.channel_mask : ChannelMaskOf(out->m_channels);
  out->SetTime(time);
  // The kit's order: first and third channel exchanged against the mask's.
  ExchangeFirstAndThirdChannel(out->GetDataPointer(), bytes, out->m_channels, 16);
  return UMC_OK;
}

Status AACDecoder::GetInfo(BaseCodecParams* params) {
  auto* audio = dynamic_cast<AudioCodecParams*>(params);
  if (!audio) return UMC_ERR_NULL_PTR;
  audio->m_info_in = in_;
  audio->m_info_out = out_;
  return UMC_OK;
}

Status AACDecoder::Close() {
  session_.Close();
  pcm_.clear();
  return UMC_OK;
}

Status AACDecoder::Reset() {
  if (!session_.IsOpen()) return UMC_ERR_NOT_INITIALIZED;
  session_.Flush();
  // After a flush the next input may begin in the middle of a frame.
  confirmNext_ = true;
  return UMC_OK;
}

}  // namespace UMC
