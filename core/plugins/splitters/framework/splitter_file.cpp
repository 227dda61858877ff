/*
 * Serves byte and bit reads from an IAsyncReader, keeping one block of the source in a cache. Bit
 * reads fetch single bytes through Read, which goes to ReadCached, or straight to the source
 * without a cache. position_ is therefore ahead of the logical position while whole bytes wait in
 * the bit buffer, and Seek(GetPosition()) brings the two together before byte access. The length
 * of a streaming source is queried again before it limits a position or a fill.
 */
#include "core/plugins/splitters/framework/splitter_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"

namespace {

// The largest single read of the source straight into a caller's buffer.
constexpr std::int64_t kMaxDirectRead = 1 << 30;

}  // namespace

CBaseSplitterFile::CBaseSplitterFile(IAsyncReader* source, HRESULT* result, std::int64_t cacheCapacity,
                                     bool randomAccessRequired, bool streamingAllowed)
    : source_(source) {
  HRESULT hr = S_OK;
  LONGLONG total = 0;
  LONGLONG available = 0;
  if (!source) {
    hr = E_UNEXPECTED;
  } else if (FAILED(source->Length(&total, &available))) {
    hr = E_FAIL;
  } else {
    // Total 0 with 5000 available is streaming; 5000 of 5000 is random access; 5000 of 8000 is
    // neither. For a streaming source length_ starts at 0 until RefreshLength replaces it with the
    // available length.
    streaming_ = total == 0 && available > 0;
    randomAccess_ = total > 0 && total == available;
    length_ = total;
    if ((randomAccessRequired && !randomAccess_) || (!streamingAllowed && streaming_) || total < 0) {
      hr = E_FAIL;
    } else if (!SetCacheSize(cacheCapacity)) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (result) *result = hr;
}

bool CBaseSplitterFile::SetCacheSize(std::int64_t capacity) {
  try {
    // The new buffer is allocated before the swap, so a failure leaves the old cache and its range
    // usable. A capacity of 0 or less turns caching off.
    std::vector<BYTE>(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0))).swap(cache_);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  cacheStart_ = 0;
  cacheFill_ = 0;
  return true;
}

void CBaseSplitterFile::RefreshLength() {
  if (!streaming_ || !source_) return;
  LONGLONG total = 0;
  LONGLONG available = 0;
  if (SUCCEEDED(source_->Length(&total, &available))) length_ = available;
}

std::int64_t CBaseSplitterFile::GetLength(bool update) {
  if (!source_) return length_;
  if (streaming_) {
    RefreshLength();
  } else if (update) {
    LONGLONG total = 0;
    LONGLONG available = 0;
    if (SUCCEEDED(source_->Length(&total, &available))) length_ = total;
  }
  return length_;
}

std::int64_t CBaseSplitterFile::GetRemaining() {
  RefreshLength();
  return std::max<std::int64_t>(0, length_ - GetPosition());
}

void CBaseSplitterFile::Seek(std::int64_t position) {
  RefreshLength();
  position_ = std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(length_, 0));
  bitCount_ = 0;
}

void CBaseSplitterFile::NoteSourceCompletion() {
  if (randomAccess_) return;
  LONGLONG total = 0;
  LONGLONG available = 0;
  if (SUCCEEDED(source_->Length(&total, &available)) && total > 0 && total == available) {
    // Set before the callback, so a Read made from OnSourceComplete returns early here instead of
    // calling it again.
    randomAccess_ = true;
    OnSourceComplete();
  }
}

HRESULT CBaseSplitterFile::Read(BYTE* destination, std::int64_t count) {
  if (!source_) return E_NOINTERFACE;
  NoteSourceCompletion();
  if (cache_.empty()) {
    const HRESULT hr = source_->SyncRead(position_, static_cast<LONG>(count), destination);
    position_ += count;
    return hr;
  }
  return ReadCached(destination, count);
}

bool CBaseSplitterFile::FillCache(std::int64_t block, HRESULT* result) {
  const HRESULT hr = source_->SyncRead(position_, static_cast<LONG>(block), cache_.data());
  // S_FALSE, a short read, counts as failure too: cacheFill_ may only cover bytes that were really
  // delivered.
  if (hr != S_OK) {
    orvaDbgLog(TRACE, 5, "AsyncRead failed hr: 0x%X", hr);
    *result = hr;
    return false;
  }
  cacheStart_ = position_;
  cacheFill_ = block;
  return true;
}

std::span<const BYTE> CBaseSplitterFile::Peek(std::int64_t count) {
  if (!source_ || cache_.empty()) return {};
  // Gives whole unread bytes back and refreshes length_, which the limits below depend on.
  Seek(GetPosition());
  NoteSourceCompletion();
  const std::int64_t left = length_ - position_;
  count = std::min({count, left, static_cast<std::int64_t>(cache_.size())});
  if (count <= 0) return {};
  // With 400 bytes cached from 1000, a peek of 200 at 1300 would end at 1500, past 1400, so the
  // cache is refilled from 1300.
  if (position_ < cacheStart_ || position_ + count > cacheStart_ + cacheFill_) {
    HRESULT hr = S_OK;
    if (!FillCache(std::min(static_cast<std::int64_t>(cache_.size()), left), &hr)) return {};
  }
  return {cache_.data() + (position_ - cacheStart_), static_cast<std::size_t>(cacheStart_ + cacheFill_ - position_)};
}

