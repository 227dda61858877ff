// An IAsyncReader over bytes in memory, for the splitter tests and fuzz
// drivers: a complete source (total = available = the size), or a growing
// one (total 0 while bytes arrive; Complete makes it whole). Reads past what
// has arrived copy what is there and answer S_FALSE.
//
// Threads: any; one lock guards the bytes and the arrived count.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "com/cunknown.h"
#include "strmbase/stream_interfaces.h"
#include "winbase/hresult.h"

class MemoryAsyncReader : public CUnknown, public IAsyncReader {
 public:
  explicit MemoryAsyncReader(std::vector<BYTE> bytes, bool growing = false)
      : CUnknown(L"MemoryAsyncReader", nullptr),
        bytes_(std::move(bytes)),
        arrived_(growing ? 0 : bytes_.size()),
        growing_(growing) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }

  // A growing source: `count` bytes have arrived (at most the whole).
  void Arrive(std::size_t count) {
    std::lock_guard lock(lock_);
    arrived_ = std::min(count, bytes_.size());
  }
  // Everything has arrived and the total is known.
  void Complete() {
    std::lock_guard lock(lock_);
    arrived_ = bytes_.size();
    growing_ = false;
  }
  int reads() {
    std::lock_guard lock(lock_);
    return reads_;
  }

  HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    std::lock_guard lock(lock_);
    ++reads_;
    if (position < 0 || length < 0) return E_INVALIDARG;
    const auto end = static_cast<LONGLONG>(arrived_);
    const LONGLONG copied = std::clamp<LONGLONG>(end - position, 0, length);
    if (copied > 0) std::memcpy(buffer, bytes_.data() + position, static_cast<std::size_t>(copied));
    return copied == length ? S_OK : S_FALSE;
  }
  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    std::lock_guard lock(lock_);
    if (total) *total = growing_ ? 0 : static_cast<LONGLONG>(bytes_.size());
    if (available) *available = static_cast<LONGLONG>(arrived_);
    return S_OK;
  }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }

 private:
  std::mutex lock_;
  std::vector<BYTE> bytes_;
  std::size_t arrived_;
  bool growing_;
  int reads_ = 0;
};
