// The chunk stream: cutting messages into chunks (headers, deltas, extended
// timestamps, the AVC tag header, the base time of absolute mode) and
// reassembling the server's chunks and handshake parts, bad input included.
#include <gtest/gtest.h>

#include <numeric>

#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/handshake.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "rtmp_test_support.h"

namespace {

using rtmptest::Bytes;
using rtmptest::H;
using rtmptest::ToHex;

// Counted in seconds, while base times come out in milliseconds: a start time of kNow - 10 gives a
// base time of 10000.
constexpr LONGLONG kNow = 1700000000;

// The values wrap after 255, so byte 256 is 0 again. Neighbouring 128-byte chunks therefore
// differ, and a chunk that is lost, repeated or cut at the wrong place shows up in a comparison.
std::vector<BYTE> Counting(std::size_t count) {
  std::vector<BYTE> bytes(count);
  std::iota(bytes.begin(), bytes.end(), BYTE{0});
  return bytes;
}

// By default the packet is a key frame with marker 0, which matters for video only: a marker of 1
// makes Prepare write the configuration tag whatever the frame type is.
MediaPacketPtr Packet(const std::vector<BYTE>& payload, LONGLONG dts, LONGLONG pts, LONG frameType = BS::kFrameSync,
                      BYTE marker = 0) {
  MediaPacketPtr packet = PacketFromBytes(payload, dts, pts);
  packet->frame_type = frameType;
  packet->marker = marker;
  return packet;
}

// There is no bounds check, so from + count must stay within the vector. That is why tests assert
// the exact size with ASSERT_EQ before they cut several pieces out of it.
std::vector<BYTE> Slice(const std::vector<BYTE>& bytes, std::size_t from, std::size_t count) {
  return {bytes.begin() + from, bytes.begin() + from + count};
}

// The five tag bytes count as message body: 5 + 300 = 305, or 0x131 in the length field. The first
// 128-byte chunk holds the tag and 123 payload bytes, the second 128 and the third the remaining
// 49. Each later chunk starts with the single byte 0xC4, format 3 on chunk stream 4. The
// composition time is 80 - 40 = 40, or 0x28.
TEST(ChunkStreamPrepare, CutsA300ByteVideoMessageInto128ByteChunks) {
  AMF3 chunks;
  const std::vector<BYTE> payload = Counting(300);
  const std::vector<BYTE> out = chunks.Prepare(*Packet(payload, 40, 80), kChunkStreamMedia, kRtmpVideo, 1, false, kNow);
  ASSERT_EQ(out.size(), 12u + 5 + 123 + 1 + 128 + 1 + 49);
  EXPECT_EQ(ToHex(Slice(out, 0, 17)), "04 00 00 28 00 01 31 09 01 00 00 00 17 01 00 00 28");
  EXPECT_EQ(Slice(out, 17, 123), Slice(payload, 0, 123));
  EXPECT_EQ(out[140], 0xC4);
  EXPECT_EQ(Slice(out, 141, 128), Slice(payload, 123, 128));
  EXPECT_EQ(out[269], 0xC4);
  EXPECT_EQ(Slice(out, 270, 49), Slice(payload, 251, 49));
}

// All calls go through one sender, so each expected header depends on the call before it and the
// order must stay. The short format 1 header, which omits the message stream id, is right only for
// the same stream, a time that has not gone back and a delta that fits below 0xFFFFFF.
TEST(ChunkStreamPrepare, HeaderFormatFollowsStreamAndTime) {
  AMF3 chunks;
  const std::vector<BYTE> payload = {0xAF, 0x01, 0x21};
  auto header = [&](LONGLONG dts, DWORD streamId, bool full) {
    const std::vector<BYTE> out =
        chunks.Prepare(*Packet(payload, dts, dts), kChunkStreamMedia, kRtmpAudio, streamId, full, kNow);
    // What precedes the payload is the whole header only because the 3 bytes fit into one chunk
    // and audio gets no tag bytes.
    return ToHex(Slice(out, 0, out.size() - payload.size()));
  };
  EXPECT_EQ(header(100, 1, false), "04 00 00 64 00 00 03 08 01 00 00 00");  // first on the stream: its own time
  EXPECT_EQ(header(123, 1, false), "44 00 00 17 00 00 03 08");              // then the delta
  EXPECT_EQ(header(110, 1, false), "04 00 00 6e 00 00 03 08 01 00 00 00");  // time went back
  EXPECT_EQ(header(120, 2, false), "04 00 00 78 00 00 03 08 02 00 00 00");  // another message stream
  EXPECT_EQ(header(130, 2, true), "04 00 00 82 00 00 03 08 02 00 00 00");   // asked for
  // The delta is exactly 0xFFFFFF, the value that marks an extended timestamp. Prepare goes back
  // to a full header with the absolute time: 130 + 16777215 = 0x01000081 in the four extra bytes.
  EXPECT_EQ(header(130 + 0xFFFFFF, 2, false), "04 ff ff ff 00 00 03 08 02 00 00 00 01 00 00 81");  // delta too large
}

// A time of exactly 0xFFFFFF already needs the extended field, as that value in the 3-byte field
// is the mark itself. The first header grows to 12 + 4 bytes and each continuation header to 1 +
// 4. The 300 audio bytes split into 128, 128 and 44, which puts the repeated fields at offsets 144
// and 277.
TEST(ChunkStreamPrepare, ExtendedTimestampFollowsEveryChunkHeader) {
  AMF3 chunks;
  const std::vector<BYTE> payload = Counting(300);
  const std::vector<BYTE> out =
      chunks.Prepare(*Packet(payload, 0xFFFFFF, 0xFFFFFF), kChunkStreamMedia, kRtmpAudio, 1, false, kNow);
  ASSERT_EQ(out.size(), 16u + 128 + 5 + 128 + 5 + 44);
  EXPECT_EQ(ToHex(Slice(out, 0, 16)), "04 ff ff ff 00 01 2c 08 01 00 00 00 00 ff ff ff");
  EXPECT_EQ(ToHex(Slice(out, 144, 5)), "c4 00 ff ff ff");
  EXPECT_EQ(ToHex(Slice(out, 277, 5)), "c4 00 ff ff ff");
  EXPECT_EQ(Slice(out, 282, 44), Slice(payload, 256, 44));
}

// The high half of the first tag byte is 1 for a key frame and 2 for other frames, the low half is
// 7 for AVC. The second byte is 0 for the configuration and 1 for frames. The last three hold pts
// - dts, so 80 - 0 gives 0x50; a negative or missing difference is written as 0.
TEST(ChunkStreamPrepare, VideoTagHeaderCarriesFrameTypeConfigurationAndCompositionTime) {
  struct Case {
    const char* name;
    LONG frameType;
    BYTE marker;
    LONGLONG dts;
    LONGLONG pts;
    const char* tag;
  };
  // The configuration case uses an inter frame type on purpose: the marker has to win and still
  // give 17. The three inter frame cases with 27 cover both kFrameP and kFrameB.
  const Case cases[] = {
      {"key frame", BS::kFrameSync, 0, 0, 80, "17 01 00 00 50"},
      {"configuration", BS::kFrameP, 1, 0, 0, "17 00 00 00 00"},
      {"inter frame", BS::kFrameP, 0, 0, 40, "27 01 00 00 28"},
      {"pts before dts", BS::kFrameB, 0, 40, 0, "27 01 00 00 00"},
      {"no pts", BS::kFrameP, 0, 40, BS::kNoTime, "27 01 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sender for each case makes every message the first on its stream. The header is then
    // always 12 bytes long and the tag starts at offset 12.
    AMF3 chunks;
    const std::vector<BYTE> out = chunks.Prepare(*Packet({0x00, 0x00, 0x00, 0x01, 0x65}, c.dts, c.pts, c.frameType,
                                                         c.marker),
                                                 kChunkStreamMedia, kRtmpVideo, 1, false, kNow);
    ASSERT_EQ(out.size(), 12u + 5 + 5);
    EXPECT_EQ(ToHex(Slice(out, 12, 5)), c.tag);
  }
}

TEST(ChunkStreamPrepare, MessagesWithoutTimeAndTooLongOnes) {
  rtmptest::LogCapture log;
  AMF3 chunks;
  const std::vector<BYTE> payload = {1, 2};
  // No time yet on the stream: time 0 and a full header.
  EXPECT_EQ(ToHex(chunks.Prepare(*Packet(payload, BS::kNoTime, BS::kNoTime), 3, kRtmpAmf0Command, 0, false, kNow)),
            "03 00 00 00 00 00 02 14 00 00 00 00 01 02");
  // Sent only to move the stream's last time to 500; the message after it has no time, takes 500
  // as well and so goes out with a delta of 0.
  chunks.Prepare(*Packet(payload, 500, 500), 3, kRtmpAmf0Command, 0, false, kNow);
  // Later, the stream's last time.
  EXPECT_EQ(ToHex(chunks.Prepare(*Packet(payload, BS::kNoTime, BS::kNoTime), 3, kRtmpAmf0Command, 0, false, kNow)),
            "43 00 00 00 00 00 02 14 01 02");
  EXPECT_TRUE(log.Contains("AMF3::Prepare Reset Duration to zero"));

  // With the five tag bytes the body would be 0xFFFFFB + 5 = 0x1000000 bytes, one more than the
  // 3-byte length field can hold. The message is refused as a whole, and the empty result is how
  // the caller learns of it.
  EXPECT_TRUE(chunks.Prepare(*Packet(std::vector<BYTE>(0xFFFFFB, 0), 0, 0), 4, kRtmpVideo, 1, false, kNow).empty());
  EXPECT_TRUE(log.Contains("does not fit into an RTMP message"));
}

// The base time is the time since the start given to SetAbsoluteMode. It stays 0 until an audio
// message fixes it, so an early data message must not set it. Message times are then added to it:
// 10000 + 40 = 10040, or 0x2738.
TEST(ChunkStreamPrepare, AbsoluteModeAddsTheBaseTimeFromTheFirstMediaMessage) {
  const std::vector<BYTE> payload = {0xAF, 0x01};
  {
    AMF3 chunks;
    chunks.SetAbsoluteMode(true, kNow - 10);
    chunks.Prepare(*Packet(payload, 0, 0), 4, kRtmpAmf0Data, 1, false, kNow);  // data: no base time yet
    EXPECT_EQ(chunks.BaseTime(), 0);
    const std::vector<BYTE> out = chunks.Prepare(*Packet(payload, 40, 40), 5, kRtmpAudio, 1, false, kNow);
    EXPECT_EQ(chunks.BaseTime(), 10000);
    EXPECT_EQ(ToHex(Slice(out, 0, 4)), "05 00 27 38");  // 10040 ms
  }
  {
    AMF3 chunks;
    chunks.SetAbsoluteMode(true, 1000);
    // An explicit time base, in milliseconds, takes the place of the current time: 1005000 - 1000
    // * 1000 = 5000, with kNow playing no part.
    chunks.SetAbsoluteTimeBase(1005000);
    chunks.Prepare(*Packet(payload, 40, 40), 5, kRtmpAudio, 1, false, kNow);
    EXPECT_EQ(chunks.BaseTime(), 5000);
  }
}

// Times are not shifted in absolute mode, so an encoder's priming comes with
// a time before 0. It goes out at 0: its low 24 bits would be the extended
// timestamp mark without the extended field, and the server would lose the framing.
TEST(ChunkStreamPrepare, ATimeBeforeZeroGoesOutAtZero) {
  AMF3 chunks;
  // A start equal to the current time makes the base time 0. With an earlier start the base would
  // lift -1 above zero and the case would not be reached.
  chunks.SetAbsoluteMode(true, kNow);
  std::vector<BYTE> out = chunks.Prepare(*Packet({0xAF, 0x01}, -1, -1), 5, kRtmpAudio, 1, false, kNow);
  EXPECT_EQ(ToHex(out), "05 00 00 00 00 00 02 08 01 00 00 00 af 01");
  // The next message's delta counts from 0, where the first one went out.
  out = chunks.Prepare(*Packet({0xAF, 0x01}, 20, 20), 5, kRtmpAudio, 1, false, kNow);
  EXPECT_EQ(ToHex(Slice(out, 0, 4)), "45 00 00 14");
}

// Feeds bytes one read at a time and collects every message.
std::vector<RtmpMessage> Receive(AMF3& chunks, const std::vector<BYTE>& bytes, std::size_t readSize) {
  std::vector<RtmpMessage> messages;
  for (std::size_t at = 0; at < bytes.size(); at += readSize) {
    // The last read may be shorter than readSize, and PutData must not be given bytes beyond the
    // end of the vector.
    chunks.PutData(bytes.data() + at, std::min(readSize, bytes.size() - at));
    RtmpMessage message;
    ChunkResult result;
    // One read can complete several messages, so the parser is drained before more bytes go in.
    // Ending with kNeedMore is the normal case; an error is reported with the parser's own text.
    while ((result = chunks.GetMessage(kPhaseMessages, &message, kNow)) == ChunkResult::kMessage) {
      messages.push_back(message);
    }
    EXPECT_EQ(result, ChunkResult::kNeedMore) << chunks.LastError();
  }
  return messages;
}

// The wire mixes full headers, a delta header and an extended timestamp on two chunk streams.
// Single-byte reads split every header and field, while a read of wire.size() delivers all four
// messages at once. Both must give the same result.
TEST(ChunkStreamGetMessage, ReassemblesWhatPrepareCutInAnyReadSizes) {
  AMF3 sender;
  std::vector<BYTE> wire;
  auto send = [&](const std::vector<BYTE>& payload, LONGLONG dts, int type, int chunkStream) {
    // The types sent here are audio and data because video would gain tag bytes, and the received
    // payload would no longer equal the one passed in.
    const auto chunks = sender.Prepare(*Packet(payload, dts, dts), chunkStream, type, 1, false, kNow);
    wire.insert(wire.end(), chunks.begin(), chunks.end());
  };
  const std::vector<BYTE> big = Counting(1000);
  send(big, 0, kRtmpAudio, 4);
  send({1, 2, 3}, 40, kRtmpAudio, 4);
  // 20000000 is above 0xFFFFFF, so this message needs the extended field. The next one is only 40
  // later and goes back to a plain delta, so the parser must stop expecting the extra four bytes
  // in its continuation chunks.
  send({4}, 20000000, kRtmpAmf0Data, 5);  // extended timestamp
  send(big, 20000040, kRtmpAmf0Data, 5);
  for (std::size_t readSize : {std::size_t{1}, std::size_t{7}, std::size_t{128}, wire.size()}) {
    SCOPED_TRACE(readSize);
    AMF3 receiver;
    const std::vector<RtmpMessage> messages = Receive(receiver, wire, readSize);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].payload, big);
    EXPECT_EQ(messages[0].header.timestamp, 0);
    EXPECT_EQ(messages[0].header.type, kRtmpAudio);
    EXPECT_EQ(messages[0].header.streamId, 1u);
    EXPECT_EQ(messages[1].payload, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(messages[1].header.timestamp, 40);
    EXPECT_EQ(messages[2].header.timestamp, 20000000);
    EXPECT_EQ(messages[3].payload, big);
    EXPECT_EQ(messages[3].header.timestamp, 20000040);
    EXPECT_EQ(messages[3].header.chunkStreamId, 5);
  }
}

// Both sides must agree on the chunk size, as nothing in a chunk header tells it. The 5000 bytes
// travel as 4096 and 904 with one continuation byte between them; a parser still using 128 would
// take payload bytes for headers.
TEST(ChunkStreamGetMessage, ParsesChunksOfTheChunkSizeTheServerSet) {
  AMF3 sender;
  sender.SetOutgoingChunkSize(4096);
  const std::vector<BYTE> payload = Counting(5000);
  const std::vector<BYTE> wire = sender.Prepare(*Packet(payload, 0, 0), 3, kRtmpAmf0Command, 0, false, kNow);
  ASSERT_EQ(wire.size(), 12u + 4096 + 1 + 904);

  AMF3 sized;
  ASSERT_TRUE(sized.SetIncomingChunkSize(4096));
  const std::vector<RtmpMessage> messages = Receive(sized, wire, 1000);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].payload, payload);

  // A size of 0 could never make progress, and 0x80000000 sets the top bit, which RTMP requires to
  // be zero. A refused value leaves the size in use unchanged.
  EXPECT_FALSE(sized.SetIncomingChunkSize(0));
  EXPECT_FALSE(sized.SetIncomingChunkSize(0x80000000));
  EXPECT_EQ(sized.IncomingChunkSize(), 4096u);
}

