/*
 * Hands out media samples whose memory is a vector of their own, which the base class knows
 * through the pointer and length given to SetPointer. Alloc makes the samples when the base
 * reports a change, and they outlive a decommit until DeleteSamples. GetPacketSample returns one
 * with whatever buffer it holds, for Exchange to replace, while GetBuffer first grows that buffer
 * to the agreed size.
 */
#include "core/plugins/splitters/framework/packet_sample_allocator.h"

#include <cstddef>
#include <utility>

#include "winbase/hresult.h"

CPacketSample::CPacketSample(CBaseAllocator* allocator, HRESULT* result)
    : CMediaSample(L"Packet media sample", allocator, result) {}

std::vector<BYTE> CPacketSample::Exchange(std::vector<BYTE> payload) {
  // After the swap the parameter carries the old buffer out. The sample's pointer must be set
  // again, as it still refers to that one.
  std::swap(buffer_, payload);
  SetPointer(buffer_.data(), static_cast<LONG>(buffer_.size()));
  return payload;
}

void CPacketSample::EnsureSize(std::size_t bytes) {
  if (buffer_.size() >= bytes) return;
  buffer_.clear();  // nobody reads the old bytes: growing need not copy them
  buffer_.reserve(bytes + kPayloadReadPadding);
  buffer_.resize(bytes);
  SetPointer(buffer_.data(), static_cast<LONG>(buffer_.size()));
}

CPacketSampleAllocator::CPacketSampleAllocator(HRESULT* result)
    : CBaseAllocator(L"Packet sample allocator", nullptr, result) {}

CPacketSampleAllocator::~CPacketSampleAllocator() {
  Decommit();
  DeleteSamples();
}

HRESULT CPacketSampleAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  const LONG align = request->cbAlign;
  // A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8 and is
  // refused.
  if (align <= 0 || (align & (align - 1)) != 0 || align > static_cast<LONG>(alignof(std::max_align_t)) ||
      request->cbPrefix != 0) {
    *actual = {};
    return VFW_E_BADALIGN;
  }
  // The base takes the request as it is once the alignment is its own.
  ALLOCATOR_PROPERTIES unaligned = *request;
  unaligned.cbAlign = 1;
  const HRESULT hr = CBaseAllocator::SetProperties(&unaligned, actual);
  if (SUCCEEDED(hr)) actual->cbAlign = align;
  return hr;
}

HRESULT CPacketSampleAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags) {
  const HRESULT hr = CBaseAllocator::GetBuffer(sample, start, end, flags);
  if (hr != S_OK) return hr;
  LONG size = 0;
  {
    // The lock covers just the size; the buffer is grown outside it, since the sample now belongs
    // to this caller.
    CAutoLock lock(this);
    size = m_lSize;
  }
  static_cast<CPacketSample*>(*sample)->EnsureSize(static_cast<std::size_t>(size));
  return S_OK;
}

HRESULT CPacketSampleAllocator::GetPacketSample(CPacketSample** sample) {
  IMediaSample* taken = nullptr;
  const HRESULT hr = CBaseAllocator::GetBuffer(&taken, nullptr, nullptr, 0);
  *sample = static_cast<CPacketSample*>(taken);
  return hr;
}

HRESULT CPacketSampleAllocator::Alloc() {
  CAutoLock lock(this);
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return S_OK;  // the samples made last time still serve
  DeleteSamples();
  for (; m_lAllocated < m_lCount; ++m_lAllocated) m_lFree.Add(new CPacketSample(this, &hr));
  m_bChanged = FALSE;
  return S_OK;
}

void CPacketSampleAllocator::DeleteSamples() {
  while (CMediaSample* sample = m_lFree.RemoveHead()) delete sample;
  // Back to zero so that the loop in Alloc makes the full count again.
  m_lAllocated = 0;
}
