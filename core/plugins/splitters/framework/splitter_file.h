// CBaseSplitterFile: reads bytes and bits from a source IAsyncReader at a
// position of its own, through a cache, and follows a source that is still
// growing (total length 0, available length rising). The logical position
// is the fetch position less the whole bytes held in the bit buffer.
//
// Threads: none of its own and no lock; one thread at a time uses it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "com/comptr.h"
#include "strmbase/stream_interfaces.h"

class CBaseSplitterFile {
 public:
  // *result: E_UNEXPECTED without a source; E_FAIL when the length query
  // fails, the total is negative, or the source is not random access while
  // that is required, or streams while that is not allowed; E_OUTOFMEMORY
  // when the cache cannot be had; else S_OK.
  CBaseSplitterFile(IAsyncReader* source, HRESULT* result, std::int64_t cacheCapacity, bool randomAccessRequired,
                    bool streamingAllowed);
  virtual ~CBaseSplitterFile() = default;
  CBaseSplitterFile(const CBaseSplitterFile&) = delete;
  CBaseSplitterFile& operator=(const CBaseSplitterFile&) = delete;

  // `count` bytes at the fetch position: S_OK, S_FALSE when the source has no
  // more, or the source's error.
  virtual HRESULT Read(BYTE* destination, std::int64_t count);
  // The bytes the cache holds from the logical position on, in place, for a
  // parser that walks many small records without a read per record. The
  // cache is refilled from the position first when it holds fewer than
  // `count` of them (`count` is bounded by the cache's size). Shorter than
  // `count` only where the data ends; empty without a cache or when the read
  // fails. Empties the bit buffer; the position does not move. The bytes stay
  // valid until the next read or cache change.
  std::span<const BYTE> Peek(std::int64_t count);
  // Clamped to 0 .. length; empties the bit buffer.
  virtual void Seek(std::int64_t position);
  // Called once, when a source that was still growing becomes complete.
  virtual void OnSourceComplete() {}

  std::int64_t GetPosition() const { return position_ - bitCount_ / 8; }
  std::int64_t GetLength(bool update = false);
  std::int64_t GetRemaining();
  bool IsStreaming() const { return streaming_; }
  bool IsRandomAccess() const { return randomAccess_; }
  // S_OK when `count` bytes are there; while streaming S_FALSE after sleeping
  // `sleepMs`; E_FAIL for a complete source with nothing left.
  HRESULT WaitForData(std::int64_t count, DWORD sleepMs);
  bool SetCacheSize(std::int64_t capacity);

  // The next `count` bits (1 to 64), most significant first; 0 once the data
  // ends. Peeking leaves them to be read again.
  std::uint64_t ReadBits(int count, bool peek = false);
  // Empties the bit buffer at the logical position, then reads.
  HRESULT ReadBytes(BYTE* destination, std::int64_t count);
  void AlignToByte() { bitCount_ &= ~7; }
  std::uint64_t ReadUnsignedExpGolomb();
  std::int64_t ReadSignedExpGolomb();
  // Moves the logical position on by `count` bytes.
  void Skip(std::int64_t count) { Seek(GetPosition() + count); }

 protected:
  // The current length of a streaming source.
  void RefreshLength();

  CComPtr<IAsyncReader> source_;

 private:
  // A growing source that has become complete is read at random from now on
  // (a source of unknown length never completes).
  void NoteSourceCompletion();
  HRESULT ReadCached(BYTE* destination, std::int64_t count);
  // One read of the source into the cache; false ends the read with *result.
  bool FillCache(std::int64_t block, HRESULT* result);

  std::vector<BYTE> cache_;
  std::int64_t cacheStart_ = 0;
  std::int64_t cacheFill_ = 0;
  bool streaming_ = false;
  bool randomAccess_ = false;
  std::int64_t position_ = 0;
  std::int64_t length_ = 0;
  std::uint64_t bitBuffer_ = 0;
  int bitCount_ = 0;  // bits held in the bit buffer
};
