// The receiving half of AMF3: handshake parts and chunk reassembly.
#include <algorithm>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/handshake.h"
#include "winbase/format.h"

namespace {

// Indexed by chunk format and including the one-byte basic header.
constexpr std::size_t kHeaderLengths[4] = {12, 8, 4, 1};
constexpr std::size_t kExtendedTimestampSize = 4;
constexpr DWORD kMaxChunkSize = 0x7FFFFFFF;
// Consumed bytes are dropped from the front once this many have gathered.
constexpr std::size_t kCompactionThreshold = 65536;

DWORD ReadBigEndian(const BYTE* bytes, int count) {
  DWORD value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The message stream id is the one little-endian field in an RTMP chunk header.
DWORD ReadLittleEndian32(const BYTE* bytes) {
  return DWORD{bytes[0]} | (DWORD{bytes[1]} << 8) | (DWORD{bytes[2]} << 16) | (DWORD{bytes[3]} << 24);
}

}  // namespace

// Puts both directions back to their state before the handshake. Clearing error_ is essential,
// because GetMessage refuses to parse while it holds a text. absoluteMode_ and referenceSeconds_
// are left as they are.
void AMF3::Reset() {
  buffer_.clear();
  readPosition_ = 0;
  error_.clear();
  incomingChunkSize_ = kDefaultChunkSize;
  outgoingChunkSize_ = kDefaultChunkSize;
  incoming_.fill(IncomingStream{});
  unfinishedBytes_ = 0;
  outgoing_.fill(OutgoingStream{});
  firstMediaSent_ = false;
  baseTime_ = 0;
  handshakeStage_ = 0;
  rtmpe_ = false;
}

void AMF3::PutData(const BYTE* data, std::size_t length) { buffer_.insert(buffer_.end(), data, data + length); }

// Erasing at the front moves all the bytes behind it, so it is put off until enough have been
// read; a fully read buffer is simply cleared.
void AMF3::Consume(std::size_t count) {
  readPosition_ += count;
  if (readPosition_ == buffer_.size()) {
    buffer_.clear();
    readPosition_ = 0;
  } else if (readPosition_ >= kCompactionThreshold) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readPosition_));
    readPosition_ = 0;
  }
}

bool AMF3::SetIncomingChunkSize(DWORD size) {
  // With a size of 0 chunks would carry no payload and a message with a body would never finish. A
  // new size applies from the next chunk parsed, even in the middle of a message.
  if (size == 0 || size > kMaxChunkSize) return false;
  incomingChunkSize_ = size;
  return true;
}

// The error is sticky: every later GetMessage returns kError until error_ is cleared, as Reset
// does.
ChunkResult AMF3::Fail(const std::string& error) {
  error_ = error;
  orvaDbgLogA(ERROR, 0, "%s", error.c_str());
  return ChunkResult::kError;
}

bool AMF3::HoldsTooMuch() {
  // Payload copied into unfinished messages has left the buffer, so it is counted separately;
  // otherwise many half-sent messages would escape the limit.
  const std::size_t held = Available() + unfinishedBytes_;
  if (held <= kMaxIncomingBytes) return false;
  Fail(
      winbase::FormatA("AMF3::GetMessage: Error: %zu bytes of unparsed data and unfinished messages from the server, "
                       "more than the %zu a client holds",
                       held, kMaxIncomingBytes));
  return true;
}

ChunkResult AMF3::GetMessage(int phase, RtmpMessage* message, LONGLONG nowSeconds) {
  if (!error_.empty() || HoldsTooMuch()) return ChunkResult::kError;
  // The caller's phase decides how the bytes are read. Bytes that arrive behind the last handshake
  // part stay buffered for the first chunked call.
  if (phase == kPhaseHandshake) return GetHandshakePart(message, nowSeconds);
  return GetChunkedMessage(message);
}

// Delivers one part per call: the version byte at stage 0, then two blocks of kHandshakePartSize
// bytes. From stage 3 on it only asks for more.
ChunkResult AMF3::GetHandshakePart(RtmpMessage* message, LONGLONG nowSeconds) {
  if (handshakeStage_ == 0) {
    if (Available() < 1) return ChunkResult::kNeedMore;
    const int version = Unread()[0];
    if (version == kRtmpVersion) {
      orvaDbgLog(TRACE, 3, L"AMF3::Protocol version %d. We do not support AMF version other than 3", version);
    } else if (version == kRtmpeVersion) {
      orvaDbgLog(TRACE, 3, L"AMF3::Protocol version %d (RTMPE)", version);
    } else {
      return Fail(
          winbase::FormatA("AMF3::Protocol version %d. We do not support AMF version other than 3 or 6", version));
    }
    rtmpe_ = version == kRtmpeVersion;
    message->payload.assign(Unread(), Unread() + 1);
  } else if (handshakeStage_ <= 2) {
    if (Available() < kHandshakePartSize) return ChunkResult::kNeedMore;
    const DWORD zeros = ReadBigEndian(Unread() + 4, 4);
    // A non-zero field is logged and accepted.
    if (handshakeStage_ == 1 && zeros != 0) orvaDbgLog(TRACE, 3, L"AMF3::S0 zeros field contains %d", zeros);
    if (handshakeStage_ == 2) {
      // Fixed when the last part arrives. In absolute mode a reference of 1000 s and a current
      // time of 1005 s give 5000 ms; a reference that is not in the past gives 0.
      baseTime_ = absoluteMode_ && referenceSeconds_ < nowSeconds ? (nowSeconds - referenceSeconds_) * 1000 : 0;
    }
    message->payload.assign(Unread(), Unread() + kHandshakePartSize);
  } else {
    return ChunkResult::kNeedMore;
  }
  message->header = RtmpChunkHeader{};
  message->header.length = static_cast<DWORD>(message->payload.size());
  // The stage moves on only with a complete part, so a call that returned kNeedMore can simply be
  // repeated. The message gets the number before the increment: 0, 1 or 2.
  message->handshakePart = handshakeStage_++;
  Consume(message->payload.size());
  return ChunkResult::kMessage;
}

