/*
 * Negotiates the formats of the encoder's two pins and passes stream calls between the
 * neighbouring filters and CEncoderFilter. The input's accepted wave format is the source for the
 * output: its channels and rate, joined with the filter's current settings, make the one type the
 * output offers and accepts, so the input has to be connected first. Samples and end of stream
 * pass a streaming check and then go into the filter, while flushes and new segments go straight
 * on to the output pin. Quality messages and seeking requests take the opposite way, from the
 * output to the input.
 */
#include "core/plugins/encoders/mpapack/mpa_encoder_pins.h"

#include "core/plugins/encoders/mpapack/mpa_encoder_filter.h"
#include "core/plugins/encoders/mpapack/mpa_output_type.h"
#include "strmbase/pospassthru.h"
#include "strmbase/uuids.h"

CEncoderInputPin::CEncoderInputPin(CEncoderFilter* filter, HRESULT* result)
    : CBaseInputPin(L"Input pin", filter, &filter->m_csFilter, result, L"Input"), filter_(filter) {}

HRESULT CEncoderInputPin::CheckMediaType(const CMediaType* type) {
  const bool pcm = type->majortype == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM;
  // The block is read as a WAVEFORMATEX: it must be one.
  const bool wave = type->formattype == FORMAT_WaveFormatEx && type->pbFormat && type->cbFormat >= sizeof(WAVEFORMATEX);
  return pcm && wave ? S_OK : E_INVALIDARG;
}

HRESULT CEncoderInputPin::GetMediaType(int position, CMediaType* type) {
  // There is one entry, and it names only the major type and subtype. It has no format block, so
  // CheckMediaType would refuse it as it stands; the upstream pin has to supply the WAVEFORMATEX.
  if (position != 0) return E_INVALIDARG;
  type->ResetFormatBuffer();
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_PCM);
  return S_OK;
}

HRESULT CEncoderInputPin::SetMediaType(const CMediaType* type) {
  if (type->formattype != FORMAT_WaveFormatEx) return E_FAIL;
  return CBaseInputPin::SetMediaType(type);
}

const WAVEFORMATEX* CEncoderInputPin::WaveFormat() const {
  // The pointer aims into the pin's own media type, so it is good only as long as that type stays
  // in place. Callers must handle null.
  if (!IsConnected() || m_mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat);
}

HRESULT CEncoderInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&filter_->m_csReceive);
  // The base call runs the streaming checks, including the override below. Anything but S_OK, such
  // as the S_FALSE given during a flush, goes back upstream and the sample is not queued.
  const HRESULT hr = CBaseInputPin::Receive(sample);
  return hr == S_OK ? filter_->Receive(sample) : hr;
}

HRESULT CEncoderInputPin::EndOfStream() {
  CAutoLock lock(&filter_->m_csReceive);
  const HRESULT hr = CheckStreaming();
  return hr == S_OK ? filter_->EndOfStream() : hr;
}

HRESULT CEncoderInputPin::CheckStreaming() {
  if (!filter_->m_pOutput || !filter_->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseInputPin::CheckStreaming();
}

// This takes the filter lock and not the receive lock, because a Receive blocked in a downstream
// delivery holds the latter and the flush is what releases it. The base call comes first, so that
// new samples are already refused when the flush reaches the downstream filter.
HRESULT CEncoderInputPin::BeginFlush() {
  CAutoLock lock(&filter_->m_csFilter);
  if (!IsConnected() || !filter_->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = CBaseInputPin::BeginFlush();
  return FAILED(hr) ? hr : filter_->m_pOutput->DeliverBeginFlush();
}

HRESULT CEncoderInputPin::EndFlush() {
  CAutoLock lock(&filter_->m_csFilter);
  if (!IsConnected() || !filter_->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse of BeginFlush: downstream leaves its flush first, and only then does this pin
  // accept samples again. If downstream fails, the pin stays in the flushing state.
  const HRESULT hr = filter_->m_pOutput->DeliverEndFlush();
  return FAILED(hr) ? hr : CBaseInputPin::EndFlush();
}

HRESULT CEncoderInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return filter_->m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}

CEncoderOutputPin::CEncoderOutputPin(CEncoderFilter* filter, HRESULT* result)
    : CBaseOutputPin(L"Output pin", filter, &filter->m_csFilter, result, L"Output"), filter_(filter) {}

CEncoderOutputPin::~CEncoderOutputPin() {
  if (position_) position_->Release();
}

HRESULT CEncoderOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IMediaSeeking && iid != IID_IMediaPosition)
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
  if (!position_) {
    // Both interfaces come from one object, built with this pin as its owner and kept until the
    // destructor releases it. A failed creation is returned to the caller.
    const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, filter_->m_pInput, &position_);
    if (FAILED(hr)) return hr;
  }
  return position_->QueryInterface(iid, object);
}

HRESULT CEncoderOutputPin::CheckMediaType(const CMediaType* type) {
  const WAVEFORMATEX* input = filter_->m_pInput ? filter_->m_pInput->WaveFormat() : nullptr;
  if (!input) return E_FAIL;
  // The settings are read at the moment of the check, so a type made at 128000 bit/s (16000 bytes
  // per second) no longer matches once the bitrate is 192000 (24000).
  return CheckMpaOutputType(*type, input->nChannels, input->nSamplesPerSec, filter_->Settings());
}

HRESULT CEncoderOutputPin::GetMediaType(int position, CMediaType* type) {
  if (position != 0) return E_INVALIDARG;
  const WAVEFORMATEX* input = filter_->m_pInput ? filter_->m_pInput->WaveFormat() : nullptr;
  return MakeMpaOutputType(input ? input->nChannels : 0, input ? input->nSamplesPerSec : 0, filter_->Settings(), type);
}

HRESULT CEncoderOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CAutoLock lock(&filter_->m_csBuffer);
  request->cBuffers = 1;
  request->cbBuffer = CEncoderFilter::kFrameBufferBytes;
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant something other than what was asked. A larger buffer is fine, but a
  // smaller one might not hold a whole frame, so the connection fails.
  return actual.cbBuffer < CEncoderFilter::kFrameBufferBytes ? E_FAIL : S_OK;
}

HRESULT CEncoderOutputPin::Notify(IBaseFilter*, Quality q) { return filter_->m_pInput->PassNotify(q); }
