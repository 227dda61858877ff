// The records the H.264 parser passes between its stages: a NAL unit found in
// the input buffer, the parameter sets in effect for it, and an access unit
// on its way through the reorder buffer.
#pragma once

#include <memory>

#include "codecs/h264_nal_types.h"
#include "codecs/h264_syntax.h"
#include "writer/media_packet.h"

// The latest sequence and picture parameter sets, as parsed in stream order.
struct H264ParameterSets {
  H264SPS sps;
  H264PPS pps;
  bool hasSps = false;
  bool hasPps = false;
  double frameRate = 0.0;  // from sps, once per SPS
};

// One NAL unit waiting in the parser's input buffer.
struct NalUnitRecord {
  LONG offset = 0;  // of its start code in the input buffer
  LONGLONG time = BS::kNoTime;
  LONGLONG decodeTime = BS::kNoTime;  // brought with `time` by a chunk that had one
  int startCodeLength = 0;
  int length = 0;  // including the start code
  int type = 0;    // nal_unit_type
  int firstMbInSlice = 0;
  bool sliceParsed = false;  // `slice` holds the header (parameter sets were known)
  H264SliceHeader slice;
  std::shared_ptr<const H264ParameterSets> params;  // in effect after this NAL unit

  const BYTE* Payload(const BYTE* buffer) const { return buffer + offset + startCodeLength; }
  int PayloadLength() const { return length - startCodeLength; }
  LONG End() const { return offset + length; }
};

using PacketPtr = BS::MediaPacketPtr;

// One access unit: a picture, or the parameter sets sent as configuration.
struct H264AccessUnit {
  std::shared_ptr<const H264ParameterSets> params;  // valid when it was built
  LONGLONG time = BS::kNoTime;                      // of its first timed NAL unit
  LONGLONG decodeTime = BS::kNoTime;                // brought with `time`, if any
  int num_of_slices = 0;
  H264SliceHeader first_slice;  // picture type and order; units without slices carry parameter sets
  PacketPtr data;
  // Set by the reorder buffer.
  double presentation = 0.0;  // ms
  bool decodeTimeKnown = false;
};
