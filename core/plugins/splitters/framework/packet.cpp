#include "core/plugins/splitters/framework/packet.h"

#include <algorithm>
#include <cstring>

void Packet::Append(const BYTE* bytes, std::size_t count) {
  if (count == 0) return;
  const std::size_t combined = data.size() + count;
  if (combined > data.capacity()) data.reserve(combined + std::max<std::size_t>(1024, combined));
  data.insert(data.end(), bytes, bytes + count);
}

namespace {

// The pool holds at most this many buffers and bytes (a few frames of HD video per pin).
constexpr std::size_t kPooledBuffers = 32;
constexpr std::size_t kPooledBytes = 8u << 20;
// Buffers with less room are kept apart, so that they never take the places
// of the large ones (a small payload such as an audio frame comes several
// times as often as a video frame), in at most this many places.
constexpr std::size_t kSmallBufferBytes = 4096;
constexpr std::size_t kPooledSmallBuffers = 64;

bool ContinuesOutput(const Packet& last, const Packet& packet) {
  return packet.appendable && !packet.discontinuity && !packet.mediaType && packet.start == kNoPacketTime &&
         last.start != kNoPacketTime && !packet.data.empty();
}

bool ContinuesReceived(const Packet& last, const Packet& packet, std::size_t limit) {
  return packet.appendable && last.data.size() < limit && !packet.data.empty();
}

}  // namespace

void CPacketFifo::AddLocked(std::unique_ptr<Packet> packet, bool merge) {
  const bool batched = wakeBatch_ > 1;
  const auto now = batched ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
  if (entries_.empty()) oldestAdded_ = now;
  if (packet) bytes_ += static_cast<std::int64_t>(packet->GetDataSize());
  if (merge) {
    entries_.back()->Append(packet->data.data(), packet->data.size());
  } else {
    entries_.push_back(std::move(packet));
  }
  const Packet* last = entries_.back().get();
  if (!last || last->discontinuity || (batched && now - oldestAdded_ >= kBatchDelay)) urgent_ = true;
  if (BatchReadyLocked()) changed_.notify_all();
}

bool CPacketFifo::BatchReadyLocked() const {
  return !entries_.empty() && (urgent_ || entries_.size() >= wakeBatch_ || bytes_ >= wakeBytes_);
}

void CPacketFifo::Add(std::unique_ptr<Packet> packet) {
  std::lock_guard lock(lock_);
  const bool merge = packet && !entries_.empty() && entries_.back() && ContinuesOutput(*entries_.back(), *packet);
  AddLocked(std::move(packet), merge);
}

void CPacketFifo::Add(std::unique_ptr<Packet> packet, std::size_t limit) {
  std::lock_guard lock(lock_);
  const bool merge =
      packet && !entries_.empty() && entries_.back() && ContinuesReceived(*entries_.back(), *packet, limit);
  AddLocked(std::move(packet), merge);
}

bool CPacketFifo::Remove(std::unique_ptr<Packet>* entry) {
  std::lock_guard lock(lock_);
  if (entries_.empty()) return false;
  *entry = std::move(entries_.front());
  entries_.pop_front();
  if (*entry) bytes_ -= static_cast<std::int64_t>((*entry)->GetDataSize());
  if (entries_.empty()) urgent_ = false;
  changed_.notify_all();
  return true;
}

void CPacketFifo::Clear() {
  std::lock_guard lock(lock_);
  entries_.clear();
  bytes_ = 0;
  urgent_ = false;
  changed_.notify_all();
}

std::size_t CPacketFifo::Count() {
  std::lock_guard lock(lock_);
  return entries_.size();
}

std::int64_t CPacketFifo::Bytes() {
  std::lock_guard lock(lock_);
  return bytes_;
}

CPacketFifo::Status CPacketFifo::GetStatus() {
  std::lock_guard lock(lock_);
  return {entries_.size(), bytes_};
}

void CPacketFifo::Wake() {
  std::lock_guard lock(lock_);
  changed_.notify_all();
}

void CPacketFifo::SetWakeBatch(std::size_t entries, std::int64_t bytes) {
  std::lock_guard lock(lock_);
  wakeBatch_ = std::max<std::size_t>(entries, 1);
  wakeBytes_ = std::max<std::int64_t>(bytes, 1);
}

