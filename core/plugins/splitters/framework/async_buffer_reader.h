// CAsyncBufferReader: the bytes pushed into a splitter's input pin, read as
// one growing stream of unknown length through IAsyncReader. Stream position
// p lies at p - released bytes in the queued packets; once more than 20 MiB
// are queued, each read that passed a whole packet frees the oldest one.
// Released bytes can never be read again: such a read fails.
//
// Threads: the demux thread reads; the upstream streaming thread fills the
// queue; the control thread flushes while the demux thread is stopped or
// flushing. Reads copy under the queue's lock, so no packet is grown or freed
// while it is copied.
#pragma once

#include <atomic>
#include <cstdint>

#include "com/cunknown.h"
#include "core/plugins/splitters/framework/packet.h"
#include "strmbase/stream_interfaces.h"

// Queued bytes above which reads free what they passed.
inline constexpr std::int64_t kBufferReleaseThreshold = 20971520;

class CAsyncBufferReader : public CUnknown, public IAsyncReader {
 public:
  // `queue` belongs to the input pin, which outlives the reader's use.
  explicit CAsyncBufferReader(CPacketFifo* queue);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Asynchronous requests are not supported: E_NOTIMPL.
  HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) override;
  HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
  HRESULT WaitForNext(DWORD milliseconds, IMediaSample** sample, DWORD_PTR* user) override;
  HRESULT SyncReadAligned(IMediaSample* sample) override;
  // S_OK with `length` bytes from `position`; S_FALSE (nothing copied) while
  // flushing, when they have not all arrived or when some were released.
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  // Total 0 (not known); available is the end of the bytes received so far.
  HRESULT Length(LONGLONG* total, LONGLONG* available) override;
  HRESULT BeginFlush() override;
  // Positions start again at 0.
  HRESULT EndFlush() override;

 private:
  CPacketFifo* const queue_;
  std::atomic<std::int64_t> released_{0};
  std::atomic<bool> flushing_{false};
};
