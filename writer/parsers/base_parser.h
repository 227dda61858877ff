// The base of every elementary-stream parser of the writers. A queued sink
// feeds a track's parser each incoming packet (PutChunk) and collects the
// access units it has cut (GetAccessUnit). The base keeps the bytes in a fixed
// input buffer, remembers each chunk's time by the stream position of its
// first byte, and queues the units; a derived parser scans the new bytes
// (Parse), cuts units with CreateAccessUnit and consumes what it is done with.
// Consuming only moves the start of the buffered bytes (Data()); before a new
// chunk they move to the front of the buffer when they are few against the
// bytes consumed in front of them or the chunk would not fit behind them, so
// the buffer is no longer moved once per unit. A parser that reads chunks
// in place (ParsesChunksInPlace) is given a chunk that arrives on an empty
// buffer where it lies; only the bytes it leaves are copied into the buffer.
//
// Threads: the sink calls in from streaming threads and its multiplex thread;
// the parser is safe on its own (CBaseSink cuts packets outside its sink lock).
// Locks: parser_lock_ guards the buffer, the timestamps, the units and the
// format; reset_lock_ serialises Reset. Order: reset_lock_ before parser_lock_.
// Parse and the helpers for derived parsers run inside PutChunk (or a derived
// GetAccessUnit) under parser_lock_ and take no lock of their own.
#pragma once

#include <deque>
#include <memory>

#include "common/owned_lock.h"
#include "winbase/types.h"
#include "writer/media_packet.h"
#include "writer/track_format.h"

namespace BS {

// The bit rate audio parsers assume for their units' position times.
inline constexpr LONG kAssumedAudioBitrate = 244000;

class CBaseParser {
 public:
  // Reset flag: also return the track format to its empty state.
  static constexpr DWORD kResetFormat = 1;

  CBaseParser() = default;
  virtual ~CBaseParser();
  CBaseParser(const CBaseParser&) = delete;
  CBaseParser& operator=(const CBaseParser&) = delete;

  // Copy the parser's view of the track out or in; a null argument does
  // nothing. Both answer true.
  virtual bool GetTrackFormat(TrackFormat* format);
  virtual bool SetTrackFormat(const TrackFormat* format);
  virtual void SetBitrate(LONG bitsPerSecond);
  virtual void SetParam(LONG value);
  // Allocates the input buffer of `bufferSize` bytes (after Deinit) and resets
  // the parser; false when the memory cannot be had.
  virtual bool Init(LONG bufferSize, LONG outputMode);
  // Resets the parser and frees its buffer; true.
  virtual bool Deinit();
  // Appends the packet's payload with its time and lets Parse cut units. An
  // input that overflows the buffer loses its unparsed bytes, never the
  // finished units; a packet that alone does not fit is dropped. Both are
  // logged.
  virtual void PutChunk(const MediaPacket* packet);
  // PutChunk for a packet the caller gives up: a unit cut from the whole
  // chunk while it is parsed in place takes the chunk's payload instead of a
  // copy (the packet is left without one). The caller still frees the packet.
  void PutOwnedChunk(MediaPacket* packet);
  // Hands out the oldest finished unit; false when there is none or `unit` is
  // null. `final` asks a parser that holds units back to release them.
  virtual bool GetAccessUnit(MediaPacket** unit, bool final);
  // Empties the parser (bytes, timestamps, units) and keeps its buffer;
  // kResetFormat also resets the track format.
  virtual void Reset(DWORD flags);
  virtual int GetQueuedCount();
  // Removes up to `bytes` from the front of the buffered bytes; answers how many.
  virtual LONG Consume(LONG bytes);

 protected:
  // One chunk's time, by the stream position of the chunk's first byte.
  struct Timestamp {
    LONGLONG time;              // ms
    LONGLONG position;          // bytes since the last reset
    bool sync;                  // the chunk began a sync point
    LONGLONG decode = kNoTime;  // ms, the decode time the chunk brought, if any
  };

  // Scans the `length` bytes just appended at `start` of `buffer` (Data()).
  virtual void Parse(const BYTE* buffer, LONG start, LONG length) = 0;
  // Called after an overflow dropped every buffered byte, so a derived parser
  // can forget what it had read of them. Finished units stay queued.
  virtual void OnInputDropped() {}
  // Whether Parse keeps no pointer into the bytes past its return (buffer
  // positions only): a chunk on an empty buffer is then parsed in place,
  // which saves copying every byte once.
  virtual bool ParsesChunksInPlace() const { return false; }

  // Takes every timestamp whose chunk began at or before buffer position
  // `position`; `taken` gets the last one's time and position, and `sync` when
  // any of them was a sync point. False (and nothing taken) when there is none.
  bool TakeTimestamps(LONG position, Timestamp* taken);
  // The time of the last chunk that began at or before buffer position
  // `position` (base_time_ when none did), with kFrameSync in `frameType` when
  // such a chunk was a sync point, else kFrameUnknown. Each timestamp is used once.
  LONGLONG LookupTimestamp(LONG position, LONG* frameType = nullptr);
  // Whether a timestamp not yet used belongs at or before buffer position `position`.
  bool HasTimestampUpTo(LONG position) const;
  // Whether the chunk appended at buffer position `start` brought a decode
  // time; asked before its timestamp is taken.
  bool ChunkHasDecodeTime(LONG start) const;
  // The time of the first buffered byte by the track bitrate; kNoTime without one.
  LONGLONG GetPositionTime() const;
  // A new unit of `length` buffered bytes from `position`, placed `headroom`
  // bytes into the payload (the caller fills the headroom); its times are
  // base_time_ + time_offset_. Null for an empty or out-of-range span or when
  // the memory cannot be had. The caller sets its frame type and queues it.
  MediaPacket* CreateAccessUnit(LONG position, LONG length, LONG headroom);
  // The buffered bytes; every buffer position counts from here.
  const BYTE* Data() const { return (in_place_ ? in_place_ : buffer_.get()) + head_; }

  LONG buffer_size_ = 0;
  LONG fill_ = 0;             // bytes buffered, from Data()
  LONGLONG consumed_ = 0;     // stream position of the first buffered byte
  LONGLONG received_ = 0;     // bytes appended since the last reset
  LONGLONG base_time_ = 0;    // time of the next unit (ms); derived parsers set it
  LONGLONG time_offset_ = 0;  // added to base_time_ by CreateAccessUnit
  LONG output_mode_ = 0;      // given to Init, for the derived parser
  LONG bitrate_ = 0;          // bit/s, 0 when not known
  LONG param_ = 0;
  TrackFormat format_;                // the parser's view of the track; derived parsers complete it
  std::deque<Timestamp> timestamps_;  // oldest first
  std::deque<MediaPacket*> units_;    // finished access units, oldest first, owned
  COwnedLock parser_lock_;
  COwnedLock reset_lock_;

 private:
  void DropBufferedInput(LONG packetSize);
  // Moves the buffered bytes to the front before `size` more are appended (see above).
  void MakeRoom(LONG size);
  // Parses the chunk where it lies, then buffers what Parse left of it.
  void ParseInPlace(const MediaPacket& packet);

  std::unique_ptr<BYTE[]> buffer_;
  const BYTE* in_place_ = nullptr;      // the chunk Data() views while it is parsed in place
  MediaPacket* owned_chunk_ = nullptr;  // the chunk of PutOwnedChunk, while it is parsed
  LONG head_ = 0;                       // where the buffered bytes begin in buffer_
};

}  // namespace BS
