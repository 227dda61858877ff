/*
 * Moves compressed media samples through the decoding loop and copies what comes out into
 * downstream buffers. Receive first settles a format change and the sample's time, then hands the
 * bytes to loop_, which calls Deliver back within the same call, so the codec lock is held all the
 * way to the output pin. Starting and stopping reset the loop's frame times under that lock, and
 * stopping also deletes the codec.
 */
#include "core/plugins/decoders/audiofilter/base_audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"

CBaseAudioDecoder::CBaseAudioDecoder(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CBaseAudioFilter(name, outer, clsid, result), loop_(this, orvaDbgLogTrace) {
  // A failed allocation in the loop goes out through `result`, after the base constructor has
  // written its own answer there.
  if (!loop_.Allocate() && result) *result = E_OUTOFMEMORY;
}

CBaseAudioDecoder::~CBaseAudioDecoder() = default;

HRESULT CBaseAudioDecoder::StartStreaming() {
  CAutoLock lock(&m_csCodec);
  loop_.ResetTimes();
  if (!m_pInput->IsConnected()) orvaDbgLogTrace(0, "StartStreaming - error input not connected");
  return S_OK;
}

HRESULT CBaseAudioDecoder::StopStreaming() {
  CAutoLock lock(&m_csCodec);
  // The lock keeps Receive out, so the codec is not deleted in the middle of a decode.
  DeleteDecoder();
  loop_.ResetTimes();
  return S_OK;
}

HRESULT CBaseAudioDecoder::Receive(IMediaSample* sample) {
  if (!sample) return E_UNEXPECTED;
  CAutoLock lock(&m_csCodec);
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  AM_MEDIA_TYPE* announced = nullptr;
  // GetMediaType answers S_OK only when the format changes with this sample. `type` holds its own
  // copy, so the announced one can be freed before the pin is told.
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
  // A sample without a stop time still has a usable start, and only the start goes to the loop.
  const bool timed = times == S_OK || times == VFW_S_NO_STOP_TIME;
  const LONG length = sample->GetActualDataLength();
  orvaDbgLogTrace(7, "Receive: time %I64d  size %d", timed ? start : 0LL, static_cast<int>(length));
  if (!m_pOutput->IsConnected()) return E_FAIL;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) {
    orvaDbgLogTrace(1, "receive -->> no buffer or data");
    return S_OK;
  }
  const HRESULT delivered = loop_.Decode(data, static_cast<size_t>(length),
                                         timed ? std::optional<REFERENCE_TIME>(start) : std::nullopt, discontinuity);
  // Any answer but S_OK, errors included, becomes S_FALSE, which tells the upstream pin to stop
  // sending.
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
    // Success without a buffer drops this frame and lets decoding go on.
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
  // Seconds become 100-ns units, so 0.5 s gives 5000000. The start is held at 0 or above and the
  // stop at least one unit behind it, so even an empty frame lasts a moment.
  REFERENCE_TIME start =
      std::max<REFERENCE_TIME>(std::llround(frame->GetStartTime() * static_cast<double>(kTimeUnitsPerSecond)), 0);
  REFERENCE_TIME stop =
      std::max<REFERENCE_TIME>(std::llround(frame->GetEndTime() * static_cast<double>(kTimeUnitsPerSecond)), start + 1);
  sample->SetTime(&start, &stop);
  const size_t room = static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0));
  orvaDbgLogTrace(7, "Deliver -- buffer %d %d", static_cast<int>(frame->GetDataSize()), static_cast<int>(room));
  // The copy is bounded by the buffer: 6000 decoded bytes with room for 4096 deliver 4096.
  const size_t bytes = std::min(frame->GetDataSize(), room);
  sample->SetActualDataLength(static_cast<LONG>(bytes));
  sample->SetSyncPoint(TRUE);
  std::memcpy(buffer, frame->GetDataPointer(), bytes);
  hr = m_pOutput->Deliver(sample);
  sample->Release();
  orvaDbgLogTrace(7, "Deliver <<-- OK");
  return hr;
}
