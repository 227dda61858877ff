/*
 * Drives one recording from graph state changes and COM calls while the streaming thread writes to
 * it. CDumpFilter opens the recorder's file on Pause or Run and closes it on Stop; the methods of
 * CDump lock and forward to the same recorder. Where both locks are needed the filter lock comes
 * first, which keeps the two sides from deadlocking. Failures in the recorder come back through a
 * callback and reach the graph as EC_ERRORABORT.
 */
#include "core/plugins/processing/bytesink/dump_filter.h"

#include <cstring>
#include <new>

#include "common/debuglog.h"
#include "core/plugins/processing/bytesink/dump_pin.h"
#include "strmbase/evcode.h"
#include "strmbase/pospassthru.h"

CDumpFilter::CDumpFilter(CDump* dump, IUnknown* owner, CCritSec* lock)
    : CBaseFilter(L"orvantis File Dump", owner, lock, CLSID_OrvaDump), dump_(dump) {}

CBasePin* CDumpFilter::GetPin(int n) { return n == 0 ? dump_->Pin() : nullptr; }

HRESULT CDumpFilter::Stop() {
  CAutoLock lock(m_pLock);
  {
    // Waits for a Receive in progress to finish its write, so the file is not closed under it; the
    // inner scope frees this lock before the base class call.
    CAutoLock receiveLock(dump_->ReceiveLock());
    dump_->Recorder().Close();
  }
  return CBaseFilter::Stop();
}

HRESULT CDumpFilter::Pause() {
  CAutoLock lock(m_pLock);
  {
    CAutoLock receiveLock(dump_->ReceiveLock());
    DumpRecorder& recorder = dump_->Recorder();
    // The result of Open is not returned: without a file the state still changes, and Receive
    // answers S_FALSE.
    if (!recorder.StoppedAfterFailure()) recorder.Open();
    // Pausing from running keeps the counts; a start from stopped begins them at zero.
    if (m_State == State_Stopped) recorder.ClearByteCounts();
  }
  return CBaseFilter::Pause();
}

HRESULT CDumpFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  {
    CAutoLock receiveLock(dump_->ReceiveLock());
    dump_->Recorder().ClearStoppedAfterFailure();
    dump_->Recorder().Open();
  }
  const HRESULT hr = CBaseFilter::Run(tStart);
  // Comes after the base class has changed the state: an EndOfStream that still saw the paused
  // state left its flag set, and this call reports it.
  dump_->Pin()->OnRun();
  return hr;
}

CUnknown* CDump::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* dump = new (std::nothrow) CDump(outer);
  if (!dump && result) *result = E_OUTOFMEMORY;
  return dump;
}

// The callback uses filter_, which is constructed after recorder_; this works because the recorder
// calls it on a failed write or close, not while being constructed.
CDump::CDump(IUnknown* outer)
    : CUnknown(L"CDump", outer),
      recorder_([this](HRESULT reason) { filter_->NotifyEvent(EC_ERRORABORT, reason, 0); }),
      filter_(std::make_unique<CDumpFilter>(this, GetOwner(), &filterLock_)) {
  HRESULT hr = S_OK;
  pin_ = std::make_unique<CDumpInputPin>(this, filter_.get(), &filterLock_, &hr);
  orvaDbgLog(TRACE, 5, L"CDump::CDump");
}

CDump::~CDump() {
  {
    CAutoLock lock(&receiveLock_);
    // Closed here by hand because a failing close notifies through filter_, and the members are
    // destroyed in the order pin_, filter_, recorder_.
    recorder_.Close();
  }
  if (position_) position_->Release();
}

HRESULT CDump::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  CAutoLock lock(&filterLock_);
  if (iid == IID_IOrvaDump) return GetInterface(static_cast<IOrvaDump*>(this), object);
  if (iid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
    return filter_->NonDelegatingQueryInterface(iid, object);
  }
  if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
    // Made once under the filter lock and kept until the destructor releases it.
    if (!position_) {
      const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, pin_.get(), &position_);
      if (FAILED(hr)) return hr;
    }
    return position_->QueryInterface(iid, object);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDump::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  return recorder_.SetFileName(fileName);
}

HRESULT CDump::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  const HRESULT hr = recorder_.GetCurFile(fileName);
  // No media type is kept for the file, so the caller gets a zeroed one.
  if (SUCCEEDED(hr) && type) std::memset(type, 0, sizeof(AM_MEDIA_TYPE));
  return hr;
}

HRESULT CDump::SetMaxFileSize(LONGLONG bytes) {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  return recorder_.SetMaxFileSize(bytes);
}

LONGLONG CDump::GetMaxFileSize() {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  return recorder_.MaxFileSize();
}

HRESULT CDump::GetStatus(int* fileIndex, LONGLONG* allFiles, LONGLONG* currentFile) {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  recorder_.GetStatus(fileIndex, allFiles, currentFile);
  return S_OK;
}

HRESULT CDump::SetStatus(int fileIndex, LONGLONG allFiles, LONGLONG currentFile) {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  return recorder_.SetStatus(fileIndex, allFiles, currentFile);
}

HRESULT CDump::ResetStatus() {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  recorder_.ResetStatus();
  return S_OK;
}

HRESULT CDump::SetTrailer(int pending, DumpTrailerCallback callback) {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  recorder_.SetTrailer(pending != 0, callback);
  return S_OK;
}

HRESULT CDump::EnableWriting(bool enable) {
  CAutoLock lock(&filterLock_);
  CAutoLock receiveLock(&receiveLock_);
  recorder_.EnableWriting(enable);
  return S_OK;
}
