// Sample times outside the broadcast modes. Video and timed metadata follow
// their time stamps: decode times are the ones given with the samples when
// they are usable, else the sorted presentation times; each sample lasts until
// the next one is decoded and its composition offset is presentation minus
// decode time, never negative. Audio samples last their own length while
// their stamps agree within a quarter frame, so neither millisecond rounding
// nor a single bad stamp stretches or shrinks one; a gap in the stamps
// becomes a longer sample and a drift is followed, so every sample stays
// within a quarter frame of its stamp. Where a track starts in the movie is
// told by its edit list, never by a sample's duration.
#pragma once

#include "core/plugins/isowriter/box/mp4_writer.h"

// value x num / den, rounded to the nearest integer (halves away from zero);
// 0 for den 0. Exact for every 64-bit value and factor.
int64_t MP4_Rescale(int64_t value, int64_t num, int64_t den);

// Gives entries without a time one: the previous entry's time plus the usual
// step between samples (the first timed entry's minus as many steps before it).
void MP4Track_ResolveMissingTimes(MP4Track* track);

// Converts the durations into time-scale units and sets the track's start
// time and composition offsets (see above).
void MP4Writer_TimeSamples(MP4Track* track, int64_t timescale);

// The sum of the converted durations, in time-scale units.
int64_t MP4Writer_MediaDuration(const MP4Track* track);

// When the track's samples are shown, in time-scale units of its media
// timeline (decode time 0 = the first sample): from the earliest composition
// time to the latest one plus that sample's duration.
struct MP4CompositionWindow {
  int64_t start = 0;
  int64_t end = 0;
};
MP4CompositionWindow MP4Writer_CompositionWindow(const MP4Track* track);
