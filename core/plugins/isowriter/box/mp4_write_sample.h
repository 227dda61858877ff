// The per-sample path of the box writer: reshapes one access unit for the
// container, fills in missing times, records it in the track's table and
// writes it at the end of the file (or into its reserved slot).
#pragma once

#include "core/plugins/isowriter/box/mp4_journal.h"
#include "core/plugins/isowriter/box/mp4_writer.h"

// Writes or queues one sample and takes the block. E_FAIL when the block or
// its payload is missing: the block then stays with the caller. Once the block
// is taken it is always consumed; E_FAIL then means the sample was lost (no
// memory to reshape it or to grow the table). `final` writes a pending PCM
// block as it is.
HRESULT MP4Writer_WriteSample(MP4Writer* writer, MP4Track* track, SampleBlock* block, bool final);

// Records a sample that a journal lists, whose payload the file already
// holds at its position, as the sample path recorded it; the writer's end of
// the media data moves behind it.
HRESULT MP4Writer_ReplaySample(MP4Writer* writer, MP4Track* track, const MP4JournalSample& sample);
