// CBaseInputPin: an input pin that receives samples through IMemInputPin.
// Receive checks the state (stopped, flushing, runtime error) and a media
// type change announced by the sample; derived pins do the work.
//
// Threads: Receive runs on the upstream filter's streaming thread; flushing
// and state changes on the graph's control thread under the filter lock.
// The flushing flag is read by Receive without that lock.
#pragma once

#include <atomic>

#include "strmbase/basepin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name);
  ~CBaseInputPin() override;
  DECLARE_IUNKNOWN

  // IMemInputPin, then CBasePin's.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IMemInputPin
  // The allocator given by NotifyAllocator, else a new memory allocator.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  // S_OK when the sample may be processed; fills m_SampleProps.
  HRESULT Receive(IMediaSample* sample) override;
  // Receive for each sample until one is not answered S_OK.
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  // S_OK when a downstream input pin of this filter may block (or there is none).
  HRESULT ReceiveCanBlock() override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;

  HRESULT BreakConnect() override;
  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }
  // S_OK, VFW_E_WRONG_STATE when stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after an error.
  virtual HRESULT CheckStreaming();
  // Passes a quality message upstream (to the sink set by SetSink, else the connected pin).
  HRESULT PassNotify(Quality& q);

  // IQualityControl: input pins take no messages from downstream.
  HRESULT Notify(IBaseFilter* sender, Quality q) override;

  // Ends flushing left over and decommits the allocator.
  HRESULT Inactive() override;
  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

  // IPin: refuse samples from now on / take them again. Derived pins pass
  // the flush downstream and call these.
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // referenced
  BYTE m_bReadOnly = FALSE;  // samples of the allocator must not be changed
  std::atomic<BYTE> m_bFlushing{FALSE};
  AM_SAMPLE2_PROPERTIES m_SampleProps{};  // of the sample in Receive
  CMediaType m_ForeignSampleType;  // the type of a sample without IMediaSample2
};
