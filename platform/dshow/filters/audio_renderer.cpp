/*
 * Plays 16-bit PCM samples through a sound server, or holds each one until its start time when
 * there is no server. Render scales a copy of the sample and writes it; if that fails,
 * WaitUntilDue paces the stream by the graph clock. Two events steer that wait: one releases it
 * for a stop or flush, the other reports that the graph runs. Run, Pause and Stop must keep both
 * events in step with the base class's state.
 */
#include "dshow/filters/audio_renderer.h"

#include <cstring>
#include <new>

#include "dshow/filters/pcm_volume.h"
#include "dshow/filters/pulse_playback.h"
#include "strmbase/uuids.h"
#include "winbase/waitable.h"

namespace {}  // namespace

CUnknown* CAudioRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* renderer = new (std::nothrow) CAudioRenderer(outer);
  if (!renderer) *result = E_OUTOFMEMORY;
  return renderer;
}

CAudioRenderer::CAudioRenderer(IUnknown* outer)
    : CRendererBase(L"Audio Renderer", outer, CLSID_DSoundRender, L"Audio Input pin (rendered)"),
      wake_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      running_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CAudioRenderer::~CAudioRenderer() {
  CloseHandle(wake_);
  CloseHandle(running_);
}

HRESULT CAudioRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), object);
  return CRendererBase::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAudioRenderer::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CAudioRenderer::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT CAudioRenderer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CAudioRenderer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT CAudioRenderer::put_Volume(LONG volume) {
  if (volume < kPcmSilence || volume > 0) return E_INVALIDARG;
  // Atomic, so the streaming thread picks the new value up at its next Render without a lock.
  volume_ = volume;
  return S_OK;
}

HRESULT CAudioRenderer::get_Volume(LONG* volume) {
  if (!volume) return E_POINTER;
  *volume = volume_;
  return S_OK;
}

HRESULT CAudioRenderer::put_Balance(LONG balance) {
  if (balance < kPcmSilence || balance > -kPcmSilence) return E_INVALIDARG;
  balance_ = balance;
  return S_OK;
}

HRESULT CAudioRenderer::get_Balance(LONG* balance) {
  if (!balance) return E_POINTER;
  *balance = balance_;
  return S_OK;
}

HRESULT CAudioRenderer::CheckType(const CMediaType& type) {
  if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx ||
      type.cbFormat < sizeof(WAVEFORMATEX) || !type.pbFormat) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  const bool pcm16 = wave->wFormatTag == WAVE_FORMAT_PCM && wave->wBitsPerSample == 16;
  return pcm16 && wave->nChannels >= 1 && wave->nChannels <= 8 && wave->nSamplesPerSec > 0 ? S_OK
                                                                                           : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioRenderer::OnFormat(const CMediaType& type) {
  // Copies the fixed part of the format without a check of its own; the size and pointer tests are
  // in CheckType, which has to accept the type first.
  std::memcpy(&format_, type.pbFormat, sizeof(format_));
  return S_OK;
}

void CAudioRenderer::WaitUntilDue(REFERENCE_TIME start) {
  for (;;) {
    if (WaitForSingleObject(wake_, 0) == WAIT_OBJECT_0) return;
    REFERENCE_TIME now = 0;
    if (!StreamTimeNow(&now)) {
      // The stream time is not available, so there is nothing to count down: sleep until Run or an
      // interrupt, then look at everything again.
      const HANDLE handles[] = {wake_, running_};
      WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      continue;
    }
    if (now >= start) return;
    // Converts 100 ns units to milliseconds, rounded up: 15,001 units left give 25,000 / 10,000 =
    // 2 ms. Rounding down would turn a remainder below 1 ms into a zero timeout and make the loop
    // spin.
    WaitForSingleObject(wake_, static_cast<DWORD>((start - now + 9'999) / 10'000));
  }
}

HRESULT CAudioRenderer::Render(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // Scaling works in place, so it is done on a copy and the upstream filter's buffer stays
  // unchanged.
  scratch_.assign(data, data + sample->GetActualDataLength());
  ApplyPcmVolume(reinterpret_cast<int16_t*>(scratch_.data()), scratch_.size() / 2, format_.nChannels, volume_,
                 balance_);
  if (!playbackTried_) {
    playback_ = PulsePlayback::Open(format_);
    playbackTried_ = true;
  }
  if (playback_ && playback_->Write(scratch_.data(), scratch_.size())) return S_OK;
  playback_.reset();  // no server, or it went away: paced by the clock from now on
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop))) WaitUntilDue(start);
  return S_OK;
}

void CAudioRenderer::Interrupt() { SetEvent(wake_); }

void CAudioRenderer::EndInterrupt() { ResetEvent(wake_); }

HRESULT CAudioRenderer::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&filterLock_);
  const HRESULT hr = CRendererBase::Run(tStart);
  // Set only after the base class has started, so a sample that wakes on it asks for the time of a
  // running stream.
  if (SUCCEEDED(hr)) SetEvent(running_);
  return hr;
}

HRESULT CAudioRenderer::Pause() {
  CAutoLock lock(&filterLock_);
  ResetEvent(running_);
  // Stop may have left the wake event set, which would let the first samples through at once. The
  // test has to come before the base Pause, which leaves the stopped state.
  if (IsStopped()) ResetEvent(wake_);
  return CRendererBase::Pause();
}

HRESULT CAudioRenderer::Stop() {
  CAutoLock lock(&filterLock_);
  ResetEvent(running_);
  const HRESULT hr = CRendererBase::Stop();  // wakes a waiting sample first
  // Makes the next Render open a new connection, even after one was lost in this run.
  playbackTried_ = false;
  return hr;
}
