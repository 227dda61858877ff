#include "core/plugins/tspush/sink/es_pacing.h"

#include <gtest/gtest.h>

namespace {

// A queue beyond 5 units halves the pause, beyond 10 removes it.
TEST(EsPacingTest, ThePauseShrinksAsTheQueueGrows) {
  struct Case {
    LONG duration;
    int queued;
    LONG pause;
  };
  for (const Case& c : {Case{40, 0, 40}, Case{40, 5, 40}, Case{40, 6, 20}, Case{40, 10, 20}, Case{40, 11, kNoPause},
                        Case{kNoPause, 0, kNoPause}}) {
    EXPECT_EQ(ElementaryStreamPause(c.duration, c.queued), c.pause) << c.duration << " " << c.queued;
  }
}

}  // namespace
