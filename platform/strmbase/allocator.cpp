#include "strmbase/allocator.h"

#include <cstdlib>
#include <limits>

#include "winbase/handle.h"
#include "winbase/waitable.h"

namespace {

// Alignments CMemAllocator accepts: powers of two that divide this.
constexpr LONG kAllocationGranularity = 65536;
// Readable bytes behind the last sample buffer (see Alloc).
constexpr std::size_t kReadPadding = 64;

}  // namespace

void CBaseAllocator::CSampleList::Add(CMediaSample* sample) {
  sample->m_pNext = m_List;
  m_List = sample;
  ++m_nOnList;
}

CMediaSample* CBaseAllocator::CSampleList::RemoveHead() {
  CMediaSample* sample = m_List;
  if (sample) {
    m_List = sample->m_pNext;
    --m_nOnList;
  }
  return sample;
}

CBaseAllocator::CBaseAllocator(const wchar_t* name, IUnknown* outer, HRESULT* result)
    : CUnknown(name, outer), m_hSem(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr)) {
  if (!m_hSem && result) *result = E_OUTOFMEMORY;
}

CBaseAllocator::~CBaseAllocator() {
  // The derived class has decommitted and freed everything in its destructor.
  if (m_hSem) CloseHandle(m_hSem);
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  CAutoLock lock(this);
  *actual = {};
  if (request->cbAlign != 1) return VFW_E_BADALIGN;
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  actual->cbBuffer = m_lSize = request->cbBuffer;
  actual->cBuffers = m_lCount = request->cBuffers;
  actual->cbAlign = m_lAlignment = request->cbAlign;
  actual->cbPrefix = m_lPrefix = request->cbPrefix;
  m_bChanged = TRUE;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  CAutoLock lock(this);
  properties->cbBuffer = m_lSize;
  properties->cBuffers = m_lCount;
  properties->cbAlign = m_lAlignment;
  properties->cbPrefix = m_lPrefix;
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  CAutoLock lock(this);
  if (m_bCommitted) return S_OK;
  m_bCommitted = TRUE;
  // A decommit still waiting for samples is simply cancelled: the samples
  // cannot have changed in between.
  if (m_bDecommitInProgress) {
    m_bDecommitInProgress = FALSE;
    return S_OK;
  }
  const HRESULT hr = Alloc();
  if (FAILED(hr)) {
    m_bCommitted = FALSE;
    return hr;
  }
  // The allocator keeps itself alive while committed (released when freed).
  AddRef();
  return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
  bool release = false;
  SampleWakeUp wakeUp;
  {
    CAutoLock lock(this);
    if (!m_bCommitted && !m_bDecommitInProgress) return S_OK;
    m_bCommitted = FALSE;
    if (m_lFree.GetCount() < m_lAllocated) {
      m_bDecommitInProgress = TRUE;  // completed by the last ReleaseBuffer
    } else {
      m_bDecommitInProgress = FALSE;
      Free();
      release = true;
    }
    // Waiting GetBuffer calls now fail.
    wakeUp = TakeWaiting();
  }
  wakeUp.Signal();
  if (release) Release();
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  CMediaSample* free = nullptr;
  for (;;) {
    {
      CAutoLock lock(this);
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      free = m_lFree.RemoveHead();
      if (!free) {
        if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
        SetWaiting();
      }
    }
    if (free) break;
    WaitForSingleObject(m_hSem, INFINITE);
  }
  free->m_cRef = 1;
  *sample = free;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  bool release = false;
  SampleWakeUp wakeUp;
  {
    CAutoLock lock(this);
    m_lFree.Add(static_cast<CMediaSample*>(sample));
    wakeUp = TakeWaiting();
    if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
      Free();
      m_bDecommitInProgress = FALSE;
      release = true;
    }
  }
  wakeUp.Signal();
  // Drops the reference Commit took; may delete the allocator.
  if (release) Release();
  return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
  if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
  return m_bChanged ? S_OK : S_FALSE;
}

