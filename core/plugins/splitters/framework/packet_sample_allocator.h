// CPacketSampleAllocator: the allocator an output pin offers downstream first.
// Its samples own their buffers, so a pin hands a packet's payload over to a
// sample (CPacketSample::Exchange) instead of copying it into one, and takes
// the buffer the sample held before back for the next packets. A filter that
// takes samples from it itself (GetBuffer) gets the buffer size it asked for.
//
// Threads: as any allocator (strmbase/allocator.h): the delivery thread takes
// samples, any thread downstream returns them, the control thread commits
// and decommits. A sample's buffer is touched only by the thread that holds
// the sample.
#pragma once

#include <cstddef>
#include <vector>

#include "core/plugins/splitters/framework/packet.h"
#include "strmbase/allocator.h"

class CPacketSample : public CMediaSample {
 public:
  CPacketSample(CBaseAllocator* allocator, HRESULT* result);
  // The sample's buffer becomes `payload` (its length is the sample's size);
  // answers the buffer it held.
  std::vector<BYTE> Exchange(std::vector<BYTE> payload);
  // A buffer of at least `bytes` bytes, for a filter that fills the sample.
  void EnsureSize(std::size_t bytes);

 private:
  std::vector<BYTE> buffer_;
};

class CPacketSampleAllocator : public CBaseAllocator {
 public:
  explicit CPacketSampleAllocator(HRESULT* result);
  ~CPacketSampleAllocator() override;

  // Alignments up to what the heap guarantees and no prefix; else VFW_E_BADALIGN.
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  // A sample with a buffer of the size set (for a filter that fills it).
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  // A sample whose buffer the caller replaces (Exchange): none is sized for it.
  HRESULT GetPacketSample(CPacketSample** sample);

 protected:
  HRESULT Alloc() override;
  // The samples stay until the properties change or the allocator goes.
  void Free() override {}

 private:
  void DeleteSamples();
};
