// Time scales and durations of the movie and its tracks.
#include <algorithm>
#include <cstdlib>

#include "core/plugins/isowriter/box/mp4_timeline.h"
#include "core/plugins/isowriter/box/mp4_writer.h"

namespace {

bool IsReferenceFrame(uint32_t flags) { return (flags & (MP4_SAMPLE_SYNC | MP4_SAMPLE_P)) != 0; }

bool IsLeading(const MP4Entry& e) { return (e.flags & MP4_SAMPLE_PREROLL) != 0 || e.cts < 0; }

// How much the first track R (video) runs past its last displayed frame: one
// frame when its last reference frame is shown after B frames that were not
// all delivered, else 0. Without temporal references the last reference
// frame's presentation time is repaired from the pattern before it.
int64_t VideoTail(MP4Track* r) {
  const int64_t frameUs = static_cast<int64_t>(MP4Writer_FrameDuration(r, 1000000));
  int64_t trailingB = 0, betweenB = 0;
  int64_t last = -1, previous = -1;  // entry indexes of the last two reference frames
  for (int64_t i = int64_t(r->entryCount) - 1; i >= 0; --i) {
    const uint32_t flags = r->entries[i].flags;
    if (IsReferenceFrame(flags)) {
      if (last >= 0) {
        previous = i;
        break;
      }
      last = i;
    } else if (flags & MP4_SAMPLE_B) {
      (last < 0 ? trailingB : betweenB) += 1;
    } else {
      break;
    }
  }
  if (last < 0) return 0;
  int64_t a = r->entries[last].temporalReference;
  if (a >= 0) {
    const int64_t b = previous >= 0 ? r->entries[previous].temporalReference : -1;
    if (b >= 0 && b < a) a = a - b - 1;
    return trailingB < a ? frameUs : 0;
  }
  if (previous >= 0 && trailingB < betweenB) {
    r->entries[last].cts = r->entries[previous].cts + betweenB * frameUs;
    return frameUs;
  }
  return 0;
}

// When the movie starts (microseconds): at time 0 when a media track starts
// before it, else with the earliest media track. Media before time 0 is never
// shown: an audio encoder times its first frames from when their decoded
// output starts, so its priming lies before the first input sample, which a
// source stamps 0 (a demultiplexer's preroll alike).
int64_t MovieStart(const MP4Writer* writer) {
  int64_t start = INT64_MAX;
  for (const MP4Track* track : writer->tracks) {
    if (track->entryCount > 0 && !MP4Track_FollowsFirstTrack(track)) start = std::min(start, track->startTime);
  }
  return std::max<int64_t>(0, start);
}

// Outside the broadcast modes: a track that starts after the movie waits in an
// empty edit; one that starts before it skips what lies before (its media time
// past the priming, as ffmpeg writes it); then its composition window is shown.
MP4TrackEdit TimedTrackEdit(const MP4Writer* writer, const MP4Track* track) {
  const int64_t T = MP4Writer_TrackTimescale(writer, track);
  const int64_t M = MP4Writer_MovieTimescale(writer);
  const MP4CompositionWindow window = MP4Writer_CompositionWindow(track);
  int64_t skipped = 0;  // track units before the movie's start
  MP4TrackEdit edit;
  if (track->entryCount > 0) {
    const int64_t lead = track->startTime - MovieStart(writer);
    if (lead > 0) {
      edit.emptyDuration = MP4_Rescale(lead, M, 1000000);
    } else {
      skipped = std::min(MP4_Rescale(-lead, T, 1000000), window.end - window.start);
    }
  }
  edit.segmentDuration = MP4_Rescale(window.end - window.start - skipped, M, T);
  edit.mediaTime = window.start + skipped;
  edit.mediaDuration = MP4Writer_MediaDuration(track);
  return edit;
}

// The broadcast modes: leading preroll skipped, the duration by their rules.
MP4TrackEdit BroadcastTrackEdit(MP4Writer* writer, const MP4Track* track) {
  const int64_t T = MP4Writer_TrackTimescale(writer, track);
  const int64_t M = MP4Writer_MovieTimescale(writer);
  const int64_t start = MP4Writer_StartOffset(writer, track);
  const int64_t length = MP4Writer_TrackDuration(writer, track) - start;
  MP4TrackEdit edit;
  edit.segmentDuration = std::max<int64_t>(0, MP4Writer_ToUnits(length, M));
  edit.mediaTime = start * T / 1000000;
  edit.mediaDuration = std::max<int64_t>(0, MP4Writer_ToUnits(length, T));
  return edit;
}

// Outside the broadcast modes: the longest media track, its edits included.
uint64_t LongestTrack(MP4Writer* writer) {
  int64_t longest = 0;
  for (const MP4Track* track : writer->tracks) {
    if (MP4Track_FollowsFirstTrack(track)) continue;
    const MP4TrackEdit edit = TimedTrackEdit(writer, track);
    longest = std::max(longest, edit.emptyDuration + edit.segmentDuration);
  }
  return static_cast<uint64_t>(longest);
}

// The broadcast modes: the first video track, else the longest track before it.
uint64_t BroadcastMovieDuration(MP4Writer* writer) {
  int64_t longest = 0;
  for (const MP4Track* track : writer->tracks) {
    const int64_t length = MP4Writer_TrackDuration(writer, track) - MP4Writer_StartOffset(writer, track);
    if (track->desc.kind == MP4TRACK_VIDEO) {
      longest = length;
      break;
    }
    longest = std::max(longest, length);
  }
  return static_cast<uint64_t>(MP4Writer_ToUnits(longest, MP4Writer_MovieTimescale(writer)));
}

}  // namespace

