// COutputQueue: delivers samples to a downstream input pin, either directly
// or through a queue and a thread of its own, so the filter's streaming
// thread does not wait for a downstream pin that blocks. Samples handed to
// Receive belong to the queue (it releases them after delivery). End of
// stream and new segments travel in order with the samples. After a failed
// delivery (or during a flush) samples are dropped until the flush ends or
// Reset is called.
//
// Threads: the filter's streaming thread calls Receive, EOS and NewSegment;
// the control thread calls BeginFlush/EndFlush and destroys the queue; with
// a queue, one delivery thread calls the downstream pin. All state is under
// mutex_, which is never held while calling downstream. The destructor waits
// for the delivery thread, so a downstream pin blocked in Receive must be
// released (flushed or stopped) first.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "strmbase/stream_interfaces.h"
#include "winbase/thread.h"

inline constexpr LONG DEFAULTCACHE = 10;

class COutputQueue {
 public:
  // `inputPin` is the downstream pin. With `autoQueue` a thread is used when
  // the pin may block (ReceiveCanBlock), else when `queue`. Samples go down
  // in batches of `batchSize` (only full batches when `batchExact`).
  // `listSize` and `priority` are accepted for compatibility.
  COutputQueue(IPin* inputPin, HRESULT* result, BOOL autoQueue = TRUE, BOOL queue = TRUE, LONG batchSize = 1,
               BOOL batchExact = FALSE, LONG listSize = DEFAULTCACHE, DWORD priority = THREAD_PRIORITY_NORMAL);
  ~COutputQueue();
  COutputQueue(const COutputQueue&) = delete;
  COutputQueue& operator=(const COutputQueue&) = delete;

  // Drops queued samples and passes the flush downstream.
  void BeginFlush();
  // Waits until the delivery thread has let go, then passes the end downstream.
  void EndFlush();
  // End of stream after the samples queued so far.
  void EOS();
  // Sends a partial batch now.
  void SendAnyway();
  void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
  // Takes over the caller's reference; S_OK, or the failure (or S_FALSE) that stops delivery.
  HRESULT Receive(IMediaSample* sample);
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed);
  // Accepts samples again after a failed delivery.
  void Reset();
  // Without a thread always; with one, when nothing is queued, batched or being delivered.
  BOOL IsIdle();
  // An event set each time the delivery thread takes an entry off the queue.
  void SetPopEvent(HANDLE event);

 private:
  enum class Kind { Sample, Send, EndOfStream, Segment, Reset };
  struct Entry {
    Kind kind;
    IMediaSample* sample = nullptr;
    REFERENCE_TIME tStart = 0;
    REFERENCE_TIME tStop = 0;
    double dRate = 1.0;
  };

  bool IsQueued() const { return thread_.joinable(); }
  void Push(const Entry& entry);
  // Sends the batch downstream (when no failure stopped delivery) and releases it.
  void SendBatch(std::vector<IMediaSample*>& batch);
  void ReleaseAll(std::vector<IMediaSample*>& samples);
  void DropQueued();
  void ThreadProc();
  // Delivery thread: the next batch to send and what follows it; false to end.
  bool NextWork(std::vector<IMediaSample*>& batch, Entry& control);

  IPin* const m_pPin;                   // the downstream pin, held through m_pInputPin
  IMemInputPin* m_pInputPin = nullptr;  // referenced
  const BOOL m_bBatchExact;
  const LONG m_lBatchSize;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable flushDone_;
  std::deque<Entry> queue_;
  std::vector<IMediaSample*> batch_;  // samples waiting for a full batch
  HRESULT m_hr = S_OK;                // S_OK while samples are delivered
  bool flushing_ = false;
  bool delivering_ = false;  // the delivery thread works outside the lock
  bool terminate_ = false;
  HANDLE popEvent_ = nullptr;
  std::thread thread_;
};
