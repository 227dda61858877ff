// AMF3: the client's chunk stream. It reassembles the server's chunks into
// messages (and, during the handshake, cuts out S0, S1 and S2), and cuts the
// client's messages into chunks with the per-chunk-stream header compression
// and the timestamp base of absolute mode.
//
// Pure code: bytes in, messages and chunks out. No threads and no clock (the
// caller passes the current time where the base time needs it) and no lock:
// the client calls every operation under its socket lock.
//
// Malformed input (an unknown handshake version, the two- and three-byte
// basic header forms, a chunk that continues a message never begun, a new
// message header in the middle of a message) stops the parser with an error
// until Reset. Memory grows only with the bytes the server really sends: a
// message's payload is collected chunk by chunk, never allocated from the
// length its header announces, and unparsed bytes are never dropped. A
// publishing client receives only small control and command messages, so
// what it holds is capped: a message announced longer than
// kMaxIncomingMessageLength, or more than kMaxIncomingBytes of unparsed bytes
// and unfinished messages together, is an error too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winbase/types.h"
#include "writer/media_packet.h"

// The header record of the last message on one incoming chunk stream.
struct RtmpChunkHeader {
  int headerLength = 0;  // of the chunk that began the message
  int chunkStreamId = 0;
  LONGLONG timestamp = 0;  // ms
  DWORD length = 0;
  int type = 0;
  DWORD streamId = 0;
  LONGLONG lastDelta = 0;
};

// One received message, or one handshake part.
struct RtmpMessage {
  RtmpChunkHeader header;
  std::vector<BYTE> payload;
  int handshakePart = -1;  // 0 S0, 1 S1, 2 S2; -1 for a message
};

enum class ChunkResult { kMessage, kNeedMore, kError };

// Client phases: the handshake (raw bytes), then chunked messages.
// A timestamp field of this value says a 32-bit extended timestamp follows.
inline constexpr DWORD kExtendedTimestampMark = 0xFFFFFF;

inline constexpr int kPhaseHandshake = 1;
inline constexpr int kPhaseMessages = 2;

class AMF3 {
 public:
  static constexpr DWORD kDefaultChunkSize = 128;
  static constexpr int kChunkStreamCount = 64;
  static constexpr DWORD kMaxIncomingMessageLength = 1 << 20;
  static constexpr std::size_t kMaxIncomingBytes = 4 << 20;

  AMF3() { Reset(); }

  // Empties the buffer and forgets every stream, the handshake stage, the
  // chunk sizes (128) and the base time; absolute mode and the first-sample
  // time stay.
  void Reset();

  // Receiving.
  void PutData(const BYTE* data, std::size_t length);
  // The next complete handshake part (phase 1) or message (later phases);
  // kNeedMore when bytes are missing; kError (logged, kept until Reset) for
  // malformed input. `nowSeconds` (since 1970) sets the base time at S2 in
  // absolute mode.
  ChunkResult GetMessage(int phase, RtmpMessage* message, LONGLONG nowSeconds);
  const std::string& LastError() const { return error_; }
  // False, with the size unchanged, for 0 or a value with the top bit set.
  bool SetIncomingChunkSize(DWORD size);
  DWORD IncomingChunkSize() const { return incomingChunkSize_; }
  // 0 waiting for S0, 1 for S1, 2 for S2, 3 done.
  int HandshakeStage() const { return handshakeStage_; }
  // The server's S0 announced encrypted RTMP (version 6).
  bool IsRtmpe() const { return rtmpe_; }

  // Sending. The whole message as chunks: the first with a full (12-byte)
  // header, or an 8-byte one when the message stream is the chunk stream's
  // last and neither `fullHeader` nor the time asks for a full one; video
  // messages get the 5-byte AVC tag header in front of their payload. Empty
  // (logged) for a message longer than the 24-bit length field holds.
  std::vector<BYTE> Prepare(const BS::MediaPacket& packet, int chunkStreamId, int type, DWORD streamId, bool fullHeader,
                            LONGLONG nowSeconds);
  void SetOutgoingChunkSize(DWORD size) { outgoingChunkSize_ = size; }
  DWORD OutgoingChunkSize() const { return outgoingChunkSize_; }
  // Absolute mode: outgoing times count from `referenceSeconds` (since 1970).
  void SetAbsoluteMode(bool on, LONGLONG referenceSeconds);
  // The stream time (ms) of the first sample, for the base time of absolute mode.
  void SetAbsoluteTimeBase(LONGLONG firstSampleMs) { firstSampleTime_ = firstSampleMs; }
  LONGLONG BaseTime() const { return baseTime_; }

 private:
  struct IncomingStream {
    RtmpChunkHeader header;
    bool hasHeader = false;
    bool extendedTimestamp = false;
    bool inProgress = false;
    DWORD remaining = 0;
    std::vector<BYTE> message;
  };
  struct OutgoingStream {
    LONGLONG lastDts = BS::kNoTime;
    DWORD lastLength = 0;
    int lastType = 0;
    DWORD lastStreamId = 0;
    LONGLONG lastDelta = 0;
  };
  // What Prepare decided for a message's first chunk.
  struct OutgoingHeader {
    bool full = true;
    LONGLONG dts = 0;
    LONGLONG delta = 0;
  };

  ChunkResult GetHandshakePart(RtmpMessage* message, LONGLONG nowSeconds);
  ChunkResult GetChunkedMessage(RtmpMessage* message);
  ChunkResult Fail(const std::string& error);
  // Fails when the unparsed bytes and the unfinished messages pass kMaxIncomingBytes.
  bool HoldsTooMuch();
  std::size_t Available() const { return buffer_.size() - readPosition_; }
  const BYTE* Unread() const { return buffer_.data() + readPosition_; }
  void Consume(std::size_t count);

  OutgoingHeader ChooseHeader(const BS::MediaPacket& packet, OutgoingStream& stream, bool fullHeader) const;
  void UpdateBaseTime(int type, LONGLONG nowSeconds);
  // The timestamp field of a full header for a time (with the base time) of
  // 0 or more; `extended` gets the 32-bit value when one follows.
  DWORD TimestampField(LONGLONG dts, bool* extended, DWORD* extendedValue) const;

  std::vector<BYTE> buffer_;
  std::size_t readPosition_ = 0;
  std::string error_;
  DWORD incomingChunkSize_ = kDefaultChunkSize;
  DWORD outgoingChunkSize_ = kDefaultChunkSize;
  std::array<IncomingStream, kChunkStreamCount> incoming_;
  std::size_t unfinishedBytes_ = 0;  // the payload bytes of every message in progress
  std::array<OutgoingStream, kChunkStreamCount> outgoing_;
  bool firstMediaSent_ = false;
  bool absoluteMode_ = false;
  LONGLONG referenceSeconds_ = 0;
  LONGLONG baseTime_ = 0;
  LONGLONG firstSampleTime_ = BS::kNoTime;
  int handshakeStage_ = 0;
  bool rtmpe_ = false;
};
