// CBaseOutputPin: an output pin that delivers samples to a downstream
// IMemInputPin. At connection it agrees an allocator with the downstream pin
// (the downstream pin's first, else its own), sized by DecideBufferSize;
// Active commits it and Inactive decommits it.
#pragma once

#include "strmbase/basepin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name);
  ~CBaseOutputPin() override;

  HRESULT CompleteConnect(IPin* receivePin) override;
  // Asks the downstream pin's allocator, then InitAllocator's, to take the
  // buffer sizes DecideBufferSize sets, and tells the downstream pin.
  virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
  // Sets the allocator's properties from the downstream pin's request.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  // The pin's own allocator: a new memory allocator.
  virtual HRESULT InitAllocator(IMemAllocator** allocator);
  // Also takes the downstream pin's IMemInputPin.
  HRESULT CheckConnect(IPin* pin) override;
  // Decommits and drops the allocator and the downstream IMemInputPin.
  HRESULT BreakConnect() override;

  // A free sample of the allocator (waits for one unless AM_GBF_NOWAIT).
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);
  // Hands a sample to the downstream pin; its answer is returned.
  virtual HRESULT Deliver(IMediaSample* sample);
  HRESULT Active() override;
  HRESULT Inactive() override;

  // An output pin receives none of these.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // Pass these downstream; VFW_E_NOT_CONNECTED when not connected.
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // referenced
  IMemInputPin* m_pInputPin = nullptr;    // the downstream pin's; referenced
};