// Takes one whole chunk per pass until a message is complete or the bytes run out. Stream state
// changes only after the last length check, so after kNeedMore the same chunk is parsed again from
// its first byte. Messages on different chunk streams may interleave, as each id has its own
// state.
ChunkResult AMF3::GetChunkedMessage(RtmpMessage* message) {
  for (;;) {
    if (Available() < 1) return ChunkResult::kNeedMore;
    const BYTE* data = Unread();
    // The top two bits are the format and the low six the id: 0x43 is format 1 on chunk stream 3.
    const int format = data[0] >> 6;
    const int chunkStreamId = data[0] & 0x3F;
    if (chunkStreamId < 2) {
      return Fail(winbase::FormatA(
          "AMF3::GetMessage: Error: basic header form %d (chunk stream ids above 63) is not supported", chunkStreamId));
    }
    IncomingStream& stream = incoming_[chunkStreamId];
    // Only format 3 may continue a message. Another header could change the length while
    // stream.remaining still counts down from the old one.
    if (format < 3 && stream.inProgress) {
      return Fail(winbase::FormatA(
          "AMF3::GetMessage: Error: chunk stream %d: a new message header (format %d) in the middle of a message",
          chunkStreamId, format));
    }
    // Formats 1 to 3 leave out fields that are taken from the stream's previous header, so there
    // has to be one.
    if (format > 0 && !stream.hasHeader) {
      return Fail(winbase::FormatA("AMF3::GetMessage: Error: chunk stream %d: format %d chunk without a message header",
                                   chunkStreamId, format));
    }
    const std::size_t headerLength = kHeaderLengths[format];
    if (Available() < headerLength) return ChunkResult::kNeedMore;

    RtmpChunkHeader header = stream.header;
    // A format 3 chunk has no time field to show the mark, so whether 4 extended bytes follow is
    // carried over from the stream's last header.
    bool extended = stream.extendedTimestamp;
    DWORD timeField = 0;
    if (format <= 2) {
      timeField = ReadBigEndian(data + 1, 3);
      extended = timeField == kExtendedTimestampMark;
    }
    if (format <= 1) {
      header.length = ReadBigEndian(data + 4, 3);
      header.type = data[7];
    }
    if (format == 0) header.streamId = ReadLittleEndian32(data + 8);
    const std::size_t extendedSize = extended ? kExtendedTimestampSize : 0;
    // Only now is it known whether the header is 4 bytes longer, so the length is tested again
    // before those bytes are read.
    if (Available() < headerLength + extendedSize) return ChunkResult::kNeedMore;
    // For a format 3 chunk this value is not used; the bytes only have to be stepped over.
    if (extended) timeField = ReadBigEndian(data + headerLength, 4);

    // Tested before waiting for any payload, so the header alone is enough to refuse the message.
    if (!stream.inProgress && header.length > kMaxIncomingMessageLength) {
      return Fail(winbase::FormatA(
          "AMF3::GetMessage: Error: chunk stream %d: a message of %u bytes, more than the %u a client accepts",
          chunkStreamId, header.length, kMaxIncomingMessageLength));
    }
    const DWORD remaining = stream.inProgress ? stream.remaining : header.length;
    // With a chunk size of 128, a 300-byte message arrives as 128, 128 and 44 bytes.
    const std::size_t payloadLength = std::min(incomingChunkSize_, remaining);
    const std::size_t chunkLength = headerLength + extendedSize + payloadLength;
    if (Available() < chunkLength) return ChunkResult::kNeedMore;

    // Done for the first chunk only; a continuation chunk must not add the delta again.
    if (!stream.inProgress) {
      header.headerLength = static_cast<int>(headerLength);
      header.chunkStreamId = chunkStreamId;
      if (format == 0) {
        header.timestamp = timeField;
        header.lastDelta = 0;
      } else {
        // Formats 1 and 2 carry the delta; a format 3 message repeats the last one.
        if (format <= 2) header.lastDelta = timeField;
        // After a timestamp of 1000, a format 1 message with delta 40 gets 1040 and a format 3
        // message after it 1080. The unsigned sum wraps at 2^32.
        header.timestamp += header.lastDelta;
      }
      stream.message.clear();
    }
    stream.header = header;
    stream.hasHeader = true;
    stream.extendedTimestamp = extended;
    const BYTE* payload = data + headerLength + extendedSize;
    stream.message.insert(stream.message.end(), payload, payload + payloadLength);
    stream.remaining = remaining - static_cast<DWORD>(payloadLength);
    // A message of length 0 is complete at once and is delivered with an empty payload.
    stream.inProgress = stream.remaining > 0;
    unfinishedBytes_ += payloadLength;
    // The buffer may be cleared or shifted here, so `data` and `payload` must not be used
    // afterwards.
    Consume(chunkLength);
    if (stream.inProgress) {
      if (HoldsTooMuch()) return ChunkResult::kError;
    } else {
      // Takes back what all chunks of this message added. It has to come before the move, which
      // empties the vector whose size it reads.
      unfinishedBytes_ -= stream.message.size();
      message->header = header;
      message->payload = std::move(stream.message);
      // Handshake parts are numbered from 0, so -1 marks a chunked message.
      message->handshakePart = -1;
      // The standard leaves a moved-from vector's content unspecified; clearing makes it surely
      // empty for the next message.
      stream.message.clear();
      return ChunkResult::kMessage;
    }
  }
}
