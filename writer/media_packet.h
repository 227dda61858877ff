// Media packets: one media sample, chunk or access unit on its way from a
// writer's input pin through the elementary-stream parsers to a sink. Times are
// milliseconds; kNoTime marks a time that is not known.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "winbase/types.h"

namespace BS {

inline constexpr LONGLONG kNoTime = INT64_MAX;

// MediaPacket::frame_type values.
inline constexpr LONG kFrameSync = 0;  // I picture, key frame
inline constexpr LONG kFrameP = 1;
inline constexpr LONG kFrameB = 2;
inline constexpr LONG kFrameUnknown = 3;  // not a sync point, or not known

struct MediaPacket {
  LONGLONG dts;            // decode time
  LONGLONG pts;            // presentation time
  LONGLONG position_time;  // from the unit's byte position and the track bitrate
  LONGLONG duration;       // 0 when not known; the queued sink sleeps this long after writing
  LONG size;               // valid payload bytes
  LONG capacity;           // bytes allocated for data
  BYTE* data;              // owned by the packet
  BYTE marker;             // bookkeeping flag of whoever made the packet
  BYTE preroll;            // the media sample carried the preroll flag
  LONG frame_type;
  // No other picture refers to this one (H.264 nal_ref_idc 0): it may be
  // dropped alone. Set by the H.264 parser; 0 everywhere else.
  BYTE disposable;
  // `dts` is the decode time the media sample brought (its media time, as a
  // demuxer knows it), not a copy of its start time. Set by the renderer on
  // the packets it makes of samples; 0 everywhere else.
  BYTE dts_given;
  // The picture block, filled by the MPEG-2 video parser; 0 everywhere else.
  LONG has_coding_extension;
  LONG picture_structure;  // 1 top field, 2 bottom field, 3 frame
  LONG top_field_first;
  LONG repeat_first_field;
  LONG progressive_frame;
  LONG temporal_reference;
  double duration_seconds;  // display duration of the picture
};

// A packet with a payload buffer of `size` bytes (size and capacity both
// `size`), everything else 0. Null when the memory cannot be had (nothing is
// left allocated) or `size` is negative.
MediaPacket* NewMediaPacket(LONG size, LONGLONG dts, LONGLONG pts, LONGLONG position_time);

// A packet that takes the payload of `from` (which is left with none: null
// data, size and capacity 0), everything else 0. Null when the memory cannot
// be had (`from` then keeps its payload).
MediaPacket* TakeMediaPayload(MediaPacket* from, LONGLONG dts, LONGLONG pts, LONGLONG position_time);

// Frees the payload and the packet; a null packet is ignored. Always true.
bool FreeMediaPacket(MediaPacket* packet);

// A packet owned until FreeMediaPacket.
struct MediaPacketDeleter {
  void operator()(MediaPacket* packet) const { FreeMediaPacket(packet); }
};
using MediaPacketPtr = std::unique_ptr<MediaPacket, MediaPacketDeleter>;

// Frees every packet of the queue and empties it.
void ClearPacketQueue(std::deque<MediaPacket*>& queue);

// A reference time (100 ns units) in milliseconds, rounded half away from zero
// (-15000 becomes -2, 15000 becomes 2).
LONGLONG ReferenceTimeToMs(REFERENCE_TIME time);

}  // namespace BS
