/*
 * Hands the bytes of incoming samples to the recorder and tells the graph when the stream has
 * ended. Receive and EndOfStream hold the receive lock, so Stop cannot close the file in the
 * middle of a write. One flag says the end came, the other that it was reported; Active and
 * BeginFlush clear both for the next stream.
 */
#include "core/plugins/processing/bytesink/dump_pin.h"

#include <string>

#include "common/debuglog.h"
#include "core/plugins/processing/bytesink/dump_filter.h"
#include "core/plugins/processing/bytesink/dump_settings.h"
#include "strmbase/evcode.h"

namespace {

// Reference times count units of 100 ns.
constexpr REFERENCE_TIME kUnitsPerMs = 10'000;

}  // namespace

CDumpInputPin::CDumpInputPin(CDump* dump, CDumpFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"CDumpInputPin", filter, lock, result, L"Input"), dump_(dump) {}

HRESULT CDumpInputPin::CheckMediaType(const CMediaType*) {
  orvaDbgLog(TRACE, 5, L"CDump::CheckMediaType");
  return S_OK;
}

void CDumpInputPin::LogSample(IMediaSample* sample) {
  const LONG size = sample->GetActualDataLength();
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) {
    orvaDbgLog(TRACE, 9, L"Dump::Receive: %d bytes - to time stamps", size);
    return;
  }
  // With a previous start of 400,000 units and a new one of 800,000 the logged gap is 40 ms.
  orvaDbgLog(TRACE, 9, L"Dump::Receive: %d bytes - %d ms from %s ms to %s ms", size,
             static_cast<int>((start - previousStart_) / kUnitsPerMs), std::to_wstring(start / kUnitsPerMs).c_str(),
             std::to_wstring(stop / kUnitsPerMs).c_str());
  previousStart_ = start;
}

HRESULT CDumpInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(dump_->ReceiveLock());
  if (!sample) return E_POINTER;
  HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE from the base class, as while flushing, also ends here: the sample is not written.
  if (hr != S_OK) return hr;
  DumpRecorder& recorder = dump_->Recorder();
  // There is no file after a failed open or once a full or stalled disk stopped the recording;
  // S_FALSE asks upstream to send no more.
  if (!recorder.IsOpen()) {
    orvaDbgLog(TRACE, 1, L"Dump::Receive: invalid file");
    return S_FALSE;
  }
  LogSample(sample);
  BYTE* data = nullptr;
  hr = sample->GetPointer(&data);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 0, L"Dump::Receive: no pointer");
    return hr;
  }
  hr = recorder.Write(data, static_cast<std::size_t>(sample->GetActualDataLength()));
  orvaDbgLog(TRACE, 7, L"Dump::Receive: written data hr: %d", hr);
  return hr;
}

HRESULT CDumpInputPin::ReceiveCanBlock() {
  const LONG canBlock = LoadDumpSettings().canBlock;
  orvaDbgLog(TRACE, 5, L"Dump::ReceiveCanBlock %d", canBlock);
  return canBlock ? S_FALSE : S_OK;
}

HRESULT CDumpInputPin::EndOfStream() {
  CAutoLock lock(dump_->ReceiveLock());
  orvaDbgLog(TRACE, 3, L"Dump::EndOfStream");
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // Set before the state is read, while Run changes the state before OnRun reads the flag:
  // whichever comes second sees the other, so the event is not missed.
  endOfStream_ = true;
  FILTER_STATE state = State_Stopped;
  m_pFilter->GetState(0, &state);
  if (state == State_Running) ReportEndOfStream();
  return S_OK;
}

void CDumpInputPin::ReportEndOfStream() {
  // The exchange lets one caller through when EndOfStream and OnRun arrive together.
  if (!completeReported_.exchange(true)) m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CDumpInputPin::OnRun() {
  if (endOfStream_) ReportEndOfStream();
}

HRESULT CDumpInputPin::Active() {
  endOfStream_ = false;
  completeReported_ = false;
  return CBaseInputPin::Active();
}

HRESULT CDumpInputPin::BeginFlush() {
  endOfStream_ = false;
  completeReported_ = false;
  return CBaseInputPin::BeginFlush();
}

HRESULT CDumpInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CAutoLock lock(dump_->ReceiveLock());
  orvaDbgLog(TRACE, 5, L"Dump::NewSegment");
  // The first logged gap of a new segment is measured from zero, not from the old segment's last
  // sample.
  previousStart_ = 0;
  CBasePin::NewSegment(tStart, tStop, dRate);
  return S_OK;
}

HRESULT CDumpInputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