// The wire is a 12-byte header, a 4-byte extended time and 3 payload bytes. With one byte held
// back the parser reports kNeedMore, and the earlier bytes must survive that call, since only the
// last byte is put in afterwards.
TEST(ChunkStreamGetMessage, TakesAnExtendedTimestampChunkOnlyWhenAllOfItIsBuffered) {
  const std::vector<BYTE> wire = Bytes({H("04 ff ff ff 00 00 03 08 01 00 00 00 01 00 00 00 aa bb cc")});
  AMF3 chunks;
  RtmpMessage message;
  chunks.PutData(wire.data(), wire.size() - 1);
  EXPECT_EQ(chunks.GetMessage(kPhaseMessages, &message, kNow), ChunkResult::kNeedMore);
  chunks.PutData(wire.data() + wire.size() - 1, 1);
  ASSERT_EQ(chunks.GetMessage(kPhaseMessages, &message, kNow), ChunkResult::kMessage);
  EXPECT_EQ(message.header.timestamp, 0x01000000);
  EXPECT_EQ(ToHex(message.payload), "aa bb cc");
}

// A format 3 chunk that starts a new message reuses the length, type and delta before it: the
// times run 0, 0 + 15 = 15 and 15 + 15 = 30. The two-byte bodies fit any chunk size in play, so
// the Set Chunk Size message does not affect how they are cut.
TEST(ChunkStreamGetMessage, Format1AddsTheDeltaAndFormat3RepeatsTheLastHeader) {
  const std::vector<BYTE> wire = Bytes({H("02 000000 000004 01 00000000 00000100"),  // Set Chunk Size at 0
                                        H("42 00000f 000002 04 0006"),               // user control, delta 15
                                        H("c2 0007")});                              // the same header again
  AMF3 chunks;
  const std::vector<RtmpMessage> messages = Receive(chunks, wire, wire.size());
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].header.type, kRtmpSetChunkSize);
  EXPECT_EQ(messages[1].header.type, kRtmpUserControl);
  EXPECT_EQ(messages[1].header.timestamp, 15);
  EXPECT_EQ(messages[2].header.type, kRtmpUserControl);
  EXPECT_EQ(messages[2].header.timestamp, 30);
  EXPECT_EQ(ToHex(messages[2].payload), "00 07");
}

