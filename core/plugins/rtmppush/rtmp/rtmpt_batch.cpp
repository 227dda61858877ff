/*
 * Decides from byte counts and slot state alone whether tunnelled bytes join, leave or overflow
 * the batch.
 */
#include "core/plugins/rtmppush/rtmp/rtmpt_batch.h"

bool RtmptRequestSlotFree(int pending, int maxPending, bool oneRequestPerConnection) {
  if (oneRequestPerConnection) return pending == 0;
  return maxPending <= 0 || pending < maxPending;
}

RtmptBatchStep PlanRtmptBatch(std::size_t fill, std::size_t size, bool slotFree, bool oneRequestPerConnection) {
  RtmptBatchStep step;
  step.appendFirst = fill + size <= kRtmptBatchFlushLimit;
  const std::size_t batched = step.appendFirst ? fill + size : fill;
  // With 0x1F0000 bytes batched, 0x20000 more would pass the limit, so the old batch goes first.
  step.forced = !step.appendFirst && !slotFree && !oneRequestPerConnection;
  step.send = batched > 0 && (slotFree || step.forced);
  const std::size_t left = step.send ? 0 : batched;
  step.overflow = !step.appendFirst && left + size > kRtmptBatchCapacity;
  return step;
}
