// Allocators: CBaseAllocator keeps a free list of samples and hands them out
// between Commit and Decommit; GetBuffer waits for a free sample. A Decommit
// while samples are out completes when the last one comes back. CMemAllocator
// allocates the samples' memory in one block.
//
// Threads: streaming threads call GetBuffer and return samples (Release ->
// ReleaseBuffer); the graph's control thread commits and decommits. All of
// it runs under the allocator's own lock (the CCritSec it derives from); a
// GetBuffer waits on the semaphore outside it, and the semaphore is released
// outside it too, so a woken GetBuffer does not block at once on the lock its
// waker still holds. A GetBuffer counted as waiting before that release gets
// its wake-up however late it comes: it waits on the semaphore's count, not
// on a state it could miss.
#pragma once

#include "com/cunknown.h"
#include "strmbase/critsec.h"
#include "strmbase/mediasample.h"
#include "strmbase/stream_interfaces.h"

class CBaseAllocator : public CUnknown, public IMemAllocator, public CCritSec {
 public:
  CBaseAllocator(const wchar_t* name, IUnknown* outer, HRESULT* result);
  ~CBaseAllocator() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Takes the request as it is; only an alignment of 1 is accepted here.
  // VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING while samples are out.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  // Waits for a free sample unless AM_GBF_NOWAIT (VFW_E_TIMEOUT then);
  // VFW_E_NOT_COMMITTED when not (or no longer) committed.
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  // Called by a sample whose count fell to 0.
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

 protected:
  // Samples not handed out, linked through CMediaSample::m_pNext.
  class CSampleList {
   public:
    CMediaSample* Head() const { return m_List; }
    static CMediaSample* Next(const CMediaSample* sample) { return sample->m_pNext; }
    int GetCount() const { return m_nOnList; }
    void Add(CMediaSample* sample);
    CMediaSample* RemoveHead();

   private:
    CMediaSample* m_List = nullptr;
    int m_nOnList = 0;
  };

  // Releases what Alloc made, once no sample is out.
  virtual void Free() = 0;
  // Checks the properties: VFW_E_SIZENOTSET when unset, S_FALSE when unchanged since the last Alloc.
  virtual HRESULT Alloc();

  void SetWaiting() { ++m_lWaiting; }
  // The wake-ups owed to every GetBuffer now waiting for a sample: taken
  // under the lock, signalled after releasing it. The handle is copied, so
  // signalling never reads the allocator (a stale handle is refused).
  struct SampleWakeUp {
    HANDLE semaphore = nullptr;
    LONG waiting = 0;
    void Signal() const;
  };
  SampleWakeUp TakeWaiting();

  CSampleList m_lFree;
  HANDLE m_hSem;  // counts wake-ups for threads waiting in GetBuffer
  LONG m_lWaiting = 0;
  LONG m_lCount = 0;      // buffers asked for
  LONG m_lAllocated = 0;  // samples made
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  BOOL m_bChanged = FALSE;  // properties changed since the last Alloc
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
};

class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(const wchar_t* name, IUnknown* outer, HRESULT* result);
  ~CMemAllocator() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  // Accepts power-of-two alignments up to 64 KiB and rounds each buffer
  // (with its prefix) up to the alignment.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

 protected:
  void Free() override;
  // Deletes the samples and the memory block (no sample may be out).
  void ReallyFree();
  HRESULT Alloc() override;

  BYTE* m_pBuffer = nullptr;
};

// A new CMemAllocator with one reference.
HRESULT CreateMemoryAllocator(IMemAllocator** allocator);
