/*
 * Brings video into the mixer and sends composed frames out. An input pin checks the type it is
 * offered; its Receive drops samples that have no usable time or are not yet due and queues the
 * rest in the current run's slot for that input. The run, fetched from the composer on each call,
 * is shared state: a flush or a failed activation sets its stop event. One flushing flag in the
 * composer serves all inputs, so overlapping flushes go downstream as one. The output pin builds
 * its types from the configured size and sizes its buffer from the agreed type.
 */
#include "core/plugins/processing/framemix2/composer_pins.h"

#include <cstdlib>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "core/plugins/processing/framemix2/video_composer.h"
#include "strmbase/uuids.h"
#include "winbase/waitable.h"

namespace {

// Logs the refused type and returns the refusal code, so that CheckMediaType can log and leave in
// one statement.
HRESULT RefuseType(const wchar_t* line, const CMediaType* type) {
  orvaDbgLog(TRACE, 1, line);
  orvaDbgDisplayType(type);
  return VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

// Input pin

CVCInputPin::CVCInputPin(CVideoComposer* filter, CCritSec* filterLock, HRESULT* result, int pinNumber,
                         const wchar_t* name)
    : CBaseInputPin(L"CVCInputPin", filter, filterLock, result, name),
      composer_(filter),
      pinNumber_(pinNumber),
      interpolation_(getRegistryKey(framemix2::kSettingsKey, L"Interpolation", 0)) {}

CVCInputPin::~CVCInputPin() { orvaDbgLog(TRACE, 9, L"~InputPin:+- %d", pinNumber_); }

HRESULT CVCInputPin::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(&pinLock_);
  if (type->majortype != MEDIATYPE_Video) return RefuseType(L"Media Type Not Accepted:", type);
  if (!framemix2::IsInputSubtype(type->subtype)) return RefuseType(L"Media Type Not Accepted (1):", type);
  const BITMAPINFOHEADER* header = framemix2::InputBitmapHeaderOf(*type);
  // This test has to come before the size check, which reads through the pointer. The size check
  // takes absolute values because a negative height only marks a top-down picture.
  if (!header) return RefuseType(L"Media Type Not Accepted (2):", type);
  // The conversions and the drawing take frames of whole pixel pairs only.
  if (!framemix2::IsDrawableInputSize(std::labs(header->biWidth), std::labs(header->biHeight))) {
    return RefuseType(L"Media Type Not Accepted (3): no frame of that size can be drawn", type);
  }
  orvaDbgLog(TRACE, 5, L"Media Type OK:");
  orvaDbgDisplayType(type);
  return S_OK;
}

HRESULT CVCInputPin::CompleteConnect(IPin* receivePin) {
  CAutoLock lock(&pinLock_);
  const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 0, L"CompleteConnect FAILED");
    return hr;
  }
  CMediaType connection;
  if (SUCCEEDED(receivePin->ConnectionMediaType(&connection))) orvaDbgDisplayType(&connection);
  // Keeps one input free: with two inputs, both connected, a third is created, while one
  // unconnected input is enough to leave the list alone. A pin that can't be created does not fail
  // the connection just made.
  bool unconnected = false;
  for (int i = 0; i < composer_->InputPinCount(); ++i) unconnected |= !composer_->IsInputConnected(i);
  if (!unconnected && composer_->CreateInputPin()) {
    // DirectShow pin enumerators compare the pin version to notice that their list is stale, so it
    // has to change when a pin is added.
    composer_->IncrementPinVersion();
    composer_->ArrangeInputs();
  }
  return S_OK;
}

// The return value steers the upstream filter: S_FALSE tells it to stop sending, while S_OK after
// a drop costs only this sample. The base call comes first because it refuses samples while the
// pin is flushing or stopped.
HRESULT CVCInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&pinLock_);
  orvaDbgLog(TRACE, 9, L"InputPin::Receive:+ %d", pinNumber_);
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) {
    orvaDbgLog(TRACE, 1, L"InputPin::Receive: CBaseInputPin::Receive failed with hr: 0x%08X", hr);
    return hr;
  }
  // The local shared_ptr keeps the run alive to the end of the call, even if the composer lets go
  // of it. The slot is read once, so the value tested here is the one that later indexes the
  // slots.
  const std::shared_ptr<framemix2::MixRun> run = composer_->CurrentRun();
  const int slot = slot_;
  if (!run || run->workerEnded || slot < 0) {
    orvaDbgLog(TRACE, 5, L"InputPin::Receive: Worker thread signalled - returning");
    return S_FALSE;
  }
  if (run->Stopping()) {
    orvaDbgLog(TRACE, 5, L"InputPin::Receive: Stop event signalled - returning");
    return S_FALSE;
  }
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"InputPin::Receive: GetTime failed with hr: 0x%08X", hr);
    return S_OK;
  }
  if (start < 0) {
    orvaDbgLog(TRACE, 1, L"InputPin::Receive: Start time < 0 - rtStart: %I64d", start);
    return S_OK;
  }
  bool present = true;
  LONGLONG current = 0;
  LONGLONG delta = 0;
  {
    // The sample is noted even if it is then dropped as too early. Decision and logged values are
    // taken under one hold of the lock, so they belong together; the log call and the push happen
    // outside it.
    std::lock_guard guard(run->mixLock);
    run->schedule.NoteSample(slot, start, stop);
    present = run->skipDeltaTiming || run->schedule.HasDeltaPassed(start, slot);
    current = run->schedule.Current(slot);
    delta = run->schedule.Delta(slot);
  }
  if (!present) {
    orvaDbgLog(TRACE, 9, L"InputPin::Receive: Delta time not reached rtStart: %I64d  rtCurrent: %I64d  rtDelta: %I64d",
               start, current, delta);
    return S_OK;
  }
  // A full queue is not an error for the sender: the result only decides whether a line is logged.
  if (run->slots[slot].Push(sample)) {
    orvaDbgLog(TRACE, 1, L"InputPin::Receive: queue of input %d full - the oldest samples are dropped", pinNumber_);
  }
  return S_OK;
}

