// The GOP pattern of a movie box reserved in advance, read from a video queue.
#include <gtest/gtest.h>

#include <string>

#include "core/plugins/isowriter/sink/mp4_gop.h"

namespace {

// Units of the frame types in `pattern` (I, P, B), 40 ms apart in decode order,
// B pictures shown one frame before their decode time, others two after.
class Queue {
 public:
  explicit Queue(const std::string& pattern) {
    LONGLONG dts = 0;
    for (char type : pattern) {
      BS::MediaPacket* unit = BS::NewMediaPacket(1, dts, type == 'B' ? dts - 40 : dts + 80, BS::kNoTime);
      unit->frame_type = type == 'I' ? BS::kFrameSync : type == 'P' ? BS::kFrameP : BS::kFrameB;
      units.push_back(unit);
      dts += 40;
    }
  }
  ~Queue() { BS::ClearPacketQueue(units); }
  std::deque<BS::MediaPacket*> units;
};

TEST(GopTest, AWholeGopIsReadUpToTheNextSyncUnit) {
  Queue queue("IPBBPBBIPB");
  GopTable gop;
  ASSERT_EQ(ReadGop(queue.units, false, &gop), GopRead::kWhole);
  EXPECT_EQ(GopText(gop), "IPBBPBB");
  EXPECT_EQ(gop.offsets[0], 80);
  EXPECT_EQ(gop.offsets[2], -40);
  MP4Writer writer;
  ApplyGop(gop, &writer);
  EXPECT_EQ(writer.gopLength, 7u);
  EXPECT_EQ(writer.gopFlags[0], MP4_SAMPLE_SYNC);
  EXPECT_EQ(writer.gopFlags[2], MP4_SAMPLE_B);
  EXPECT_EQ(writer.gopCtsOffsets[1], 80000);
  EXPECT_EQ(writer.gopFlags[7], 0u);
}

TEST(GopTest, NoWholeGopWaitsUnlessTheStreamEnds) {
  Queue queue("IPBBP");
  GopTable gop;
  EXPECT_EQ(ReadGop(queue.units, false, &gop), GopRead::kNotYet);
  ASSERT_EQ(ReadGop(queue.units, true, &gop), GopRead::kWhole);
  EXPECT_EQ(GopText(gop), "IPBBP");
}

// A GOP longer than the table: its first 128 units are the pattern, whether
// the next sync unit is queued or not, and nothing is written past the table.
TEST(GopTest, ALongGopIsCutToTheTable) {
  for (const std::string& tail : {std::string(), std::string("I")}) {
    Queue queue("I" + std::string(200, 'P') + tail);
    GopTable gop;
    ASSERT_EQ(ReadGop(queue.units, false, &gop), GopRead::kCut) << tail;
    EXPECT_EQ(gop.length, kMP4GopPatternSize);
    EXPECT_EQ(GopText(gop), "I" + std::string(kMP4GopPatternSize - 1, 'P'));
  }
  Queue shortQueue("I" + std::string(100, 'P'));
  GopTable gop;
  EXPECT_EQ(ReadGop(shortQueue.units, false, &gop), GopRead::kNotYet);
}

}  // namespace
