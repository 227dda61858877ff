// When a tunnel's batch goes out: request slots, the flush limit and the capacity.
#include <gtest/gtest.h>

#include "core/plugins/rtmppush/rtmp/rtmpt_batch.h"

namespace {

TEST(RtmptBatch, RequestSlots) {
  EXPECT_TRUE(RtmptRequestSlotFree(0, 1, false));
  EXPECT_FALSE(RtmptRequestSlotFree(1, 1, false));
  EXPECT_TRUE(RtmptRequestSlotFree(2, 3, false));
  EXPECT_TRUE(RtmptRequestSlotFree(9, 0, false));   // no limit
  EXPECT_TRUE(RtmptRequestSlotFree(9, -1, false));
  EXPECT_FALSE(RtmptRequestSlotFree(1, 0, true));   // a connection per request: one at a time
  EXPECT_TRUE(RtmptRequestSlotFree(0, 5, true));
}

TEST(RtmptBatch, Steps) {
  constexpr std::size_t kLimit = kRtmptBatchFlushLimit;
  constexpr std::size_t kCapacity = kRtmptBatchCapacity;
  struct Case {
    const char* name;
    std::size_t fill;
    std::size_t size;
    bool slotFree;
    bool perConnection;
    bool appendFirst, send, forced, overflow;
  };
  const Case cases[] = {
      {"free slot sends", 0, 100, true, false, true, true, false, false},
      {"pending: collects", 500, 100, false, false, true, false, false, false},
      {"at the limit exactly: collects", kLimit - 100, 100, false, false, true, false, false, false},
      {"past the limit: forced, the new bytes follow", kLimit - 99, 100, false, false, false, true, true, false},
      {"past the limit with a free slot: not forced", kLimit - 99, 100, true, false, false, true, false, false},
      {"one per connection: waits past the limit", kLimit, 100, false, true, false, false, false, false},
      {"one per connection: up to the capacity", kCapacity - 100, 100, false, true, false, false, false, false},
      {"one per connection: beyond the capacity", kCapacity - 99, 100, false, true, false, false, false, true},
      {"a message larger than the capacity", 0, kCapacity + 1, true, false, false, false, false, true},
  };
  for (const Case& test : cases) {
    const RtmptBatchStep step = PlanRtmptBatch(test.fill, test.size, test.slotFree, test.perConnection);
    EXPECT_EQ(step.appendFirst, test.appendFirst) << test.name;
    EXPECT_EQ(step.send, test.send) << test.name;
    EXPECT_EQ(step.forced, test.forced) << test.name;
    EXPECT_EQ(step.overflow, test.overflow) << test.name;
  }
}

}  // namespace
