/*
 * Answers synchronous reads from packets that another thread queues, so a demultiplexer can treat
 * pushed data as a file that keeps growing. Length adds the bytes already dropped to those still
 * queued, and SyncRead checks its range against that sum before it copies under the queue's lock.
 * A read can also drop the front packet, which moves the start of the readable window forward.
 * BeginFlush makes reads fail until EndFlush has reset the window.
 */
#include "core/plugins/splitters/framework/async_buffer_reader.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "winbase/hresult.h"

CAsyncBufferReader::CAsyncBufferReader(CPacketFifo* queue) : CUnknown(L"CAsyncBufferReader", nullptr), queue_(queue) {}

HRESULT CAsyncBufferReader::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAsyncBufferReader::RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) {
  return E_NOTIMPL;
}
HRESULT CAsyncBufferReader::Request(IMediaSample*, DWORD_PTR) { return E_NOTIMPL; }
HRESULT CAsyncBufferReader::WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) { return E_NOTIMPL; }
HRESULT CAsyncBufferReader::SyncReadAligned(IMediaSample*) { return E_NOTIMPL; }

HRESULT CAsyncBufferReader::Length(LONGLONG* total, LONGLONG* available) {
  if (total) *total = 0;
  if (available) *available = queue_ ? released_ + queue_->Bytes() : 0;
  return S_OK;
}

HRESULT CAsyncBufferReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (!queue_ || flushing_) return S_FALSE;
  if (length < 0 || position < 0) return S_FALSE;
  if (length > 0 && !buffer) return E_POINTER;
  LONGLONG available = 0;
  Length(nullptr, &available);
  // The readable window runs from released_ to available. With 1000 bytes released and 500 queued,
  // a read of 100 at 1400 succeeds, while 200 at 1400 or anything at 999 fails.
  if (position + length > available || position < released_) {
    orvaDbgLog(TRACE, 0, "BufferedFail: pos: %I64d bytes: %d available: %I64d", position, length, available);
    return S_FALSE;
  }
  orvaDbgLog(CUSTOM1, 9, "BufferedRead: pos: %I64d bytes: %d pos avail: %I64d  data avail: %d", position, length,
             available, static_cast<int>(queue_->Bytes()));
  const bool released = queue_->Locked([&](CPacketFifo::Entries& entries, std::int64_t& bytes) {
    std::int64_t offset = position - released_;
    std::int64_t wanted = length;
    bool skippedWhole = false;
    BYTE* out = buffer;
    for (const auto& packet : entries) {
      if (wanted == 0) break;
      if (!packet) continue;
      const auto size = static_cast<std::int64_t>(packet->data.size());
      // The offset shrinks by each packet passed. For packets of 100 and 50 bytes, offset 120
      // skips the first and starts 20 bytes into the second.
      if (offset >= size) {
        offset -= size;
        skippedWhole = true;
        continue;
      }
      const std::int64_t count = std::min(size - offset, wanted);
      std::memcpy(out, packet->data.data() + offset, static_cast<std::size_t>(count));
      out += count;
      wanted -= count;
      offset = 0;
    }
    // At most one packet goes per read, and a read that starts inside the first packet frees
    // nothing.
    if (!skippedWhole || bytes <= kBufferReleaseThreshold) return false;
    const auto oldest = static_cast<std::int64_t>(entries.front() ? entries.front()->data.size() : 0);
    entries.pop_front();
    bytes -= oldest;
    // Must grow by exactly what left the queue, or later positions would map to the wrong bytes.
    released_ += oldest;
    return true;
  });
  // A Receive waiting for room may go on.
  if (released) queue_->Wake();
  return S_OK;
}

HRESULT CAsyncBufferReader::BeginFlush() {
  flushing_ = true;
  return S_OK;
}

HRESULT CAsyncBufferReader::EndFlush() {
  released_ = 0;
  flushing_ = false;
  return S_OK;
}