TEST(ChunkStreamGetMessage, MalformedChunksStopTheParserWithAClearError) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    const char* error;
  };
  // Low bits of 0 or 1 in the first byte announce a longer basic header, which this parser
  // refuses. Formats 1 to 3 leave out fields and need an earlier header on the same chunk stream.
  // In the last case 256 bytes are announced but a fresh header arrives after 128.
  const Case cases[] = {
      {"two-byte basic header", Bytes({H("00 40 00 00 00 00 00 01 14 00 00 00 00 05")}), "basic header form 0"},
      {"three-byte basic header", Bytes({H("01 40 00")}), "basic header form 1"},
      {"format 3 on a new chunk stream", Bytes({H("c5 00")}), "chunk stream 5: format 3 chunk without a message header"},
      {"format 2 on a new chunk stream", Bytes({H("85 00 00 01")}), "format 2 chunk without a message header"},
      {"format 1 on a new chunk stream", Bytes({H("42 00000f 000002 04 0006")}),
       "format 1 chunk without a message header"},
      {"new header in the middle of a message",
       Bytes({H("03 00 00 00 00 01 00 14 00 00 00 00"), std::vector<BYTE>(128, 0), H("03 00 00 00 00 00 01 14")}),
       "chunk stream 3: a new message header (format 0) in the middle of a message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtmptest::LogCapture log;
    AMF3 chunks;
    chunks.PutData(c.bytes.data(), c.bytes.size());
    RtmpMessage message;
    EXPECT_EQ(chunks.GetMessage(kPhaseMessages, &message, kNow), ChunkResult::kError);
    EXPECT_NE(chunks.LastError().find(c.error), std::string::npos) << chunks.LastError();
    EXPECT_TRUE(log.Contains(c.error));
    // It stays stopped until a reset.
    EXPECT_EQ(chunks.GetMessage(kPhaseMessages, &message, kNow), ChunkResult::kError);
    // No new bytes are put in after the reset, so kNeedMore shows that the bad ones are not parsed
    // again.
    chunks.Reset();
    EXPECT_EQ(chunks.GetMessage(kPhaseMessages, &message, kNow), ChunkResult::kNeedMore);
  }
}

