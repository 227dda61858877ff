#include "core/plugins/decoders/audiofilter/base_audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "mediakit/aac_decoder.h"

namespace {

bool StartsWithAdtsHeader(const UMC::MediaData& data) {
  const BYTE* bytes = data.GetDataPointer();
  return data.GetDataSize() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0;
}

}  // namespace

CBaseAudioDecoder::CBaseAudioDecoder(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CBaseAudioFilter(name, outer, clsid, result) {
  if (input_.Alloc(kInputBufferBytes) != UMC::UMC_OK && result) *result = E_OUTOFMEMORY;
}

CBaseAudioDecoder::~CBaseAudioDecoder() = default;

HRESULT CBaseAudioDecoder::StartStreaming() {
  CAutoLock lock(&m_csCodec);
  clock_.Reset();
  if (!m_pInput->IsConnected()) orvaDbgLogTrace(0, "StartStreaming - error input not connected");
  return S_OK;
}

HRESULT CBaseAudioDecoder::StopStreaming() {
  CAutoLock lock(&m_csCodec);
  DeleteDecoder();
  clock_.Reset();
  return S_OK;
}

void CBaseAudioDecoder::DropBuffered() {
  clock_.Consumed(input_.GetDataSize());
  input_.MoveDataPointer(input_.GetDataSize());
  input_.Compact();
}

void CBaseAudioDecoder::InputBuffer::Compact() {
  if (own_.empty()) return;
  if (dataSize_ > 0 && buffer_ != own_.data()) std::memmove(own_.data(), buffer_, dataSize_);
  buffer_ = own_.data();
  bufferSize_ = own_.size();
}

bool CBaseAudioDecoder::Buffer(const BYTE* data, size_t length) {
  input_.Compact();
  if (length > input_.Capacity()) {
    orvaDbgLogTrace(0, "receive -->> sample of %d bytes dropped: larger than the input buffer",
                    static_cast<int>(length));
    return false;
  }
  if (input_.GetDataSize() + length > input_.GetBufferSize()) {
    // Held bytes that never made a frame give way; a new sample is never cut.
    orvaDbgLogTrace(1, "receive -->> %d undecoded bytes dropped", static_cast<int>(input_.GetDataSize()));
    DropBuffered();
  }
  const size_t held = input_.GetDataSize();
  std::memcpy(input_.GetDataPointer() + held, data, length);
  input_.SetDataSize(held + length);
  return true;
}

bool CBaseAudioDecoder::MakeCodec() {
  if (FAILED(CreateDecoder()) || !m_pCodec || !m_pCodecParams) {
    DeleteDecoder();
    return false;
  }
  m_pCodecParams->m_info_in.stream_type =
      StartsWithAdtsHeader(input_) ? UMC::AAC_ADTS_AUDIO : UMC::AAC_RAW_AUDIO;
  m_pCodecParams->trace = orvaDbgLogTrace;
  const UMC::Status status = m_pCodec->Init(m_pCodecParams);
  if (status != UMC::UMC_OK) {
    orvaDbgLogTrace(0, "Receive: decoder init failed (%d), %d bytes dropped", status,
                    static_cast<int>(input_.GetDataSize()));
    DeleteDecoder();
    return false;
  }
  return true;
}

HRESULT CBaseAudioDecoder::DecodeBuffered(UMC::AudioData* frame) {
  while (input_.GetDataSize() > 0) {
    if (!m_pCodec && !MakeCodec()) {
      DropBuffered();
      return S_OK;
    }
    const size_t before = input_.GetDataSize();
    const bool inTimedSample = clock_.FrontInTimedSample();
    const UMC::Status status = m_pCodec->GetFrame(&input_, frame);
    orvaDbgLogTrace(7, "GetDataSize %d %d", static_cast<int>(frame->GetDataSize()), status);
    const size_t consumed = before - input_.GetDataSize();
    if (status == UMC::UMC_ERR_NOT_ENOUGH_DATA) {
      clock_.Consumed(consumed);
      if (input_.GetDataSize() == input_.Capacity()) DropBuffered();
      input_.Compact();
      return S_OK;
    }
    if (status != UMC::UMC_OK) {
      // Refused bytes are gone, so the rest decodes; a codec that took nothing loses all it holds.
      orvaDbgLogTrace(1, "Receive: decoding failed (%d), %d bytes skipped", status, static_cast<int>(consumed));
      clock_.Consumed(consumed);
      if (consumed == 0) DropBuffered();
      continue;
    }
    if (frame->GetDataSize() > 0 && frame->m_channels > 0 && frame->m_bitsPerSample > 0) {
      UMC::ExchangeFirstAndThirdChannel(frame->GetDataPointer(), frame->GetDataSize(), frame->m_channels,
                                        frame->m_bitsPerSample);
      const int samples = static_cast<int>(frame->GetDataSize() /
                                           (static_cast<size_t>(frame->m_channels) * (frame->m_bitsPerSample / 8)));
      REFERENCE_TIME start = 0;
      REFERENCE_TIME stop = 0;
      clock_.Stamp(inTimedSample, samples, frame->m_sampleRate, &start, &stop);
      frame->SetTime(start / static_cast<double>(kTimeUnitsPerSecond), stop / static_cast<double>(kTimeUnitsPerSecond));
    }
    clock_.Consumed(consumed);
    if (input_.GetDataSize() == 0) input_.Compact();
    if (frame->GetDataSize() == 0) continue;
    const HRESULT delivered = Deliver(frame);
    if (delivered != S_OK) {
      input_.Compact();
      return delivered;
    }
    if (!KeepDecoding()) break;
  }
  input_.Compact();
  return S_OK;
}

HRESULT CBaseAudioDecoder::Receive(IMediaSample* sample) {
  if (!sample) return E_UNEXPECTED;
  CAutoLock lock(&m_csCodec);
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  AM_MEDIA_TYPE* announced = nullptr;
  if (sample->GetMediaType(&announced) == S_OK && announced) {
    const CMediaType type(*announced);
    DeleteMediaType(announced);
    m_pInput->SetMediaType(&type);
  }
  const bool discontinuity = sample->IsDiscontinuity() == S_OK;
  if (discontinuity) orvaDbgLogTrace(2, "receive -->> discontinuity");
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT times = sample->GetTime(&start, &stop);
  const bool timed = times == S_OK || times == VFW_S_NO_STOP_TIME;
  const LONG length = sample->GetActualDataLength();
  orvaDbgLogTrace(7, "Receive: time %I64d  size %d", timed ? start : 0LL, static_cast<int>(length));
  if (!m_pOutput->IsConnected()) return E_FAIL;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) {
    orvaDbgLogTrace(1, "receive -->> no buffer or data");
    return S_OK;
  }
  if (!Buffer(data, static_cast<size_t>(length))) return S_OK;
  clock_.OnSample(timed ? std::optional<REFERENCE_TIME>(start) : std::nullopt, discontinuity,
                  input_.GetDataSize() - static_cast<size_t>(length));
  UMC::AudioData frame;
  if (frame.Alloc(kInputBufferBytes) != UMC::UMC_OK) return E_OUTOFMEMORY;
  const HRESULT delivered = DecodeBuffered(&frame);
  if (delivered != S_OK) {
    orvaDbgLogTrace(0, "Delivery failed returning: 0x%X", static_cast<unsigned>(delivered));
    return S_FALSE;
  }
  orvaDbgLogTrace(7, "Receive returned S_OK <<--");
  return S_OK;
}