bool MP4Track_FollowsFirstTrack(const MP4Track* track) {
  return track->desc.kind == MP4TRACK_TIMECODE || track->desc.kind == MP4TRACK_METADATA;
}

MP4TrackEdit MP4Writer_TrackEdit(MP4Writer* writer, const MP4Track* track) {
  return writer->isBroadcast ? BroadcastTrackEdit(writer, track) : TimedTrackEdit(writer, track);
}

int64_t MP4Writer_ToUnits(int64_t us, int64_t scale) {
  if (scale == 0) return 0;
  return (us + 500000 / scale) * scale / 1000000;
}

uint32_t MP4Writer_MovieTimescale(const MP4Writer* writer) {
  if (!writer->isBroadcast || writer->tracks.empty()) return 1000;
  const MP4TrackDescription& first = writer->tracks[0]->desc;
  const uint32_t scale = first.kind == MP4TRACK_VIDEO ? first.frameRateNum : first.sampleRate;
  return scale != 0 ? scale : 1000;
}

uint32_t MP4Writer_TrackTimescale(const MP4Writer* writer, const MP4Track* track) {
  const MP4TrackDescription& d = track->desc;
  if (d.kind == MP4TRACK_AUDIO && d.sampleRate != 0) return d.sampleRate;
  if (d.kind == MP4TRACK_METADATA) return 1000;
  if (!writer->isBroadcast) {
    if (d.kind == MP4TRACK_VIDEO && d.frameRateBase != 0) {
      return static_cast<uint32_t>(float(d.frameRateNum) * 1000.0f / float(d.frameRateBase));
    }
    return 1001;
  }
  if (d.kind == MP4TRACK_VIDEO) return d.frameRateNum;
  if (d.kind == MP4TRACK_TIMECODE) return d.tcTimescale;
  return 1000;
}

uint64_t MP4Writer_FrameDuration(const MP4Track* track, uint64_t units) {
  if (track->desc.kind != MP4TRACK_VIDEO || track->desc.frameRateNum == 0) return 0;
  return units * track->desc.frameRateBase / track->desc.frameRateNum;
}

int64_t MP4Writer_TrackDuration(MP4Writer* writer, const MP4Track* track) {
  if (!writer->isBroadcast) return track->duration;
  const uint64_t frame100ns = MP4Writer_FrameDuration(track, 10000000);
  int64_t value = track->desc.kind == MP4TRACK_VIDEO ? static_cast<int64_t>(frame100ns * track->entryCount / 10)
                                                     : track->duration;
  MP4Track* r = writer->tracks.empty() ? nullptr : writer->tracks[0];
  if (r == nullptr || r->desc.kind != MP4TRACK_VIDEO) return value;
  const uint64_t rFrame100ns = MP4Writer_FrameDuration(r, 10000000);
  const int64_t frameUs = static_cast<int64_t>(rFrame100ns / 10);
  const int64_t rValue = static_cast<int64_t>(rFrame100ns * r->entryCount / 10);
  int64_t tail = VideoTail(r);
  if (track->desc.kind == MP4TRACK_VIDEO) {
    const MP4Track* second = writer->tracks.size() >= 2 ? writer->tracks[1] : nullptr;
    if (tail == 0 && second != nullptr && second->desc.kind == MP4TRACK_AUDIO && second->duration > 0 &&
        value - second->duration > frameUs / 2) {
      tail = static_cast<int64_t>(MP4Writer_FrameDuration(r, 1000000));
    }
    value -= tail;
  } else if (rValue - tail < value) {
    value -= tail;
  }
  if (r->desc.frameRateBase == 100 && rFrame100ns != 0) {
    const int64_t rest = static_cast<int64_t>(uint64_t(value * 10) % rFrame100ns) / 10;
    value = rest > frameUs / 2 ? value - rest + frameUs : std::max(frameUs, value - rest);
  }
  return value;
}

int64_t MP4Writer_StartOffset(const MP4Writer* writer, const MP4Track* track) {
  if (!writer->isBroadcast || track->entryCount == 0) return 0;
  const uint32_t n = track->entryCount;
  int64_t units = 0;
  for (uint32_t i = 0; i < n && (IsLeading(track->entries[i]) || (i + 1 < n && IsLeading(track->entries[i + 1])));
       ++i) {
    if (!IsLeading(track->entries[i])) continue;
    if (track->desc.kind == MP4TRACK_AUDIO || (track->desc.kind == MP4TRACK_VIDEO && track->dtsStart < 0)) {
      return std::llabs(track->dtsStart);
    }
    units += track->entries[i].duration;
  }
  // The durations are in time-scale units by now; the edit list and the
  // track duration work in microseconds.
  const int64_t T = MP4Writer_TrackTimescale(writer, track);
  return T != 0 ? units * 1000000 / T : 0;
}

uint64_t MP4Writer_MovieDuration(MP4Writer* writer) {
  return writer->isBroadcast ? BroadcastMovieDuration(writer) : LongestTrack(writer);
}
