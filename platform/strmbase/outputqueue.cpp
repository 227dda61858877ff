/*
 * Gathers samples into batches and sends them downstream, on the caller's thread or on a delivery
 * thread that loops over NextWork and SendBatch. m_hr is the gate both modes share: any value but
 * S_OK makes Receive release new samples and SendBatch drop its batch. A batch is swapped out of
 * batch_ under the lock and sent after unlocking, so a flush can run meanwhile without touching
 * the samples in flight. Control entries share the queue with samples, which keeps them in order.
 */
#include "strmbase/outputqueue.h"

#include "winbase/waitable.h"

COutputQueue::COutputQueue(IPin* inputPin, HRESULT* result, BOOL autoQueue, BOOL queue, LONG batchSize,
                           BOOL batchExact, LONG, DWORD)
    : m_pPin(inputPin), m_bBatchExact(batchExact), m_lBatchSize(batchSize > 0 ? batchSize : 1) {
  const HRESULT hr = m_pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  if (FAILED(hr)) {
    if (result) *result = hr;
    return;
  }
  // The pin's answer replaces the `queue` argument: S_OK means Receive may block, so a thread is
  // used.
  if (autoQueue) queue = m_pInputPin->ReceiveCanBlock() == S_OK;
  if (queue) thread_ = std::thread(&COutputQueue::ThreadProc, this);
}

COutputQueue::~COutputQueue() {
  {
    std::lock_guard lock(mutex_);
    terminate_ = true;
    // Closes the gate as well, so a batch already handed to the delivery thread but not yet sent
    // is dropped.
    m_hr = S_FALSE;
    work_.notify_all();
  }
  // The lock is free during the join because the delivery thread needs it to see terminate_ and
  // leave.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  DropQueued();
  ReleaseAll(batch_);
  if (m_pInputPin) m_pInputPin->Release();
}

void COutputQueue::BeginFlush() {
  {
    std::lock_guard lock(mutex_);
    flushing_ = true;
    // An earlier failure code is kept; only a working stream changes to S_FALSE.
    if (m_hr == S_OK) m_hr = S_FALSE;
    DropQueued();
    ReleaseAll(batch_);
    work_.notify_all();
  }
  // Releases a delivery blocked downstream.
  m_pPin->BeginFlush();
}

void COutputQueue::EndFlush() {
  {
    std::unique_lock lock(mutex_);
    flushDone_.wait(lock, [&] { return !delivering_; });
    // Push does not look at m_hr, so end of stream or segment entries may have been queued during
    // the flush; those still waiting go here.
    DropQueued();
    flushing_ = false;
  }
  m_pPin->EndFlush();
  std::lock_guard lock(mutex_);
  // The gate opens only after the downstream pin has ended its flush, so samples arriving before
  // that are released, not sent to a flushing pin.
  m_hr = S_OK;
}

void COutputQueue::EOS() {
  if (IsQueued()) {
    Push({Kind::EndOfStream});
    return;
  }
  std::vector<IMediaSample*> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(batch_);
  }
  // A partial batch goes out before the end of stream, even with m_bBatchExact.
  SendBatch(batch);
  bool deliver = false;
  {
    std::lock_guard lock(mutex_);
    deliver = m_hr == S_OK;
  }
  // A pin that refused samples has ended the stream (or reported an error) itself.
  if (deliver) m_pPin->EndOfStream();
}

void COutputQueue::SendAnyway() {
  if (IsQueued()) {
    Push({Kind::Send});
    return;
  }
  std::vector<IMediaSample*> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(batch_);
  }
  SendBatch(batch);
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (IsQueued()) {
    Push({Kind::Segment, nullptr, tStart, tStop, dRate});
    return;
  }
  m_pPin->NewSegment(tStart, tStop, dRate);
}

HRESULT COutputQueue::Receive(IMediaSample* sample) {
  LONG processed = 0;
  return ReceiveMultiple(&sample, 1, &processed);
}

HRESULT COutputQueue::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  std::unique_lock lock(mutex_);
  if (m_hr != S_OK) {
    // The caller's references were handed over with the call, so refused samples are released here
    // too.
    for (LONG i = 0; i < count; ++i) samples[i]->Release();
    return m_hr;
  }
  if (IsQueued()) {
    for (LONG i = 0; i < count; ++i) queue_.push_back({Kind::Sample, samples[i]});
    *processed = count;
    work_.notify_all();
    return S_OK;
  }
  for (LONG i = 0; i < count; ++i) {
    batch_.push_back(samples[i]);
    ++*processed;
    const bool full = static_cast<LONG>(batch_.size()) >= m_lBatchSize;
    // With a batch size of 4 and 6 samples, this sends 4 and then the last 2; with m_bBatchExact
    // the last 2 stay in batch_ for a later call.
    if (!full && (m_bBatchExact || i + 1 < count)) continue;
    std::vector<IMediaSample*> batch;
    batch.swap(batch_);
    // SendBatch locks mutex_ itself and calls downstream, so the lock must be released around it.
    lock.unlock();
    SendBatch(batch);
    lock.lock();
    if (m_hr != S_OK) {
      // Delivery stopped partway: samples not yet batched are still owned here and have to be
      // released.
      for (LONG j = i + 1; j < count; ++j) samples[j]->Release();
      break;
    }
  }
  return m_hr;
}

