/*
 * Gathers PCM units into blocks of whole seconds, measured in bytes as sample rate times block
 * align. MP4Writer_RegroupPcm joins a unit to the track's pendingPcm, hands back the whole seconds
 * and leaves the rest, less than one second, in pendingPcm for the next call. The unit passed in
 * is returned, kept or freed, so the caller must not use it afterwards.
 */
#include "core/plugins/isowriter/box/mp4_pcm_regroup.h"

#include <cstring>

namespace {

int64_t DurationOf(size_t bytes, uint64_t bytesPerSecond) {
  return static_cast<int64_t>(bytes * 1000000ULL / bytesPerSecond);
}

// An unset time stays unset, since adding the offset would turn the marker into a plausible time.
int64_t Later(int64_t time, int64_t offset) { return time == kBlockNoTime ? time : time + offset; }

// A new block with the last `count` bytes of `block`, timed after the bytes before them.
SampleBlock* SplitTail(const SampleBlock* block, size_t count, uint64_t bytesPerSecond) {
  SampleBlock* tail = block_New(count);
  if (tail == nullptr) return nullptr;
  std::memcpy(tail->data, block->data + block->size - count, count);
  tail->size = count;
  const int64_t offset = DurationOf(block->size - count, bytesPerSecond);
  tail->pts = Later(block->pts, offset);
  tail->dts = Later(block->dts, offset);
  tail->flags = block->flags;
  tail->length = DurationOf(count, bytesPerSecond);
  return tail;
}

// Appends the first `count` bytes of `block` to `pending`; null when it cannot grow.
SampleBlock* Append(SampleBlock* pending, const SampleBlock* block, size_t count) {
  const size_t oldSize = pending->size;
  pending = block_Realloc(pending, 0, static_cast<int64_t>(oldSize + count));
  if (pending != nullptr) std::memcpy(pending->data + oldSize, block->data, count);
  return pending;
}

}  // namespace

SampleBlock* MP4Writer_RegroupPcm(MP4Track* track, SampleBlock* block) {
  const uint64_t bytesPerSecond = uint64_t{track->desc.sampleRate} * track->desc.blockAlign;
  if (bytesPerSecond == 0) return block;
  if (block->size == 0) {
    block_Free(block);
    return nullptr;
  }
  SampleBlock* pending = track->pendingPcm;
  const size_t size = block->size;
  size_t tailBytes = ((pending != nullptr ? pending->size : 0) + size) % bytesPerSecond;
  if (pending == nullptr && tailBytes == 0) return block;
  // The unit completes no second, so all of it is gathered. Otherwise, at 192000 bytes per second
  // with 150000 pending, a unit of 60000 leaves a tail of 18000 and a head of 42000 that fills the
  // second.
  if (tailBytes >= size) tailBytes = 0;
  const size_t headBytes = size - tailBytes;

  // The tail is copied first, because the unit is freed or cut short below.
  SampleBlock* tail = tailBytes > 0 ? SplitTail(block, tailBytes, bytesPerSecond) : nullptr;
  if (pending != nullptr) {
    pending = Append(pending, block, headBytes);
    block_Free(block);
  } else {
    block->size = headBytes;
    pending = block;
  }
  track->pendingPcm = nullptr;
  if (pending == nullptr) {  // no memory: the gathered second is lost
    if (tail != nullptr) block_Free(tail);
    return nullptr;
  }
  pending->length = DurationOf(pending->size, bytesPerSecond);
  if (pending->size < bytesPerSecond) {
    track->pendingPcm = pending;
    return nullptr;
  }
  track->pendingPcm = tail;
  return pending;
}
