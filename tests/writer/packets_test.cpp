/*
 * Checks the contract of the packet helpers: what a new packet holds, what creating and freeing do
 * at their edges, and how reference times round to milliseconds. The tests free what they create,
 * so a leak checker can run over them.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "writer/media_packet.h"

namespace BS {
namespace {

TEST(MediaPacketTest, NewPacketHasPayloadAndTimesAndEverythingElseZero) {
  MediaPacket* packet = NewMediaPacket(100, 40, 80, kNoTime);
  ASSERT_NE(packet, nullptr);
  ASSERT_NE(packet->data, nullptr);
  EXPECT_EQ(packet->size, 100);
  EXPECT_EQ(packet->capacity, 100);
  EXPECT_EQ(packet->dts, 40);
  EXPECT_EQ(packet->pts, 80);
  EXPECT_EQ(packet->position_time, kNoTime);
  EXPECT_EQ(packet->duration, 0);
  EXPECT_EQ(packet->marker, 0);
  EXPECT_EQ(packet->preroll, 0);
  EXPECT_EQ(packet->frame_type, kFrameSync);
  EXPECT_EQ(packet->picture_structure, 0);
  EXPECT_EQ(packet->duration_seconds, 0.0);
  packet->data[99] = 1;  // the whole payload is writable (ASan checks)
  EXPECT_TRUE(FreeMediaPacket(packet));
}

TEST(MediaPacketTest, EdgeSizesAndFreeingNothing) {
  MediaPacket* empty = NewMediaPacket(0, kNoTime, kNoTime, kNoTime);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0);
  FreeMediaPacket(empty);
  // A negative size gives no packet, unlike size 0, which gives a real one that has to be freed.
  EXPECT_EQ(NewMediaPacket(-1, 0, 0, 0), nullptr);
  EXPECT_TRUE(FreeMediaPacket(nullptr));
}

TEST(MediaPacketTest, ClearPacketQueueFreesEveryPacket) {
  std::deque<MediaPacket*> queue;
  for (int i = 0; i < 3; ++i) queue.push_back(NewMediaPacket(10, i, i, kNoTime));
  ClearPacketQueue(queue);
  EXPECT_TRUE(queue.empty());  // leaks would show under ASan
}

TEST(ReferenceTimeToMsTest, RoundsHalfAwayFromZero) {
  struct Case {
    REFERENCE_TIME time;
    LONGLONG ms;
  };
  // A reference time counts units of 100 ns, 10000 to the millisecond, so 5000 is exactly half and
  // goes to 1, and -5000 to -1. INT64_MAX leaves a remainder of 5807 and rounds up; adding 5000
  // before dividing would overflow there.
  const Case cases[] = {
      {0, 0},           {4999, 0},         {5000, 1},          {14999, 1},           {15000, 2},
      {-4999, 0},       {-5000, -1},       {-14999, -1},       {-15000, -2},         {400000, 40},
      {-400000, -40},   {INT64_MAX, INT64_MAX / 10000 + 1},     {INT64_MIN, INT64_MIN / 10000 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReferenceTimeToMs(c.time), c.ms) << c.time;
}

}  // namespace
}  // namespace BS
