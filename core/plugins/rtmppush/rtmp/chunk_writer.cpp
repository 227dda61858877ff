// The sending half of AMF3: a message cut into chunks.
#include <algorithm>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"

namespace {

// One below kExtendedTimestampMark, so a delta written into the 24-bit field can never be read as
// the mark, and a short header never needs an extended timestamp.
constexpr LONGLONG kMaxDelta = 0xFFFFFE;
constexpr std::size_t kMaxMessageLength = 0xFFFFFF;
constexpr std::size_t kVideoTagHeaderSize = 5;
constexpr int kAvcCodecId = 7;
constexpr int kKeyFrame = 1;
constexpr int kInterFrame = 2;
constexpr LONGLONG kMaxCompositionTime = 0x7FFFFF;  // signed 24 bits
constexpr LONGLONG kLoggedCompositionTime = 1000;

// Writes the low `count` bytes of the value, highest first: 0x012345 with a count of 3 gives 01 23
// 45. Higher bytes are dropped silently, so callers bound the value beforehand.
void PutBigEndian(std::vector<BYTE>& out, DWORD value, int count) {
  for (int shift = (count - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(value >> shift));
}

// Only the message stream id uses this order; the other multi-byte header fields are big-endian.
void PutLittleEndian32(std::vector<BYTE>& out, DWORD value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
}

bool IsMedia(int type) { return type == kRtmpAudio || type == kRtmpVideo; }

// The AVC tag header: frame and codec, packet type (0 configuration, 1
// pictures) and the composition time pts - dts.
void PutVideoTagHeader(std::vector<BYTE>& out, const BS::MediaPacket& packet, int type, DWORD streamId) {
  // A marker counts as a key frame whatever the frame type says. A configuration packet therefore
  // starts 17 00, a key picture 17 01 and any other picture 27 01.
  const bool key = packet.frame_type == BS::kFrameSync || packet.marker != 0;
  out.push_back(static_cast<BYTE>(((key ? kKeyFrame : kInterFrame) << 4) | kAvcCodecId));
  out.push_back(packet.marker != 0 ? 0 : 1);
  LONGLONG composition = 0;
  if (packet.pts != BS::kNoTime && packet.dts != BS::kNoTime) {
    composition = packet.pts - packet.dts;
    if (composition >= kLoggedCompositionTime || composition <= -kLoggedCompositionTime) {
      orvaDbgLog(TRACE, 3, L"AMF3::Prepare: Composition time - sid %x  type %d  size %d  pts %lld  dts %lld  diff %lld",
                 streamId, type, packet.size, packet.pts, packet.dts, composition);
    }
  }
  // A negative difference goes out as 0, and one of 80 ms as 00 00 50. The log above shows the
  // value before this clamp.
  PutBigEndian(out, static_cast<DWORD>(std::clamp<LONGLONG>(composition, 0, kMaxCompositionTime)), 3);
  if (key) {
    orvaDbgLog(CUSTOM2, 9, L"AMF3::Prepare: Keyframe time - dts %lld  sts %d  size %d", packet.dts,
               static_cast<int>(packet.dts), packet.size);
  }
}

}  // namespace

// The base time itself is not touched here. UpdateBaseTime reads both values at the first audio or
// video message sent in absolute mode and ignores later changes, so call this before that message.
void AMF3::SetAbsoluteMode(bool on, LONGLONG referenceSeconds) {
  absoluteMode_ = on;
  referenceSeconds_ = referenceSeconds;
}

// Settles the message's time and whether a delta from the chunk stream's last time can be written.
// With a last time of 1000, a dts of 1040 gives delta 40 and allows the short header; a dts of 990
// gives -10 and forces the full one. A packet without a time takes the last time, so its delta is
// 0.
AMF3::OutgoingHeader AMF3::ChooseHeader(const BS::MediaPacket& packet, OutgoingStream& stream, bool fullHeader) const {
  OutgoingHeader header;
  header.full = fullHeader;
  header.dts = packet.dts;
  if (header.dts == BS::kNoTime) {
    orvaDbgLog(TRACE, 7, L"AMF3::Prepare Reset Duration to zero");
    header.dts = stream.lastDts;
  }
  if (header.dts == BS::kNoTime) {
    // Neither this message nor its chunk stream has a time yet.
    header.dts = 0;
    header.full = true;
  } else if (stream.lastDts == BS::kNoTime) {
    orvaDbgLog(TRACE, 7, L"AMF3::Prepare: SetFullHeader duration NONE");
    header.full = true;
  } else {
    header.delta = header.dts - stream.lastDts;
    // A negative delta cannot be written; one too large for 24 bits needs the full time.
    if (header.delta < 0 || header.delta > kMaxDelta) {
      orvaDbgLog(TRACE, 7, L"AMF3::Prepare: SetFullHeader duration %lld (%lld-%lld", header.delta, header.dts,
                 stream.lastDts);
      header.full = true;
    }
  }
  if (stream.lastDts == BS::kNoTime) stream.lastDts = header.dts;
  return header;
}

// Acts once, at the first audio or video message in absolute mode; the flag keeps the base fixed
// afterwards, so that later times stay on one scale.
void AMF3::UpdateBaseTime(int type, LONGLONG nowSeconds) {
  if (!absoluteMode_ || !IsMedia(type) || firstMediaSent_) return;
  firstMediaSent_ = true;
  if (firstSampleTime_ == BS::kNoTime) {
    if (referenceSeconds_ < nowSeconds) {
      // Without a first-sample time the wall clock decides: a reference of 100 s and a current
      // time of 103 s give 3000 ms. A larger base that is already set is kept.
      baseTime_ = std::max(baseTime_, (nowSeconds - referenceSeconds_) * 1000);
      orvaDbgLog(CUSTOM2, 3, L"AMF3::Prepare: New BaseTime2 %lld", baseTime_);
    }
    return;
  }
  // The reference is in seconds and the sample time in milliseconds: a sample at 105000 with a
  // reference of 100 gives 5000. A sample before the reference gives 0.
  baseTime_ = std::max<LONGLONG>(0, firstSampleTime_ - referenceSeconds_ * 1000);
  orvaDbgLog(CUSTOM2, 3, L"AMF3::Prepare: New BaseTime %lld", baseTime_);
}

DWORD AMF3::TimestampField(LONGLONG dts, bool* extended, DWORD* extendedValue) const {
  const LONGLONG time = dts + baseTime_;
  *extended = time >= kExtendedTimestampMark;
  if (*extended) {
    *extendedValue = static_cast<DWORD>(time);
    return kExtendedTimestampMark;
  }
  return static_cast<DWORD>(time);
}

std::vector<BYTE> AMF3::Prepare(const BS::MediaPacket& packet, int chunkStreamId, int type, DWORD streamId,
                                bool fullHeader, LONGLONG nowSeconds) {
  const bool isVideo = type == kRtmpVideo;
  const std::size_t payloadSize = static_cast<std::size_t>(std::max<LONG>(packet.size, 0));
  const std::size_t messageLength = payloadSize + (isVideo ? kVideoTagHeaderSize : 0);
  // Refused before any stream state changes, so the next message still counts its delta from the
  // last one really built.
  if (messageLength > kMaxMessageLength) {
    orvaDbgLog(ERROR, 0, L"AMF3::Prepare: Error: a message of %d bytes does not fit into an RTMP message",
               static_cast<int>(messageLength));
    return {};
  }
  // Keeps the id within the 64 entries of the table and the six bits of the basic header: 67
  // becomes 3.
  const int chunkStream = chunkStreamId & 0x3F;
  OutgoingStream& stream = outgoing_[chunkStream];
  OutgoingHeader header = ChooseHeader(packet, stream, fullHeader);
  // The short header has no stream id field, so a changed id needs the full one. This must be
  // compared before lastStreamId is overwritten below.
  const bool full = header.full || streamId != stream.lastStreamId;
  if (packet.dts == BS::kNoTime) {
    orvaDbgLog(TRACE, 7, L"AMF3::Prepare: streamid %x  type %d  size %d  duration NONE", streamId, type, packet.size);
  } else {
    orvaDbgLog(TRACE, 7, L"AMF3::Prepare: streamid %x  type %d  size %d  duration %lld", streamId, type, packet.size,
               header.delta);
  }
  stream.lastStreamId = streamId;
  stream.lastType = type;
  stream.lastLength = static_cast<DWORD>(messageLength);
  // Must run before the check below and before TimestampField, since both add the base time.
  UpdateBaseTime(type, nowSeconds);
  if (full && header.dts + baseTime_ < 0) {
    // RTMP carries no time before 0 (absolute mode does not shift an encoder's
    // priming); the low bits of a negative time would even be the extended
    // timestamp mark without its field. The message goes out at 0, and the
    // deltas after it count from there.
    orvaDbgLog(TRACE, 1,
               L"AMF3::Prepare: Overflow timestamp - sid %x  type %d  size %d  dts %lld time %lld / 0x%x / %d",
               streamId, type, packet.size, header.dts, header.dts + baseTime_, 0, 0);
    // Makes the time with the base exactly 0. With a base of 20, a dts of -50 becomes -20; a
    // following dts of 10 then has delta 30, which matches its own time of 30.
    header.dts = -baseTime_;
  }

  std::vector<BYTE> out;
  // Room for the headers of all chunks, to avoid regrowing. It is only an estimate; the vector
  // still grows if small chunks need more.
  out.reserve(messageLength + std::max<std::size_t>(messageLength / 10, 64) + 5);
  bool extended = false;
  DWORD extendedValue = 0;
  // The top two bits give the header form, 0 for full and 1 for short, and the low six the chunk
  // stream: stream 4 starts with 04 or 44.
  out.push_back(static_cast<BYTE>(((full ? 0 : 1) << 6) | chunkStream));
  if (full) {
    PutBigEndian(out, TimestampField(header.dts, &extended, &extendedValue), 3);
  } else {
    PutBigEndian(out, static_cast<DWORD>(header.delta), 3);
  }
  // Counts the payload and the video tag header, but no chunk headers.
  PutBigEndian(out, static_cast<DWORD>(messageLength), 3);
  out.push_back(static_cast<BYTE>(type));
  if (full) PutLittleEndian32(out, streamId);
  // The extended timestamp follows the complete header, so it must come after the stream id.
  if (extended) PutBigEndian(out, extendedValue, 4);
  if (isVideo) PutVideoTagHeader(out, packet, type, streamId);
  stream.lastDelta = header.delta;
  // Stores the time after a possible shift to 0, so the next delta starts from the time the
  // receiver has.
  stream.lastDts = header.dts;

  // The first chunk's body holds the tag header too; every further chunk
  // repeats the chunk stream id (and the extended timestamp).
  const std::size_t chunkSize = std::max<DWORD>(outgoingChunkSize_, 1);
  const std::size_t tagHeader = isVideo ? kVideoTagHeaderSize : 0;
  // The tag header uses up part of the first chunk. With 128-byte chunks, a video payload of 300
  // bytes is sent as 123, 128 and 49.
  std::size_t sent = std::min(chunkSize > tagHeader ? chunkSize - tagHeader : 0, payloadSize);
  out.insert(out.end(), packet.data, packet.data + sent);
  while (sent < payloadSize) {
    // Header form 3, a continuation without fields of its own: C4 for stream 4.
    out.push_back(static_cast<BYTE>(0xC0 | chunkStream));
    if (extended) PutBigEndian(out, extendedValue, 4);
    // At least one byte, because the chunk size was raised to 1 or more; a size of 0 would keep
    // this loop from ending.
    const std::size_t piece = std::min(chunkSize, payloadSize - sent);
    out.insert(out.end(), packet.data + sent, packet.data + sent + piece);
    sent += piece;
  }
  return out;
}
