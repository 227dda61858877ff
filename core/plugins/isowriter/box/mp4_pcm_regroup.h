// Broadcast MOV files store PCM in one-second samples: the units the sink
// delivers are gathered in the track's pending block until a whole second is
// there.
#pragma once

#include "core/plugins/isowriter/box/mp4_writer.h"

// Takes `block` (one PCM unit) into the track's pending PCM. Returns the block
// to store now (one or more whole seconds, or the unit itself when it is whole
// seconds and nothing is pending), or null when everything is held back. An
// empty unit is dropped. Bytes beyond the last whole second stay pending, their
// times following the stored ones. A track without a byte rate keeps its units
// as they come.
SampleBlock* MP4Writer_RegroupPcm(MP4Track* track, SampleBlock* block);
