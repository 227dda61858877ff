// The base of the system's single-input renderers (the video mixing
// renderers and the audio renderer): one input pin that takes the types the
// renderer accepts, hands each sample to Render, and raises EC_COMPLETE when
// its stream ends. The filter says it is a renderer (IAMFilterMiscFlags).
//
// Threads and locks: the graph's control thread connects and changes state
// under the filter lock; the upstream streaming thread calls Receive and
// EndOfStream, which take no filter lock; what a renderer shares between the
// two it guards itself.
#pragma once

#include <memory>

#include "strmbase/basefilter.h"
#include "strmbase/inputpin.h"

class CRendererBase;

class CRendererInputPin final : public CBaseInputPin {
 public:
  CRendererInputPin(CRendererBase* renderer, CCritSec* lock, HRESULT* result, LPCWSTR name);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CRendererBase* const renderer_;
};

class CRendererBase : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? input_.get() : nullptr; }

  virtual HRESULT CheckType(const CMediaType& type) = 0;
  // The connection's type is set.
  virtual HRESULT OnFormat(const CMediaType& type) = 0;
  virtual HRESULT Render(IMediaSample* sample) = 0;
  // A flush or a stop cuts short what Render waits for; the end of a flush lets it wait again.
  virtual void Interrupt() {}
  virtual void EndInterrupt() {}

  HRESULT Stop() override;

 protected:
  CRendererBase(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid, LPCWSTR pinName);
  ~CRendererBase() override;
  // The stream time now; false while not running.
  bool StreamTimeNow(REFERENCE_TIME* now);

  CCritSec filterLock_;
  std::unique_ptr<CRendererInputPin> input_;
};