void CPacketFifo::ReleaseBatch() {
  std::lock_guard lock(lock_);
  if (entries_.empty() || urgent_) return;
  urgent_ = true;
  changed_.notify_all();
}

template <class Fits>
std::vector<BYTE> CPacketBufferPool::TakeLastLocked(std::vector<std::vector<BYTE>>* list, Fits fits) {
  // The buffer given back last that fits (its bytes are the likeliest still in the cache).
  const auto chosen = std::find_if(list->rbegin(), list->rend(), fits);
  if (chosen == list->rend()) return {};
  return TakeLocked(list, std::prev(chosen.base()));
}

std::vector<BYTE> CPacketBufferPool::TakeLocked(std::vector<std::vector<BYTE>>* list,
                                                std::vector<std::vector<BYTE>>::iterator chosen) {
  if (list == &buffers_) pooledBytes_ -= chosen->capacity();
  std::vector<BYTE> buffer = std::move(*chosen);
  list->erase(chosen);
  return buffer;
}

std::vector<BYTE> CPacketBufferPool::TakeRoomiestLocked() {
  const auto chosen = std::max_element(buffers_.begin(), buffers_.end(),
                                       [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
  if (chosen == buffers_.end()) return {};
  return TakeLocked(&buffers_, chosen);
}

std::vector<BYTE> CPacketBufferPool::TakeWithRoomLocked(std::size_t capacity) {
  const auto roomy = [capacity](const std::vector<BYTE>& b) { return b.capacity() >= capacity; };
  // A small request takes only small buffers (a large one would leave the
  // large requests without it).
  if (capacity < kSmallBufferBytes) return TakeLastLocked(&small_, roomy);
  std::vector<BYTE> buffer = TakeLastLocked(&buffers_, roomy);
  if (buffer.capacity() == 0) buffer = TakeRoomiestLocked();
  return buffer;
}

// A buffer that must grow past its room (with the read padding) drops its
// bytes first: reallocating copies what it holds, and nobody reads it. The
// extra quarter lets the buffer take a somewhat larger payload later without
// growing again.
void CPacketBufferPool::MakeRoom(std::vector<BYTE>* buffer, std::size_t bytes) {
  if (buffer->capacity() >= bytes + kPayloadReadPadding) return;
  buffer->clear();
  buffer->reserve(bytes + bytes / 4 + kPayloadReadPadding);
}

std::vector<BYTE> CPacketBufferPool::Take(std::size_t bytes) {
  std::vector<BYTE> buffer;
  {
    std::lock_guard lock(lock_);
    // Shrinking keeps the bytes without writing them and growth within the
    // room zero-fills only the growth: first one that holds the length, then
    // one with the room for it, else the roomiest.
    if (bytes >= kSmallBufferBytes) {
      buffer = TakeLastLocked(&buffers_, [bytes](const std::vector<BYTE>& b) { return b.size() >= bytes; });
    }
    if (buffer.capacity() == 0) buffer = TakeWithRoomLocked(bytes);
  }
  MakeRoom(&buffer, bytes);
  buffer.resize(bytes);
  return buffer;
}

std::vector<BYTE> CPacketBufferPool::TakeEmpty(std::size_t capacity) {
  std::vector<BYTE> buffer;
  {
    std::lock_guard lock(lock_);
    buffer = TakeWithRoomLocked(capacity);
  }
  buffer.clear();
  MakeRoom(&buffer, capacity);
  return buffer;
}

void CPacketBufferPool::Give(std::vector<BYTE> buffer) {
  if (buffer.capacity() == 0) return;
  std::lock_guard lock(lock_);
  if (buffer.capacity() < kSmallBufferBytes) {
    if (small_.size() < kPooledSmallBuffers) small_.push_back(std::move(buffer));
    return;
  }
  if (buffers_.size() >= kPooledBuffers || pooledBytes_ + buffer.capacity() > kPooledBytes) return;
  pooledBytes_ += buffer.capacity();
  buffers_.push_back(std::move(buffer));
}
