// CSource and CSourceStream: a source filter whose output pins each push
// samples from a worker thread of their own.
//
// Threads: each connected CSourceStream runs a worker (CAMThread) from the
// filter's Pause (Active) to its Stop (Inactive). The worker loops
// GetDeliveryBuffer -> FillBuffer -> Deliver and polls for commands between
// samples. The graph's control thread holds the filter lock (the state lock)
// while it sends the worker commands (init, pause, stop, exit) and waits for
// the reply, so FillBuffer must not take the state lock. Inactive decommits
// the allocator first, which releases a worker waiting for a buffer.
#pragma once

#include <vector>

#include "strmbase/amthread.h"
#include "strmbase/basefilter.h"
#include "strmbase/outputpin.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(const wchar_t* name, IUnknown* outer, CLSID clsid, HRESULT* result);
  CSource(const wchar_t* name, IUnknown* outer, CLSID clsid);
  // Deletes the pins.
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  CCritSec* pStateLock() { return &m_cStateLock; }
  // Called by the streams' constructors and destructors.
  HRESULT AddPin(CSourceStream* stream);
  HRESULT RemovePin(CSourceStream* stream);
  // Pins are found by their id: "1", "2", ... in pin order.
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  // The pin's index, -1 when it is not one of this filter's.
  int FindPinNumber(IPin* pin);

 protected:
  CCritSec m_cStateLock;  // the filter lock
  std::vector<CSourceStream*> m_paStreams;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  // Adds itself to the filter (the result of that goes to *result).
  CSourceStream(const wchar_t* objectName, HRESULT* result, CSource* filter, LPCWSTR name);
  ~CSourceStream() override;

  enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

  // "1", "2", ...: the pin's position in the filter plus one.
  HRESULT QueryId(LPWSTR* id) override;

 protected:
  // Fills a sample: S_OK delivers it, S_FALSE ends the stream (end of stream
  // goes downstream), a failure ends it with EC_ERRORABORT.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  // Called on the worker when it starts and ends; a failure of OnThreadCreate ends it.
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  // Called on the worker each time delivery (re)starts.
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

  // Starts the worker and sets it delivering (S_FALSE when the filter was active already).
  HRESULT Active() override;
  // Decommits the allocator, stops the worker and waits for it to end.
  HRESULT Inactive() override;

  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* command);
  DWORD ThreadProc() override;
  // Delivers samples until a command comes or the stream ends.
  virtual HRESULT DoBufferProcessingLoop();

  // One type by default: the type GetMediaType(CMediaType*) gives.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  virtual HRESULT GetMediaType(CMediaType* type);

  CSource* m_pFilter;
};
