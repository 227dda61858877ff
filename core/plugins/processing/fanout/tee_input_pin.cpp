/*
 * Spreads the upstream pin's calls over the outputs and lets the base class keep the pin's own
 * state. Control calls hold the filter lock; Receive holds only receiveLock_, so a flush can get
 * through while a sample is blocked downstream. The allocator handed over in NotifyAllocator is
 * kept on the tee until BreakConnect, for outputs that connect in between.
 */
#include "core/plugins/processing/fanout/tee_input_pin.h"

#include "common/debuglog.h"
#include "core/plugins/processing/fanout/reentry_guard.h"
#include "core/plugins/processing/fanout/tee_filter.h"
#include "core/plugins/processing/fanout/tee_output_pin.h"

CTeeInputPin::CTeeInputPin(CTee* tee, HRESULT* result)
    : CBaseInputPin(L"Tee input pin", tee, tee, result, L"Input"), tee_(tee) {}

HRESULT CTeeInputPin::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(tee_);
  const ReentryGuard reentry(this);
  // The outer check is still asking the outputs and its answer decides, so this one needn't
  // refuse.
  if (reentry.Nested()) return S_OK;
  for (CTeeOutputPin* output : tee_->Outputs()) {
    if (output->IsConnected() && output->GetConnected()->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CTeeInputPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(tee_);
  const HRESULT hr = CBaseInputPin::SetMediaType(type);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CTeeInputPin::CompleteConnect(IPin* receivePin) {
  const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  for (CTeeOutputPin* output : tee_->Outputs()) {
    if (!output->IsConnected()) continue;
    // Outputs already on the new type are left alone; the others connect again with it.
    if (output->CurrentType() != m_mt) tee_->ReconnectPin(output, &m_mt);
  }
  return S_OK;
}

HRESULT CTeeInputPin::BreakConnect() {
  tee_->SetInputAllocator(nullptr);
  CBaseInputPin::BreakConnect();
  return S_OK;
}

HRESULT CTeeInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  CAutoLock lock(tee_);
  if (!allocator) return E_FAIL;
  tee_->SetInputAllocator(allocator);
  return CBaseInputPin::NotifyAllocator(allocator, readOnly);
}

void CTeeInputPin::LogSampleTimes(IMediaSample* sample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT hr = sample->GetTime(&start, &stop);
  // A sample with a start but no stop time still counts as timed.
  if (hr != S_OK && hr != VFW_S_NO_STOP_TIME) {
    orvaDbgLog(TRACE, 9, L"Receive: Invalid Time");
    return;
  }
  orvaDbgLog(TRACE, 9, L"Receive: start %I64d stop %I64d size %d", start, stop, sample->GetActualDataLength());
}

HRESULT CTeeInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&receiveLock_);
  if (sample) LogSampleTimes(sample);
  const HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE during a flush goes back upstream as it is, and no output sees the sample.
  if (hr != S_OK) return hr;
  return tee_->DeliverToOutputs(sample);
}

HRESULT CTeeInputPin::EndOfStream() {
  CAutoLock lock(tee_);
  for (CTeeOutputPin* output : tee_->Outputs()) {
    const HRESULT hr = output->DeliverEndOfStream();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CTeeInputPin::BeginFlush() {
  CAutoLock lock(tee_);
  for (CTeeOutputPin* output : tee_->Outputs()) {
    const HRESULT hr = output->DeliverBeginFlush();
    if (FAILED(hr)) return hr;
  }
  // From here Receive answers S_FALSE until EndFlush clears the mark.
  return CBaseInputPin::BeginFlush();
}

HRESULT CTeeInputPin::EndFlush() {
  CAutoLock lock(tee_);
  for (CTeeOutputPin* output : tee_->Outputs()) {
    const HRESULT hr = output->DeliverEndFlush();
    if (FAILED(hr)) return hr;
  }
  // The outputs' queues are out of the flush before this lets samples in again, so the first new
  // sample isn't discarded there.
  return CBaseInputPin::EndFlush();
}

HRESULT CTeeInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CAutoLock lock(tee_);
  for (CTeeOutputPin* output : tee_->Outputs()) output->DeliverNewSegment(tStart, tStop, dRate);
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

// In DirectShow this answer means that the input connects to all outputs.
HRESULT CTeeInputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
