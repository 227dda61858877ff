// Reassembling the remote-control frames from the bytes as they arrive, and
// the frames the engine sends.
#include "engine/remote/remote_frames.h"

#include <gtest/gtest.h>

#include "remote_client.h"

namespace remotetest {
namespace {

using engine::FrameResult;
using engine::RemoteFrameBuffer;
using engine::RemoteMessage;

std::vector<std::uint8_t> Joined(std::vector<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Feeds the segments in turn, taking every frame after each: the messages
// taken, and whether the bytes turned out malformed.
std::vector<RemoteMessage> Feed(const std::vector<std::vector<std::uint8_t>>& segments, bool* malformed) {
  // One buffer serves all segments, so a frame cut at a segment's end is completed by the next
  // one.
  RemoteFrameBuffer buffer;
  std::vector<RemoteMessage> messages;
  *malformed = false;
  for (const auto& segment : segments) {
    size_t done = 0;
    while (done < segment.size() && !*malformed) {
      // Append may take fewer bytes than offered when the buffer is full. The rest is offered
      // again after the complete frames have been taken out, so the loop relies on that making
      // room.
      done += buffer.Append(segment.data() + done, segment.size() - done);
      RemoteMessage message;
      FrameResult result;
      while ((result = buffer.TakeMessage(&message)) == FrameResult::kMessage) messages.push_back(message);
      *malformed = result == FrameResult::kMalformed;
    }
  }
  return messages;
}

TEST(RemoteFrames, Reassembly) {
  const auto stop = Frame(2, 2, 0x0102, 0);
  const auto bitrate = Frame(3, 1, 0, 800);
  // The shortest valid frame: a length of 8 and type 0, with no payload.
  const std::vector<std::uint8_t> heartbeat8 = {8, 0, 0, 0, 0, 0, 0, 0};
  // Frame writes only 16 bytes whatever length it states, so the resize supplies the rest. In its
  // case below the segment is 24 bytes longer than the capacity, 8 for the heartbeat and 16 for
  // the stop, and has to pass through the buffer in more than one go.
  std::vector<std::uint8_t> large = Frame(0, 0, 0, 0, engine::kRemoteFrameCapacity);
  large.resize(engine::kRemoteFrameCapacity, 0xAB);
  // types lists the frames expected before the end or the first malformed one. The limits are
  // tried right at their edges: 7 is one short of the 8-byte header, 15 one short of the 16 bytes
  // that commands and key events need, and capacity + 1 is one too long. The bad frames are still
  // 16 bytes on the wire, so it is the stated length that gets them refused.
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> segments;
    std::vector<std::uint32_t> types;
    bool malformed;
  } cases[] = {
      {"5 bytes, then the rest", {{stop.begin(), stop.begin() + 5}, {stop.begin() + 5, stop.end()}}, {2}, false},
      {"two frames in one segment", {Joined({stop, bitrate})}, {2, 3}, false},
      {"an 8-byte heartbeat", {heartbeat8}, {0}, false},
      {"a frame of the largest size behind a heartbeat", {Joined({heartbeat8, large, stop})}, {0, 0, 2}, false},
      {"byte by byte",
       {{stop[0]},
        {stop[1]},
        {stop[2]},
        {stop[3]},
        {stop[4]},
        {stop[5]},
        {stop[6]},
        {stop[7]},
        {stop.begin() + 8, stop.end()}},
       {2},
       false},
      {"length 0", {Frame(0, 0, 0, 0, 0)}, {}, true},
      {"length 7", {Frame(0, 0, 0, 0, 7)}, {}, true},
      {"length above the capacity", {Frame(0, 0, 0, 0, engine::kRemoteFrameCapacity + 1)}, {}, true},
      {"length 0xFFFFFFFF", {Frame(0, 0, 0, 0, 0xFFFFFFFFu)}, {}, true},
      {"a command of 8 bytes", {Frame(2, 1, 0, 0, 8)}, {}, true},
      {"a key event of 15 bytes", {Frame(1, 0x41, 0, 0, 15)}, {}, true},
      {"a good frame, then a bad one", {Joined({stop, Frame(3, 1, 0, 0, 4)})}, {2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool malformed = false;
    const auto messages = Feed(c.segments, &malformed);
    std::vector<std::uint32_t> types;
    for (const auto& message : messages) types.push_back(message.type);
    // Frames taken ahead of a malformed one stay valid, as the last case shows: type 2 is
    // delivered although the frame after it states a length of 4.
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(malformed, c.malformed);
  }
}

TEST(RemoteFrames, FieldsAndByteOrder) {
  bool malformed = false;
  // The frame states 20 bytes, 16 from Frame and four zeros in a second segment, so the payload
  // after the 8-byte header is 12. Every byte of the value differs, so a wrong byte order would
  // show.
  const auto messages = Feed({Frame(3, 0x01020304, 0x0102, 800, 20), {0, 0, 0, 0}}, &malformed);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].payloadLength, 12u);
  EXPECT_EQ(messages[0].value, 0x01020304u);
  EXPECT_EQ(messages[0].flags, 0x0102u);
  // The second value travels big endian: 800 is 0x0320 and is sent as 03 20.
  EXPECT_EQ(messages[0].second, 800u);

  const auto heartbeat = engine::HeartbeatFrame();
  EXPECT_EQ(std::vector<std::uint8_t>(heartbeat.begin(), heartbeat.end()),
            (std::vector<std::uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));
  // The header is little endian but the two levels are big endian, so -2 becomes FF FF FF FE in
  // two's complement.
  const auto levels = engine::AudioLevelFrame(-2, 0x01020304);
  EXPECT_EQ(std::vector<std::uint8_t>(levels.begin(), levels.end()),
            (std::vector<std::uint8_t>{16, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace remotetest
