// Packet, one unit of demultiplexed data, CPacketFifo, the queue of packets
// an output pin delivers from (or the input pin's receive queue of pushed
// bytes), and CPacketBufferPool, the payload buffers delivered packets leave
// for the next ones.
//
// Threads: a queue is filled and emptied by different threads (the demux
// thread and a delivery thread; the upstream streaming thread and the demux
// thread). Every operation takes the queue's own lock; waiters on the queue's
// condition are woken by each change (an added packet only once a batch is
// ready) and by Wake. No other lock is taken while the queue's
// lock is held. The buffer pool is given buffers by the delivery threads and
// taken from by the demux thread, under its own lock (taken alone).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "strmbase/mtype.h"
#include "winbase/types.h"

// The start or stop of a packet that has no time.
inline constexpr REFERENCE_TIME kNoPacketTime = INT64_MIN;
// Track number of a packet that belongs to no track.
inline constexpr DWORD kNoTrack = 0xFFFFFFFF;
// Room a payload keeps behind its end (in its buffer's capacity) to be handed
// downstream as it is: the media libraries there read whole registers past
// the last byte. The buffer pool's buffers keep it.
inline constexpr std::size_t kPayloadReadPadding = 64;

class Packet {
 public:
  Packet() = default;
  virtual ~Packet() = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // The payload length.
  virtual std::size_t GetDataSize() const { return data.size(); }
  // Appends bytes, growing the payload by at least 1024 bytes or its new length.
  void Append(const BYTE* bytes, std::size_t count);

  std::vector<BYTE> data;
  DWORD track = 0;
  BOOL discontinuity = FALSE;
  BOOL syncPoint = FALSE;
  BOOL appendable = FALSE;
  REFERENCE_TIME start = kNoPacketTime;
  REFERENCE_TIME stop = kNoPacketTime;
  std::unique_ptr<CMediaType> mediaType;  // a type the sample must announce
};

// How long the oldest entry of a batch that is not ready may wait while
// more are added (a source that trickles, such as a growing file).
inline constexpr std::chrono::milliseconds kBatchDelay{20};

class CPacketFifo {
 public:
  using Entries = std::deque<std::unique_ptr<Packet>>;  // a null entry is the end-of-stream marker

  // Queues the packet (null: the end-of-stream marker), merged into the last
  // one when it continues it (output queues' rule).
  void Add(std::unique_ptr<Packet> packet);
  // The receive queue's rule: merged while the last packet holds fewer than `limit` bytes.
  void Add(std::unique_ptr<Packet> packet, std::size_t limit);
  // Takes the oldest entry; false when the queue is empty.
  bool Remove(std::unique_ptr<Packet>* entry);
  void Clear();
  std::size_t Count();
  std::int64_t Bytes();
  struct Status {
    std::size_t count = 0;
    std::int64_t bytes = 0;
  };
  // Count and bytes read together.
  Status GetStatus();

  // Runs f(entries, bytes) under the queue's lock; f may change both.
  template <class F>
  auto Locked(F&& f) {
    std::lock_guard lock(lock_);
    return f(entries_, bytes_);
  }
  // Waits until done(entries, bytes) holds; it is asked again at every change and Wake.
  template <class F>
  void WaitUntil(F&& done) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return done(entries_, bytes_); });
  }
  // Makes waiters ask their condition again (a flag they read has changed).
  void Wake();

  // Batched hand-over, for a consumer that takes everything queued once it
  // wakes: a batch is ready once the queue holds `entries` entries or
  // `bytes` bytes, once an entry that must not wait came (the end-of-stream
  // marker, a discontinuity: a segment's first packet), once the oldest
  // entry has waited kBatchDelay while more were added, or once the
  // producer released it. The default batch is a single entry. Only a ready
  // batch wakes the waiters, so a consumer that found its queue empty sleeps
  // until a batch is ready instead of waking for every packet of a producer
  // running ahead.
  void SetWakeBatch(std::size_t entries, std::int64_t bytes);
  // Makes what is queued a ready batch (the producer is about to wait).
  void ReleaseBatch();
  // Waits until a batch is ready or `giveUp()` holds (asked whenever no
  // batch is ready: at the call, every change and Wake).
  template <class F>
  void WaitForBatch(F&& giveUp) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return BatchReadyLocked() || giveUp(); });
  }

 private:
  void AddLocked(std::unique_ptr<Packet> packet, bool merge);
  bool BatchReadyLocked() const;

  std::mutex lock_;
  std::condition_variable changed_;
  Entries entries_;
  std::int64_t bytes_ = 0;
  std::size_t wakeBatch_ = 1;
  std::int64_t wakeBytes_ = INT64_MAX;
  bool urgent_ = false;                                // the queued entries are a ready batch whatever their count
  std::chrono::steady_clock::time_point oldestAdded_;  // when the oldest entry came
};

// Payload buffers kept for reuse: a demultiplexer that reads each sample into
// a buffer of its own would otherwise have every one freshly allocated (and
// its pages faulted in and zero-filled) only to free it after delivery.
class CPacketBufferPool {
 public:
  // A buffer of `bytes` bytes whose contents are unspecified (the bytes a
  // reused buffer held, zeros where it grew): for a caller that overwrites
  // all of them.
  std::vector<BYTE> Take(std::size_t bytes);
  // An empty buffer with room for at least `capacity` bytes (nothing written
  // to it): for a caller that appends. The last one given back that has the
  // room, else the roomiest, grown without copying.
  std::vector<BYTE> TakeEmpty(std::size_t capacity);
  // Keeps the buffer for a later Take while the pool has room for it.
  void Give(std::vector<BYTE> buffer);

 private:
  // Under the lock: the buffer of `list` given back last that `fits` (none: an empty one).
  template <class Fits>
  std::vector<BYTE> TakeLastLocked(std::vector<std::vector<BYTE>>* list, Fits fits);
  std::vector<BYTE> TakeLocked(std::vector<std::vector<BYTE>>* list, std::vector<std::vector<BYTE>>::iterator chosen);
  std::vector<BYTE> TakeRoomiestLocked();
  // One of the request's size class with room for `capacity` bytes, else
  // (for a large request) the roomiest.
  std::vector<BYTE> TakeWithRoomLocked(std::size_t capacity);
  static void MakeRoom(std::vector<BYTE>* buffer, std::size_t bytes);

  std::mutex lock_;
  std::vector<std::vector<BYTE>> buffers_;  // the large ones
  std::size_t pooledBytes_ = 0;             // their room
  std::vector<std::vector<BYTE>> small_;
};
