// The dump filter: a renderer that writes the payload of every sample it
// receives to a file as it arrives (see dump_recorder.h). CDump is the COM
// object; it owns the filter (CDumpFilter) and its one input pin
// (CDumpInputPin), which answer through CDump's identity.
//
// Threads: the graph's control thread changes state and the host's threads
// call IFileSinkFilter and IOrvaDump, under the filter lock; the upstream
// streaming thread runs Receive and EndOfStream under the receive lock. The
// recording is guarded by the receive lock. Lock order: the filter lock,
// then the receive lock; the streaming thread takes only the receive lock,
// so a full or stalled disk met on it is handled there (no filter lock).
#pragma once

#include <memory>

#include "core/plugins/processing/bytesink/dump_interfaces.h"
#include "core/plugins/processing/bytesink/dump_recorder.h"
#include "strmbase/basefilter.h"
#include "strmbase/interfaces.h"

class CDump;
class CDumpInputPin;

class CDumpFilter : public CBaseFilter {
 public:
  CDumpFilter(CDump* dump, IUnknown* owner, CCritSec* lock);
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  // Pause opens the file unless a failure stopped the recording; Run opens
  // it in any case; Stop closes it.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

 private:
  CDump* const dump_;
};

class CDump : public CUnknown, public IFileSinkFilter, public IOrvaDump {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  explicit CDump(IUnknown* outer);
  ~CDump() override;
  DECLARE_IUNKNOWN

  // IOrvaDump and IFileSinkFilter here; IBaseFilter, IMediaFilter and
  // IPersist from the filter; IMediaSeeking and IMediaPosition from a
  // position pass-through over the pin.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IFileSinkFilter
  HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  // IOrvaDump
  HRESULT SetMaxFileSize(LONGLONG bytes) override;
  LONGLONG GetMaxFileSize() override;
  HRESULT GetStatus(int* fileIndex, LONGLONG* allFiles, LONGLONG* currentFile) override;
  HRESULT SetStatus(int fileIndex, LONGLONG allFiles, LONGLONG currentFile) override;
  HRESULT ResetStatus() override;
  HRESULT SetTrailer(int pending, DumpTrailerCallback callback) override;
  HRESULT EnableWriting(bool enable) override;

  CDumpFilter* Filter() const { return filter_.get(); }
  CDumpInputPin* Pin() const { return pin_.get(); }
  CCritSec* ReceiveLock() { return &receiveLock_; }
  // The recording; the caller holds the receive lock.
  DumpRecorder& Recorder() { return recorder_; }

 private:
  CCritSec filterLock_;
  CCritSec receiveLock_;
  DumpRecorder recorder_;
  std::unique_ptr<CDumpFilter> filter_;
  std::unique_ptr<CDumpInputPin> pin_;
  IUnknown* position_ = nullptr;  // made on the first request
};
