// The tee's input pin "Input": it takes a type every connected output's
// downstream pin accepts, remembers the allocator its upstream pin chose (so
// outputs can share it), and fans samples, end of stream, flushes and
// segments out to the outputs.
//
// Threads and locks: see tee_filter.h. Receive runs under the receive lock
// only; connection, type checks, flushes and end of stream under the filter
// lock, which is this pin's lock.
#pragma once

#include "strmbase/inputpin.h"

class CTee;

class CTeeInputPin : public CBaseInputPin {
 public:
  CTeeInputPin(CTee* tee, HRESULT* result);

  // Any type while no output is connected; S_OK for a check made while one runs.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  // Reconnects connected outputs whose type differs from the new input type.
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;

  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;

  const CMediaType& CurrentType() const { return m_mt; }

 private:
  void LogSampleTimes(IMediaSample* sample);

  CTee* const tee_;
  CCritSec receiveLock_;
};
