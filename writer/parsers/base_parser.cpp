/*
 * Buffers the stream, matches chunk times to byte positions and queues finished units for the
 * sink. PutChunk records the chunk's time, then either parses the chunk where it lies or appends
 * it to the buffer, and calls the derived Parse, which cuts units and consumes bytes. Positions
 * count from the last reset, and consumed_ plus fill_ equals received_ between chunks; the
 * timestamp lookups depend on that. Init has to succeed first, since chunks are ignored without a
 * buffer.
 */
#include "writer/parsers/base_parser.h"

#include <cstring>
#include <new>

#include "common/debuglog.h"

namespace BS {
namespace {

constexpr LONG kMoveShare = 16;

}  // namespace

CBaseParser::~CBaseParser() { CBaseParser::Deinit(); }

bool CBaseParser::GetTrackFormat(TrackFormat* format) {
  COwnedLockGuard guard(parser_lock_);
  if (format) *format = format_;
  return true;
}

bool CBaseParser::SetTrackFormat(const TrackFormat* format) {
  COwnedLockGuard guard(parser_lock_);
  if (format) format_ = *format;
  return true;
}

void CBaseParser::SetBitrate(LONG bitsPerSecond) {
  COwnedLockGuard guard(parser_lock_);
  bitrate_ = bitsPerSecond;
}

void CBaseParser::SetParam(LONG value) {
  COwnedLockGuard guard(parser_lock_);
  param_ = value;
}

bool CBaseParser::Init(LONG bufferSize, LONG outputMode) {
  Deinit();
  {
    COwnedLockGuard guard(parser_lock_);
    if (bufferSize <= 0) return false;
    buffer_.reset(new (std::nothrow) BYTE[bufferSize]);
    if (!buffer_) return false;
    buffer_size_ = bufferSize;
    output_mode_ = outputMode;
  }
  // Called after parser_lock_ is released, because Reset takes reset_lock_ first and the order
  // must not be reversed.
  Reset(0);
  return true;
}

bool CBaseParser::Deinit() {
  Reset(0);
  COwnedLockGuard guard(parser_lock_);
  buffer_.reset();
  buffer_size_ = 0;
  return true;
}

void CBaseParser::PutChunk(const MediaPacket* packet) {
  COwnedLockGuard guard(parser_lock_);
  if (!buffer_ || !packet) return;
  // Comes before the size checks, so a packet too large for the buffer also costs the bytes
  // already waiting.
  if (fill_ > 0 && static_cast<LONGLONG>(fill_) + packet->size > buffer_size_) DropBufferedInput(packet->size);
  if (packet->size <= 0 || !packet->data) return;
  // A packet as large as the whole buffer is refused as well: with 1000 bytes of buffer, 999 is
  // the largest chunk, although 400 buffered bytes plus 600 new ones fit.
  if (packet->size >= buffer_size_) {
    orvaDbgLog(TRACE, 0, L"CBaseParser::PutChunk: Warning: packet of %d bytes dropped, the buffer holds %d",
               packet->size, buffer_size_);
    return;
  }
  if (packet->pts != kNoTime) {
    const LONGLONG decode = packet->dts_given ? packet->dts : kNoTime;
    // received_ has not grown yet, so it is the stream position of this chunk's first byte.
    timestamps_.push_back({packet->pts, received_, packet->frame_type == kFrameSync, decode});
  }
  if (fill_ == 0 && ParsesChunksInPlace()) {
    ParseInPlace(*packet);
    return;
  }
  MakeRoom(packet->size);
  const LONG start = fill_;
  std::memcpy(buffer_.get() + head_ + fill_, packet->data, packet->size);
  fill_ += packet->size;
  received_ += packet->size;
  Parse(Data(), start, packet->size);
}

void CBaseParser::PutOwnedChunk(MediaPacket* packet) {
  COwnedLockGuard guard(parser_lock_);
  owned_chunk_ = packet;
  // PutChunk takes parser_lock_ again on the same thread, so the lock has to be re-entrant.
  PutChunk(packet);
  owned_chunk_ = nullptr;
}

void CBaseParser::ParseInPlace(const MediaPacket& packet) {
  in_place_ = packet.data;
  head_ = 0;
  fill_ = packet.size;
  received_ += packet.size;
  Parse(Data(), 0, packet.size);
  // Fetched while in_place_ is still set; afterwards Data() points into the buffer instead of the
  // chunk.
  const BYTE* left = Data();
  in_place_ = nullptr;
  if (fill_ > 0) std::memcpy(buffer_.get(), left, fill_);
  head_ = 0;
}

// Moving only bytes fewer than a sixteenth of those consumed since the last
// move costs little against the consuming, and the front of the buffer, in
// use again, is still in the cache.
void CBaseParser::MakeRoom(LONG size) {
  // With a buffer of 1000, head_ 800 and a chunk of 100, 40 waiting bytes are moved (800 / 16 =
  // 50), while 60 stay. A chunk of 200 would force the 60 to move, as 1060 exceeds the buffer.
  const bool fits = static_cast<LONGLONG>(head_) + fill_ + size <= buffer_size_;
  if (head_ == 0 || (fits && fill_ > head_ / kMoveShare)) return;
  std::memmove(buffer_.get(), buffer_.get() + head_, fill_);
  head_ = 0;
}

// The units already cut stay queued: only the bytes no unit has taken yet, and
// the times of their chunks, are lost.
void CBaseParser::DropBufferedInput(LONG packetSize) {
  orvaDbgLog(TRACE, 0, L"CBaseParser::PutChunk: Error buffer overflow: fill %d + packet %d > buffer_size %d", fill_,
             packetSize, buffer_size_);
  orvaDbgLog(TRACE, 0, L"CBaseParser::PutChunk: Warning: %d unparsed bytes dropped, %d finished units kept", fill_,
             static_cast<int>(units_.size()));
  // Consuming rather than zeroing fill_ advances consumed_ too, so later chunks keep matching
  // their stream positions.
  Consume(fill_);
  timestamps_.clear();
  OnInputDropped();
}

bool CBaseParser::GetAccessUnit(MediaPacket** unit, bool /*final*/) {
  COwnedLockGuard guard(parser_lock_);
  if (!unit || units_.empty()) return false;
  *unit = units_.front();
  // Ownership passes to the caller, who must free the unit with FreeMediaPacket.
  units_.pop_front();
  return true;
}

// Bitrate, parameter and output mode survive a reset.
void CBaseParser::Reset(DWORD flags) {
  COwnedLockGuard resetGuard(reset_lock_);
  COwnedLockGuard guard(parser_lock_);
  fill_ = 0;
  head_ = 0;
  consumed_ = 0;
  received_ = 0;
  base_time_ = 0;
  time_offset_ = 0;
  if (flags & kResetFormat) format_.Reset();
  timestamps_.clear();
  ClearPacketQueue(units_);
}

int CBaseParser::GetQueuedCount() {
  COwnedLockGuard guard(parser_lock_);
  return static_cast<int>(units_.size());
}

LONG CBaseParser::Consume(LONG bytes) {
  if (bytes < 1 || !buffer_) return 0;
  const LONG count = bytes < fill_ ? bytes : fill_;
  fill_ -= count;
  // An emptied buffer starts again at the front without a move, and the next chunk can be parsed
  // in place.
  head_ = fill_ > 0 ? head_ + count : 0;
  consumed_ += count;
  return count;
}

bool CBaseParser::TakeTimestamps(LONG position, Timestamp* taken) {
  const LONGLONG limit = consumed_ + position;
  bool any = false;
  bool sync = false;
  // With consumed_ 1000 and position 50, entries at 900 and 1040 are taken and 1100 stays; the
  // time comes from 1040, the sync flag from either.
  while (!timestamps_.empty() && timestamps_.front().position <= limit) {
    *taken = timestamps_.front();
    sync = sync || taken->sync;
    any = true;
    timestamps_.pop_front();
  }
  taken->sync = sync;
  return any;
}

LONGLONG CBaseParser::LookupTimestamp(LONG position, LONG* frameType) {
  // Filled in beforehand because TakeTimestamps leaves the time untouched when it finds none.
  Timestamp taken{base_time_, 0, false};
  TakeTimestamps(position, &taken);
  if (frameType) *frameType = taken.sync ? kFrameSync : kFrameUnknown;
  return taken.time;
}

bool CBaseParser::HasTimestampUpTo(LONG position) const {
  return !timestamps_.empty() && timestamps_.front().position <= consumed_ + position;
}

bool CBaseParser::ChunkHasDecodeTime(LONG start) const {
  // The newest entry belongs to this chunk only if the positions agree; a chunk without a
  // presentation time added none.
  return !timestamps_.empty() && timestamps_.back().position == consumed_ + start &&
         timestamps_.back().decode != kNoTime;
}

LONGLONG CBaseParser::GetPositionTime() const {
  if (bitrate_ <= 0) return kNoTime;
  // Bytes times 8 bits times 1000 ms: 30,500 bytes at 244,000 bit/s give 1000 ms.
  return consumed_ * 8000 / bitrate_;
}

MediaPacket* CBaseParser::CreateAccessUnit(LONG position, LONG length, LONG headroom) {
  if (length <= 0 || position < 0 || headroom < 0 || static_cast<LONGLONG>(position) + length > fill_ ||
      static_cast<LONGLONG>(length) + headroom > INT32_MAX) {
    return nullptr;
  }
  // kNoTime is the largest 64-bit value, so adding an offset to it would overflow.
  const LONGLONG time = base_time_ == kNoTime ? kNoTime : base_time_ + time_offset_;
  const BYTE* bytes = Data() + position;
  // The unit is the whole chunk the caller gave up: it takes the payload.
  // (The bytes stay where they are, so Parse may go on reading them.)
  if (in_place_ && owned_chunk_ && headroom == 0 && bytes == owned_chunk_->data && length == owned_chunk_->size) {
    MediaPacket* unit = TakeMediaPayload(owned_chunk_, time, time, GetPositionTime());
    // The payload can be given away once; further units of this chunk are copied.
    if (unit) owned_chunk_ = nullptr;
    return unit;
  }
  MediaPacket* unit = NewMediaPacket(length + headroom, time, time, GetPositionTime());
  if (unit) std::memcpy(unit->data + headroom, bytes, length);
  return unit;
}

}  // namespace BS
