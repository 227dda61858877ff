// The dump filter's input pin "Input": it takes every media type, writes
// each sample's payload through the recording, and reports the end of its
// stream to the graph (EC_COMPLETE, held back until the filter runs).
//
// Threads and locks: see dump_filter.h. Receive, EndOfStream and NewSegment
// run under the receive lock; the end-of-stream flags are atomic, as Run
// reads them on the control thread.
#pragma once

#include <atomic>

#include "strmbase/inputpin.h"

class CDump;
class CDumpFilter;

class CDumpInputPin : public CBaseInputPin {
 public:
  CDumpInputPin(CDump* dump, CDumpFilter* filter, CCritSec* lock, HRESULT* result);

  HRESULT CheckMediaType(const CMediaType* type) override;
  // S_FALSE (and a log line) when no file is open: the sample is refused, not lost unseen.
  HRESULT Receive(IMediaSample* sample) override;
  // The registry value "CanBlock": 1 answers S_FALSE.
  HRESULT ReceiveCanBlock() override;
  HRESULT EndOfStream() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT Active() override;
  HRESULT BeginFlush() override;

  // The filter runs: an end of stream that came while paused is reported now.
  void OnRun();

 private:
  void LogSample(IMediaSample* sample);
  void ReportEndOfStream();

  CDump* const dump_;
  REFERENCE_TIME previousStart_ = 0;  // under the receive lock
  std::atomic<bool> endOfStream_{false};
  std::atomic<bool> completeReported_{false};
};
