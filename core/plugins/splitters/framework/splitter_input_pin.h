// CBaseSplitterInputPin: the splitter's input. Connected to a pin that
// offers IAsyncReader it hands that reader on (pull mode); otherwise the
// upstream filter pushes samples, which are collected in the receive queue
// and read through a CAsyncBufferReader (push mode).
//
// Threads and locks: the graph's control thread connects and changes state
// under the filter lock; in push mode the upstream streaming thread calls
// Receive, which takes only the receive queue's lock (and waits on it while
// 64 MiB wait to be read). The demux thread reads the queue through the reader.
#pragma once

#include <atomic>

#include "com/comptr.h"
#include "core/plugins/splitters/framework/packet.h"
#include "strmbase/inputpin.h"

class CBaseSplitterFilter;

// Pushed samples are merged into packets of up to this size.
inline constexpr std::size_t kReceiveMergeLimit = 1048576;
// Queued pushed bytes from which the outputs are built.
inline constexpr std::int64_t kPushedBuildThreshold = 10485760;
// Queued pushed bytes that must give outputs, else the stream is refused.
inline constexpr std::int64_t kPushedRefuseThreshold = 33554432;
// Queued pushed bytes at which Receive waits for the demux thread to read on.
inline constexpr std::int64_t kPushedQueueLimit = 67108864;

class CBaseSplitterInputPin : public CBaseInputPin {
 public:
  CBaseSplitterInputPin(LPCWSTR name, CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* result);
  ~CBaseSplitterInputPin() override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;

  // The reader with a reference added.
  HRESULT GetReader(IAsyncReader** reader);
  bool IsPushMode() const { return pushMode_; }
  bool IsEndOfStream() const { return endOfStream_; }
  void SetOutputsBuilt() { outputsBuilt_ = true; }
  std::int64_t ReceivedBytes() { return receiveQueue_.Bytes(); }

 private:
  // Empties the receive queue with the reader flushed; stream positions start at 0 again.
  void ResetReceived();

  CBaseSplitterFilter* const splitter_;
  CComPtr<IAsyncReader> reader_;
  CPacketFifo receiveQueue_;
  std::atomic<bool> pushMode_{false};
  std::atomic<bool> endOfStream_{false};
  std::atomic<bool> outputsBuilt_{false};
  std::atomic<bool> refused_{false};   // no outputs from 32 MiB: what follows is dropped
  std::atomic<bool> stopping_{false};  // releases a Receive waiting for room
};
