/*
 * Shortens the pause as the queue grows: 40 ms stays 40 at 5 queued, becomes 20 at 6 and kNoPause
 * at 11.
 */
#include "core/plugins/tspush/sink/es_pacing.h"

LONG ElementaryStreamPause(LONG duration, int queued) {
  if (duration == kNoPause || queued > 10) return kNoPause;
  return queued > 5 ? duration / 2 : duration;
}