CBaseAllocator::SampleWakeUp CBaseAllocator::TakeWaiting() {
  const SampleWakeUp wakeUp{m_hSem, m_lWaiting};
  m_lWaiting = 0;
  return wakeUp;
}

void CBaseAllocator::SampleWakeUp::Signal() const {
  if (waiting > 0) ReleaseSemaphore(semaphore, waiting, nullptr);
}

CMemAllocator::CMemAllocator(const wchar_t* name, IUnknown* outer, HRESULT* result)
    : CBaseAllocator(name, outer, result) {}

CMemAllocator::~CMemAllocator() {
  Decommit();
  ReallyFree();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* result) {
  return new CMemAllocator(L"CMemAllocator", outer, result);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  CAutoLock lock(this);
  *actual = {};
  const LONG align = request->cbAlign;
  if (align <= 0 || (align & (align - 1)) != 0 || kAllocationGranularity % align != 0) return VFW_E_BADALIGN;
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lFree.GetCount() < m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
  // Round each buffer with its prefix up to the alignment.
  LONGLONG size = static_cast<LONGLONG>(request->cbBuffer) + request->cbPrefix;
  const LONGLONG remainder = size % align;
  if (remainder != 0) size += align - remainder;
  actual->cbBuffer = m_lSize = static_cast<LONG>(size - request->cbPrefix);
  actual->cBuffers = m_lCount = request->cBuffers;
  actual->cbAlign = m_lAlignment = align;
  actual->cbPrefix = m_lPrefix = request->cbPrefix;
  m_bChanged = TRUE;
  return S_OK;
}

void CMemAllocator::Free() {
  // The memory stays until the properties change or the allocator goes.
}

void CMemAllocator::ReallyFree() {
  while (CMediaSample* sample = m_lFree.RemoveHead()) delete sample;
  m_lAllocated = 0;
  std::free(m_pBuffer);
  m_pBuffer = nullptr;
}

HRESULT CMemAllocator::Alloc() {
  CAutoLock lock(this);
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return S_OK;  // the samples made last time still fit
  if (m_pBuffer) ReallyFree();
  if (m_lSize < 0 || m_lPrefix < 0) return E_OUTOFMEMORY;
  LONGLONG alignedSize = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
  const LONGLONG remainder = alignedSize % m_lAlignment;
  if (remainder != 0) alignedSize += m_lAlignment - remainder;
  const LONGLONG total = alignedSize * m_lCount;
  if (total > std::numeric_limits<LONG>::max()) return E_OUTOFMEMORY;

  void* block = nullptr;
  const std::size_t blockAlignment = m_lAlignment < 64 ? 64 : static_cast<std::size_t>(m_lAlignment);
  // The vector code of the media libraries the filters hand samples to reads
  // whole registers, a few bytes past a picture's last row: the last buffer
  // of the block keeps that much readable memory behind it.
  const std::size_t padded = static_cast<std::size_t>(total) + kReadPadding;
  if (posix_memalign(&block, blockAlignment, padded) != 0) return E_OUTOFMEMORY;
  m_pBuffer = static_cast<BYTE*>(block);
  for (BYTE* next = m_pBuffer; m_lAllocated < m_lCount; ++m_lAllocated, next += alignedSize) {
    // The sample points past its prefix, at m_lSize usable bytes.
    m_lFree.Add(new CMediaSample(L"Default memory media sample", this, &hr, next + m_lPrefix, m_lSize));
  }
  m_bChanged = FALSE;
  return S_OK;
}

HRESULT CreateMemoryAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  HRESULT hr = S_OK;
  auto* created = new CMemAllocator(L"CMemAllocator", nullptr, &hr);
  if (FAILED(hr)) {
    delete created;
    *allocator = nullptr;
    return hr;
  }
  return created->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}