HRESULT CVCInputPin::EndOfStream() {
  CAutoLock lock(&pinLock_);
  return composer_->Output()->DeliverEndOfStream();
}

// Takes the filter lock and not the pin lock, which a Receive in progress may be holding. With two
// inputs flushing, the first sends the flush downstream and sets the flag; the second finds it set
// and only flushes itself.
HRESULT CVCInputPin::BeginFlush() {
  CAutoLock lock(composer_->FilterLock());
  if (!composer_->Flushing()) {
    composer_->Output()->DeliverBeginFlush();
    composer_->Flushing() = true;
  }
  CBaseInputPin::BeginFlush();
  if (const std::shared_ptr<framemix2::MixRun> run = composer_->CurrentRun()) SetEvent(run->stop);
  return S_OK;
}

HRESULT CVCInputPin::EndFlush() {
  CAutoLock lock(composer_->FilterLock());
  CBaseInputPin::EndFlush();
  // The first input to end its flush ends it downstream and clears the flag, so later ones skip
  // this. End of stream follows afterwards, because a downstream pin discards it during a flush.
  if (composer_->Flushing()) {
    composer_->Output()->DeliverEndFlush();
    composer_->Flushing() = false;
  }
  if (composer_->HasDelivered()) EndOfStream();
  return S_OK;
}

HRESULT CVCInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(composer_->FilterLock());
  return composer_->Output()->DeliverNewSegment(start, stop, rate);
}

HRESULT CVCInputPin::Active() {
  CAutoLock lock(&pinLock_);
  orvaDbgLog(TRACE, 5, L"InputPin::Active:+ %d", pinNumber_);
  // Runs for every input that is activated, so InitDrawBuffer has to bear repeated calls. If it
  // fails, the stop event is set for a run that already exists, and the base pin is not activated.
  const HRESULT hr = composer_->InitDrawBuffer();
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 0, L"InitDrawBuffer FAILED");
    if (const std::shared_ptr<framemix2::MixRun> run = composer_->CurrentRun()) SetEvent(run->stop);
    return hr;
  }
  return CBaseInputPin::Active();
}

HRESULT CVCInputPin::Inactive() {
  orvaDbgLog(TRACE, 5, L"InputPin::Inactive:+ %d", pinNumber_);
  CAutoLock lock(&pinLock_);
  return CBaseInputPin::Inactive();
}

// Output pin

CVCOutputPin::CVCOutputPin(CVideoComposer* filter, CCritSec* filterLock, HRESULT* result)
    : CBaseOutputPin(L"CVCOutputPin", filter, filterLock, result, L"Output"), composer_(filter) {}

HRESULT CVCOutputPin::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The width has to be positive, but the height may have either sign: 1280 x -720 is measured as
  // 720. The header pointer is tested before its fields are read.
  const BITMAPINFOHEADER* header = framemix2::InputBitmapHeaderOf(*type);
  if (type->majortype != MEDIATYPE_Video || !framemix2::OutputFormatOf(type->subtype) ||
      type->formattype != FORMAT_VideoInfo2 || !header || header->biWidth < 1 ||
      header->biWidth > framemix2::kMaxSide || header->biHeight == 0 ||
      std::labs(header->biHeight) > framemix2::kMaxSide) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CVCOutputPin::GetMediaType(int position, CMediaType* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(m_pLock);
  LONG width = 0;
  LONG height = 0;
  composer_->GetOutputSize(&width, &height);
  return framemix2::BuildOutputType(position, width, height, composer_->AvgTimePerFrame(), type);
}

HRESULT CVCOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  LONGLONG bytes = 0;
  if (m_mt.formattype == FORMAT_VideoInfo2) {
    if (const BITMAPINFOHEADER* header = framemix2::InputBitmapHeaderOf(m_mt)) {
      bytes = framemix2::SampleBytes(header->biWidth, header->biHeight, header->biBitCount);
    }
  }
  // One buffer is requested, so where the allocator grants no more, the next frame has to wait
  // until downstream has released the last one.
  request->cBuffers = 1;
  request->cbAlign = 1;
  request->cbBuffer = static_cast<LONG>(bytes);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than was asked, so the granted values are
  // compared.
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer || actual.cbAlign < request->cbAlign) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVCOutputPin::Active() {
  const HRESULT hr = CBaseOutputPin::Active();
  orvaDbgLog(TRACE, 5, L"OutputPin::Active:- 0x%x", hr);
  return hr;
}

HRESULT CVCOutputPin::Inactive() {
  const HRESULT hr = CBaseOutputPin::Inactive();
  orvaDbgLog(TRACE, 5, L"OutputPin::Inactive:- 0x%x", hr);
  return hr;
}

HRESULT CVCOutputPin::Deliver(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // The reference is released on failure too, so the caller must not touch the sample afterwards.
  // A downstream filter that keeps the sample holds a reference of its own.
  const HRESULT hr = CBaseOutputPin::Deliver(sample);
  sample->Release();
  return hr;
}

HRESULT CVCOutputPin::Notify(IBaseFilter*, Quality q) {
  // A failing input does not keep the others from being told: results S_OK, E_FAIL, S_OK reach all
  // three inputs and return E_FAIL.
  HRESULT first = S_OK;
  for (int i = 0; i < composer_->InputPinCount(); ++i) {
    CVCInputPin* pin = composer_->InputPin(i);
    if (!pin || !pin->IsConnected()) continue;
    const HRESULT hr = pin->PassNotify(q);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}