TEST(ChunkStreamGetMessage, ALongAnnouncedLengthAllocatesOnlyWhatArrives) {
  // The longest message a client takes (1 MiB) announced, 300 bytes sent: it stays incomplete, nothing is lost.
  std::vector<BYTE> wire = Bytes({H("03 00 00 00 10 00 00 14 00 00 00 00"), std::vector<BYTE>(128, 1),
                                  H("c3"), std::vector<BYTE>(128, 2), H("c3"), std::vector<BYTE>(44, 3)});
  AMF3 chunks;
  // The third chunk has only 44 of its 128 bytes, because the message still has far more to come.
  // The parser therefore waits in the middle of a chunk and must not treat that as an error.
  EXPECT_TRUE(Receive(chunks, wire, 50).empty());
  EXPECT_TRUE(chunks.LastError().empty());
}

// A message's header on chunk stream `stream` announcing `length` bytes,
// then all of it but the last chunk, in chunks of `chunkSize`.
std::vector<BYTE> UnfinishedMessage(int stream, DWORD length, std::size_t chunkSize) {
  // A full format 0 header: the length goes in high byte first, and the time and message stream id
  // are 0. The stream number must be from 2 to 63, as the basic header has a single byte here.
  std::vector<BYTE> wire = {static_cast<BYTE>(stream), 0, 0, 0, static_cast<BYTE>(length >> 16),
                            static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), kRtmpAmf0Command, 0, 0, 0, 0};
  // The strict comparison holds back the final chunk even when the length is an exact multiple.
  // For 1 MiB in chunks of 65536 it sends 15 of 16, or 983040 bytes.
  for (std::size_t sent = 0; sent + chunkSize < length; sent += chunkSize) {
    if (sent > 0) wire.push_back(static_cast<BYTE>(0xC0 | stream));
    wire.insert(wire.end(), chunkSize, 0x41);
  }
  return wire;
}

