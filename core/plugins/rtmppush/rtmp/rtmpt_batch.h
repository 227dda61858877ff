// The batch of a tunnelled connection: the RTMP bytes waiting for a "send"
// request, and when they go. Pure rules; the client applies them under its
// socket lock.
#pragma once

#include <cstddef>

// The batch holds at most kRtmptBatchCapacity bytes; from kRtmptBatchFlushLimit
// on it is sent even when no request slot is free.
inline constexpr std::size_t kRtmptBatchCapacity = 0x500000;
inline constexpr std::size_t kRtmptBatchFlushLimit = 0x200000;

// Whether another request may go out: below "MaxPendingHttpRequests" (0 or
// less: no limit), or none pending while each request needs a connection of its own.
bool RtmptRequestSlotFree(int pending, int maxPending, bool oneRequestPerConnection);

// What becomes of `size` new bytes with `fill` bytes batched.
struct RtmptBatchStep {
  bool appendFirst = false;  // they join the batch before it may go
  bool send = false;         // the batch goes out as one request
  bool forced = false;       // ... although no request slot is free
  bool overflow = false;     // they fit nowhere: the connection is lost
};

// The bytes join the batch within the flush limit. The batch goes while a
// slot is free, or forced when the new bytes would pass the flush limit,
// except with one request per connection: a request sent while one is
// pending would be lost, so the batch waits up to the capacity. Bytes that did
// not join first join afterwards within the capacity.
RtmptBatchStep PlanRtmptBatch(std::size_t fill, std::size_t size, bool slotFree, bool oneRequestPerConnection);