HRESULT CBaseSplitterFile::ReadCached(BYTE* destination, std::int64_t count) {
  const auto capacity = static_cast<std::int64_t>(cache_.size());
  // With a cache of 100 bytes and 30 of them still unread, a read of 120 copies 30 and fetches 90
  // directly; a read of 60 copies 30 and gets the other 30 through a new fill.
  if (position_ >= cacheStart_ && position_ < cacheStart_ + cacheFill_) {
    const std::int64_t copied = std::min(count, cacheStart_ + cacheFill_ - position_);
    std::memcpy(destination, cache_.data() + (position_ - cacheStart_), static_cast<std::size_t>(copied));
    destination += copied;
    count -= copied;
    position_ += copied;
  }
  // The rest goes straight to the destination when it is at least half the
  // cache: copying it through the cache would cost more than the source reads
  // a fill saves the reads after it.
  while (count >= std::max<std::int64_t>(capacity / 2, 1)) {
    const std::int64_t block = std::min(count, kMaxDirectRead);
    const HRESULT hr = source_->SyncRead(position_, static_cast<LONG>(block), destination);
    if (hr != S_OK) return hr;
    destination += block;
    count -= block;
    position_ += block;
  }
  while (count > 0) {
    RefreshLength();
    const std::int64_t block = std::min(capacity, length_ - position_);
    const std::int64_t copied = std::min(block, count);
    // The data ended early: what was copied so far stays in the destination and position_ is
    // already past it.
    if (copied <= 0) return S_FALSE;
    HRESULT hr = S_OK;
    if (!FillCache(block, &hr)) return hr;
    std::memcpy(destination, cache_.data(), static_cast<std::size_t>(copied));
    destination += copied;
    count -= copied;
    position_ += copied;
  }
  return S_OK;
}

HRESULT CBaseSplitterFile::WaitForData(std::int64_t count, DWORD sleepMs) {
  RefreshLength();
  const std::int64_t available = length_ - GetPosition();
  // `count` is not compared for a source that is not streaming; a single remaining byte gives
  // S_OK.
  if (!streaming_) return available <= 0 ? E_FAIL : S_OK;
  if (available >= count) return S_OK;
  if (sleepMs) Sleep(sleepMs);
  return S_FALSE;
}

std::uint64_t CBaseSplitterFile::ReadBits(int count, bool peek) {
  if (count < 1 || count > 64) return 0;
  // Whole bytes are added until `count` bits are held; they must fit the 64-bit buffer.
  const int needed = count > bitCount_ ? (count - bitCount_ + 7) / 8 : 0;
  // With 3 bits held, a request for 12 adds 2 bytes, making 19, and leaves 7. With 1 bit held, a
  // request for 64 would need 65 and is refused.
  if (bitCount_ + needed * 8 > 64) return 0;
  for (int i = 0; i < needed; ++i) {
    BYTE byte = 0;
    if (Read(&byte, 1) != S_OK) return 0;
    bitBuffer_ = (bitBuffer_ << 8) | byte;
    bitCount_ += 8;
  }
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. The mask removes bits
  // consumed earlier, which stay in the upper part of the buffer.
  const std::uint64_t mask = count == 64 ? ~0ull : ((1ull << count) - 1);
  const std::uint64_t value = (bitBuffer_ >> (bitCount_ - count)) & mask;
  if (!peek) bitCount_ -= count;
  return value;
}

HRESULT CBaseSplitterFile::ReadBytes(BYTE* destination, std::int64_t count) {
  Seek(GetPosition());
  return Read(destination, count);
}

std::uint64_t CBaseSplitterFile::ReadUnsignedExpGolomb() {
  int zeros = 0;
  // A code longer than 32 bits is damaged (or the data ended): counted as its maximum.
  while (ReadBits(1) == 0) {
    if (++zeros > 32) return 0;
  }
  // The loop has already consumed the leading 1. For the code 00101, zeros is 2 and the remaining
  // bits 01 give 1 + 4 - 1 = 4.
  return (zeros ? ReadBits(zeros) : 0) + (1ull << zeros) - 1;
}

std::int64_t CBaseSplitterFile::ReadSignedExpGolomb() {
  const std::uint64_t value = ReadUnsignedExpGolomb();
  // Odd values map to positive numbers and even ones to negative: 1, 2, 3, 4 become 1, -1, 2, -2.
  const auto magnitude = static_cast<std::int64_t>((value + 1) / 2);
  return (value & 1) ? magnitude : -magnitude;
}
