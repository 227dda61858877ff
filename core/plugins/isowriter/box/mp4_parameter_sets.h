// The H.264 parameter sets a track's decoder configuration record (avcC)
// carries, collected from the track's format and its samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/plugins/isowriter/box/mp4_writer.h"

// Offers an SPS or PPS (NAL unit type `type`) met in the stream. The first of
// each kind becomes the description's `sps` (with its profile, compatibility
// and level) or `pps`; one with an id not yet known joins `extraSps` or
// `extraPps` while the record has room. True when the record carries exactly
// this set, so that a sample may leave it out; false for a set whose id the
// record carries with other content (a change in mid-stream, which has to stay
// in the sample where it came), for a set beyond the record's room, and for
// any other unit.
bool MP4Track_TakeParameterSet(MP4TrackDescription* desc, const uint8_t* unit, size_t size, int type);

// The parameter set id of an SPS or PPS (the NAL unit from its header byte);
// 0 when it cannot be read.
uint32_t H264_ParameterSetId(const std::vector<uint8_t>& unit);
