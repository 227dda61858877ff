/*
 * Builds the timecode track's record and its sample entry. MP4Writer_CreateTimecodeTrack copies
 * times, and for video also size and frame rate, from a reference track, and fills one table entry
 * that points at the timecode sample. MP4Writer_TimecodeEntry later turns that description into
 * the tmcd box, where a timecode override in the writer can replace the drop-frame choice and the
 * frame count.
 */
#include "core/plugins/isowriter/box/mp4_timecode.h"

#include <cstdlib>
#include <new>

#include "core/plugins/isowriter/box/mp4_sample_entry.h"

namespace {

constexpr uint32_t kTimecodeTableCapacity = 10;
constexpr uint32_t kTimecodeSampleSize = 4;
constexpr uint32_t kDropFrame = 0x1;

bool IsDropFrame(const MP4Writer* writer, const MP4TrackDescription* desc) {
  if (writer->timecodeOverride != 0) return writer->timecodeDropFrame != 0;
  return desc->tcFrameDuration == 100;  // a 1001-based NTSC rate
}

}  // namespace

MP4Track* MP4Writer_CreateTimecodeTrack(const MP4Writer* writer, int trackId, const MP4Track* reference) {
  MP4Track* track = new (std::nothrow) MP4Track;
  if (track == nullptr) return nullptr;
  // The zeroed table leaves the entry fields that are not set below at 0.
  track->entries = static_cast<MP4Entry*>(std::calloc(kTimecodeTableCapacity, sizeof(MP4Entry)));
  if (track->entries == nullptr) {
    delete track;
    return nullptr;
  }
  track->entryCapacity = kTimecodeTableCapacity;
  MP4Track_Init(&track->desc, MP4TRACK_TIMECODE, MP4_FOURCC('t', 'm', 'c', 'd'));
  if (reference->desc.kind == MP4TRACK_VIDEO) {
    track->desc.tcWidth = reference->desc.width;
    track->desc.tcHeight = reference->desc.height;
    track->desc.tcTimescale = reference->desc.frameRateNum;
    track->desc.tcFrameDuration = reference->desc.frameRateBase;
  }
  track->trackId = trackId;
  // The times are copied, so later changes to the reference do not reach this track. The writer's
  // timecodeSamplePos must likewise be set before the call.
  track->dtsStart = reference->dtsStart;
  track->duration = reference->duration;
  track->lastDts = reference->lastDts;
  MP4Entry& entry = track->entries[0];
  entry.pos = writer->timecodeSamplePos;
  entry.cts = 0;
  entry.duration = reference->duration;
  entry.size = kTimecodeSampleSize;
  entry.flags = 0;
  entry.temporalReference = -1;
  track->entryCount = 1;
  return track;
}

// The table came from calloc and the record from new, so each needs its own way of release.
void MP4Writer_FreeTimecodeTrack(MP4Track* track) {
  if (track == nullptr) return;
  std::free(track->entries);
  delete track;
}

BoxBuffer* MP4Writer_TimecodeEntry(const MP4Writer* writer, const MP4TrackDescription* desc) {
  BoxBuffer* entry = BoxBuffer_NewBox(MP4_FOURCC('t', 'm', 'c', 'd'));
  MP4Writer_PutEntryHeader(entry);
  BoxBuffer_Put32(entry, 0);  // reserved
  BoxBuffer_Put32(entry, IsDropFrame(writer, desc) ? kDropFrame : 0);
  if (desc->tcTimescale != 0 && desc->tcFrameDuration != 0) {
    // The frame count is stored in one byte, so a given rate outside 1 to 255 is ignored and the
    // count is derived instead.
    const bool givenRate = writer->timecodeOverride != 0 && writer->timecodeRate > 0 && writer->timecodeRate < 256;
    // Half the divisor is added to round to the nearest: 2997 / 100 gives 3047 / 100 = 30, where
    // plain division would give 29.
    const uint32_t frames =
        givenRate ? writer->timecodeRate : (desc->tcTimescale + desc->tcFrameDuration / 2) / desc->tcFrameDuration;
    BoxBuffer_Put32(entry, desc->tcTimescale);
    BoxBuffer_Put32(entry, desc->tcFrameDuration);
    BoxBuffer_Put8(entry, static_cast<uint8_t>(frames));
  } else {
    // Without a usable rate the same fields are still written, so the entry keeps its layout.
    BoxBuffer_Put32(entry, 0);
    BoxBuffer_Put32(entry, 1);
    BoxBuffer_Put8(entry, 25);
  }
  BoxBuffer_Put8(entry, 0);
  return entry;
}