// A server that announces huge messages on many chunk streams and never ends
// them must not make the client hold more than a few MiB.
TEST(ChunkStreamGetMessage, WhatTheServerMakesTheClientHoldIsCapped) {
  constexpr DWORD kLongest = 1 << 20;  // the longest message a client takes
  constexpr std::size_t kChunkSize = 65536;
  struct Case {
    const char* name;
    std::vector<BYTE> wire;
    const char* error;  // nullptr: taken without an error
  };
  std::vector<BYTE> streams3To7;
  for (int stream = 3; stream <= 7; ++stream) {
    const std::vector<BYTE> unfinished = UnfinishedMessage(stream, kLongest, kChunkSize);
    streams3To7.insert(streams3To7.end(), unfinished.begin(), unfinished.end());
  }
  // The five messages are equally long, so the size divides by 5 exactly and four fifths end right
  // on a message boundary.
  const std::vector<BYTE> streams3To6(streams3To7.begin(),
                                      streams3To7.begin() + static_cast<std::ptrdiff_t>(streams3To7.size() / 5 * 4));
  const Case cases[] = {
      {"a message one byte longer than the longest", Bytes({H("03 00 00 00 10 00 01 14 00 00 00 00")}),
       "chunk stream 3: a message of 1048577 bytes, more than the 1048576 a client accepts"},
      {"16 MiB announced", Bytes({H("05 00 00 00 ff ff ff 14 00 00 00 00")}), "a message of 16777215 bytes"},
      {"four unfinished messages of the longest length", streams3To6, nullptr},
      {"five of them", streams3To7, "of unparsed data and unfinished messages from the server, more than the 4194304"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AMF3 chunks;
    chunks.SetIncomingChunkSize(kChunkSize);
    ChunkResult result = ChunkResult::kNeedMore;
    // One GetMessage call per read is enough because none of these messages is ever completed. The
    // loop stops at the first error, which keeps that result for the checks below.
    for (std::size_t at = 0; at < c.wire.size() && result == ChunkResult::kNeedMore; at += kChunkSize) {
      chunks.PutData(c.wire.data() + at, std::min(kChunkSize, c.wire.size() - at));
      RtmpMessage message;
      result = chunks.GetMessage(kPhaseMessages, &message, kNow);
    }
    if (c.error == nullptr) {
      EXPECT_EQ(result, ChunkResult::kNeedMore) << chunks.LastError();
    } else {
      EXPECT_EQ(result, ChunkResult::kError);
      EXPECT_NE(chunks.LastError().find(c.error), std::string::npos) << chunks.LastError();
    }
  }
}

// The server bytes hold S0, S1, S2 and a first Set Chunk Size message in one run. The parser has
// to deliver the handshake parts one by one and leave the rest untouched for the message phase.
TEST(ChunkStreamHandshake, CutsS0S1AndS2AndKeepsWhatFollows) {
  AMF3 chunks;
  chunks.SetAbsoluteMode(true, kNow - 3);
  std::vector<BYTE> server = Bytes({H("03")});
  std::vector<BYTE> s1(kHandshakePartSize, 0x11);
  std::vector<BYTE> s2(kHandshakePartSize, 0x22);
  server.insert(server.end(), s1.begin(), s1.end());
  server.insert(server.end(), s2.begin(), s2.end());
  const std::vector<BYTE> firstChunk = Bytes({H("02 00 00 00 00 00 04 01 00 00 00 00 00 00 10 00")});
  server.insert(server.end(), firstChunk.begin(), firstChunk.end());

  RtmpMessage message;
  // 1000 bytes cover S0 but only 999 of S1, so the second call has to wait.
  chunks.PutData(server.data(), 1000);
  ASSERT_EQ(chunks.GetMessage(kPhaseHandshake, &message, kNow), ChunkResult::kMessage);
  EXPECT_EQ(message.handshakePart, 0);
  EXPECT_FALSE(chunks.IsRtmpe());
  EXPECT_EQ(chunks.GetMessage(kPhaseHandshake, &message, kNow), ChunkResult::kNeedMore);
  chunks.PutData(server.data() + 1000, server.size() - 1000);
  ASSERT_EQ(chunks.GetMessage(kPhaseHandshake, &message, kNow), ChunkResult::kMessage);
  EXPECT_EQ(message.handshakePart, 1);
  EXPECT_EQ(message.payload, s1);
  ASSERT_EQ(chunks.GetMessage(kPhaseHandshake, &message, kNow), ChunkResult::kMessage);
  EXPECT_EQ(message.handshakePart, 2);
  EXPECT_EQ(message.payload, s2);
  // By the end of the handshake the base time is already fixed, without any media message: 3
  // seconds since the start give 3000 ms.
  EXPECT_EQ(chunks.BaseTime(), 3000);
  EXPECT_EQ(chunks.HandshakeStage(), 3);
  // The chunk bytes are buffered at this point, yet the handshake phase has no fourth part and
  // must not take them; the same bytes parse once the phase changes.
  EXPECT_EQ(chunks.GetMessage(kPhaseHandshake, &message, kNow), ChunkResult::kNeedMore);
  ASSERT_EQ(chunks.GetMessage(kPhaseMessages, &message, kNow), ChunkResult::kMessage);
  EXPECT_EQ(message.header.type, kRtmpSetChunkSize);
}

// S0 is one byte and decides alone. Versions 3 and 6 are accepted, with 6 switching IsRtmpe on,
// and 5 stands for the refused ones.
TEST(ChunkStreamHandshake, VersionSixIsRtmpeAndOthersAreRefused) {
  AMF3 chunks;
  RtmpMessage message;
  const BYTE six = 6;
  chunks.PutData(&six, 1);
  ASSERT_EQ(chunks.GetMessage(kPhaseHandshake, &message, kNow), ChunkResult::kMessage);
  EXPECT_TRUE(chunks.IsRtmpe());

  rtmptest::LogCapture log;
  AMF3 other;
  const BYTE five = 5;
  other.PutData(&five, 1);
  EXPECT_EQ(other.GetMessage(kPhaseHandshake, &message, kNow), ChunkResult::kError);
  EXPECT_TRUE(log.Contains("AMF3::Protocol version 5. We do not support AMF version other than 3 or 6"));
}

// One version byte and a 1536-byte part make 1537. Building it twice must give equal bytes, so the
// filler has to be the same on each call and cannot be random.
TEST(Handshake, C0C1IsVersionThreeTimeZeroAndFiller) {
  const std::vector<BYTE> c0c1 = BuildC0C1();
  ASSERT_EQ(c0c1.size(), 1537u);
  EXPECT_EQ(ToHex(Slice(c0c1, 0, 9)), "03 00 00 00 00 00 00 00 00");
  EXPECT_EQ(c0c1, BuildC0C1());
}

}  // namespace