void COutputQueue::Reset() {
  std::unique_lock lock(mutex_);
  if (!IsQueued()) {
    m_hr = S_OK;
    return;
  }
  if (m_hr == S_OK) return;
  // In order: samples queued before the reset are still dropped.
  queue_.push_back({Kind::Reset});
  work_.notify_all();
  flushDone_.wait(lock, [&] { return m_hr == S_OK || terminate_; });
}

BOOL COutputQueue::IsIdle() {
  std::lock_guard lock(mutex_);
  return !IsQueued() || (queue_.empty() && batch_.empty() && !delivering_);
}

void COutputQueue::SetPopEvent(HANDLE event) {
  std::lock_guard lock(mutex_);
  popEvent_ = event;
}

void COutputQueue::Push(const Entry& entry) {
  std::lock_guard lock(mutex_);
  queue_.push_back(entry);
  work_.notify_all();
}

void COutputQueue::SendBatch(std::vector<IMediaSample*>& batch) {
  if (batch.empty()) return;
  bool deliver = false;
  {
    std::lock_guard lock(mutex_);
    deliver = m_hr == S_OK;
  }
  if (deliver) {
    LONG done = 0;
    const HRESULT hr = m_pInputPin->ReceiveMultiple(batch.data(), static_cast<LONG>(batch.size()), &done);
    std::lock_guard lock(mutex_);
    // A flush that began meanwhile keeps its own state.
    if (m_hr == S_OK) m_hr = hr;
  }
  // The batch is released whether it was sent, refused or dropped.
  ReleaseAll(batch);
}

void COutputQueue::ReleaseAll(std::vector<IMediaSample*>& samples) {
  for (IMediaSample* sample : samples) sample->Release();
  samples.clear();
}

void COutputQueue::DropQueued() {
  for (const Entry& entry : queue_) {
    if (entry.sample) entry.sample->Release();
  }
  queue_.clear();
}

bool COutputQueue::NextWork(std::vector<IMediaSample*>& batch, Entry& control) {
  std::unique_lock lock(mutex_);
  // Coming back for work marks the previous delivery as finished, which is what EndFlush waits
  // for.
  delivering_ = false;
  flushDone_.notify_all();
  for (;;) {
    // Tested before the queue, so shutdown abandons waiting entries and leaves their release to
    // the destructor.
    if (terminate_) return false;
    if (flushing_) ReleaseAll(batch_);
    if (queue_.empty()) {
      work_.wait(lock);
      continue;
    }
    const Entry entry = queue_.front();
    queue_.pop_front();
    if (popEvent_) SetEvent(popEvent_);
    if (entry.kind == Kind::Sample) {
      batch_.push_back(entry.sample);
      // Without m_bBatchExact each sample leaves as a batch of one. With it and a size of 3, two
      // samples are held until the third arrives or a control entry pushes them out.
      if (!m_bBatchExact || static_cast<LONG>(batch_.size()) >= m_lBatchSize) {
        control = {Kind::Send};
        break;
      }
      continue;
    }
    if (entry.kind == Kind::Send && batch_.empty()) continue;
    control = entry;
    break;
  }
  // Samples held so far go out ahead of the control entry, which keeps the stream order.
  batch.swap(batch_);
  delivering_ = true;
  return true;
}

void COutputQueue::ThreadProc() {
  std::vector<IMediaSample*> batch;
  Entry control{Kind::Send};
  while (NextWork(batch, control)) {
    SendBatch(batch);
    switch (control.kind) {
      case Kind::EndOfStream: {
        bool deliver = false;
        {
          std::lock_guard lock(mutex_);
          deliver = m_hr == S_OK;
        }
        if (deliver) m_pPin->EndOfStream();
        break;
      }
      case Kind::Segment:
        m_pPin->NewSegment(control.tStart, control.tStop, control.dRate);
        break;
      case Kind::Reset: {
        std::lock_guard lock(mutex_);
        // Reset waits on flushDone_ for this value; the next NextWork call does the notifying.
        m_hr = S_OK;
        break;
      }
      case Kind::Sample:
      case Kind::Send:
        break;
    }
  }
}