HRESULT CBaseAudioDecoder::Deliver(UMC::AudioData* frame) {
  orvaDbgLogTrace(7, "Deliver -->>");
  if (!m_pOutput) {
    orvaDbgLogTrace(1, "Deliver -->> pointer error");
    return E_POINTER;
  }
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr) || !sample) {
    orvaDbgLogTrace(7, "Deliver <<-- no buffer");
    return FAILED(hr) ? hr : S_OK;
  }
  AM_MEDIA_TYPE* announced = nullptr;
  if (sample->GetMediaType(&announced) == S_OK && announced) {
    m_pOutput->CurrentMediaType() = *announced;
    DeleteMediaType(announced);
  }
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer) {
    sample->Release();
    return S_OK;
  }
  REFERENCE_TIME start = std::max<REFERENCE_TIME>(std::llround(frame->GetStartTime() * static_cast<double>(kTimeUnitsPerSecond)), 0);
  REFERENCE_TIME stop = std::max<REFERENCE_TIME>(std::llround(frame->GetEndTime() * static_cast<double>(kTimeUnitsPerSecond)), start + 1);
  sample->SetTime(&start, &stop);
  const size_t room = static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0));
  orvaDbgLogTrace(7, "Deliver -- buffer %d %d", static_cast<int>(frame->GetDataSize()), static_cast<int>(room));
  const size_t bytes = std::min(frame->GetDataSize(), room);
  sample->SetActualDataLength(static_cast<LONG>(bytes));
  sample->SetSyncPoint(TRUE);
  std::memcpy(buffer, frame->GetDataPointer(), bytes);
  hr = m_pOutput->Deliver(sample);
  sample->Release();
  orvaDbgLogTrace(7, "Deliver <<-- OK");
  return hr;
}
