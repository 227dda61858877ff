// The sample table box of a track, built from its entries once the durations
// are in time-scale units.
#include "core/plugins/isowriter/box/mp4_composition.h"
#include "core/plugins/isowriter/box/mp4_sample_entry.h"
#include "core/plugins/isowriter/box/mp4_timecode.h"
#include "core/plugins/isowriter/box/mp4_timed_metadata.h"
#include "core/plugins/isowriter/box/mp4_writer.h"

namespace {

// Upper bounds of a movie box, to foresee whether fast start pushes chunk
// offsets past 4 GiB: per track headers, per sample table rows.
constexpr uint64_t kMoovBytesPerTrack = 65536;
constexpr uint64_t kMoovBytesPerEntry = 40;

bool IsBroadcastAudio(const MP4Writer* writer, const MP4Track* track) {
  return writer->isBroadcast && track->desc.kind == MP4TRACK_AUDIO;
}

bool IsBroadcastFrameVideo(const MP4Writer* writer, const MP4Track* track) {
  return writer->isBroadcast && track->desc.kind == MP4TRACK_VIDEO && writer->muxMode != MP4MUXTYPE_IMX;
}

// Bytes of one PCM frame, 0 when unknown.
uint32_t PcmFrameBytes(const MP4Track* track) {
  if (track->desc.blockAlign != 0) return track->desc.blockAlign;
  return track->desc.channels * track->desc.bitsPerSample / 8;
}

BoxBuffer* SampleEntry(MP4Writer* writer, MP4Track* track) {
  switch (track->desc.kind) {
    case MP4TRACK_VIDEO: return MP4Writer_VideoEntry(writer, track);
    case MP4TRACK_AUDIO: return MP4Writer_AudioEntry(writer, track);
    case MP4TRACK_TIMECODE: return MP4Writer_TimecodeEntry(writer, &track->desc);
    case MP4TRACK_METADATA: return MP4Writer_AMF0Entry();
    default: return nullptr;
  }
}

BoxBuffer* BuildStsd(MP4Writer* writer, MP4Track* track) {
  BoxBuffer* stsd = BoxBuffer_NewFullBox(MP4_FOURCC('s', 't', 's', 'd'), 0, 0);
  BoxBuffer* entry = SampleEntry(writer, track);
  // A kind without a sample entry gets an empty description list.
  BoxBuffer_Put32(stsd, entry != nullptr ? 1 : 0);
  if (entry != nullptr) BoxBuffer_Append(stsd, entry);
  return stsd;
}

// Broadcast PCM: one row of 1-unit samples covering the track's duration.
uint32_t PcmUnitCount(MP4Writer* writer, MP4Track* track) {
  const int64_t T = MP4Writer_TrackTimescale(writer, track);
  if (T == 0) return 0;
  const int64_t duration = MP4Writer_TrackDuration(writer, track) + 500000 / T;
  return static_cast<uint32_t>(duration * T / 1000000);
}

// The first positive duration of the table, 1 when there is none.
int64_t FirstPositiveDuration(const MP4Track* track) {
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    if (track->entries[i].duration > 0) return track->entries[i].duration;
  }
  return 1;
}

BoxBuffer* BuildStts(MP4Writer* writer, MP4Track* track) {
  BoxBuffer* stts = BoxBuffer_NewFullBox(MP4_FOURCC('s', 't', 't', 's'), 0, 0);
  if (writer->isBroadcast && track->desc.kind == MP4TRACK_TIMECODE) {
    BoxBuffer_Put32(stts, 1);
    BoxBuffer_Put32(stts, 1);
    BoxBuffer_Put32(stts, static_cast<uint32_t>(writer->firstTrackMovieDuration));
    return stts;
  }
  if (IsBroadcastAudio(writer, track)) {
    BoxBuffer_Put32(stts, 1);
    BoxBuffer_Put32(stts, PcmUnitCount(writer, track));
    BoxBuffer_Put32(stts, 1);
    return stts;
  }
  BoxBuffer_Put32(stts, 0);
  uint32_t rows = 0, count = 0;
  int64_t delta = FirstPositiveDuration(track);
  auto flush = [&] {
    BoxBuffer_Put32(stts, count);
    BoxBuffer_Put32(stts, static_cast<uint32_t>(delta));
    ++rows;
  };
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    // A duration of 0 or less joins the run it falls into (the first run
    // when it leads), so no row ever has a delta of 0 or less.
    const int64_t d = track->entries[i].duration > 0 ? track->entries[i].duration : delta;
    if (count > 0 && d != delta) {
      flush();
      count = 0;
    }
    delta = d;
    ++count;
  }
  if (count > 0) flush();
  BoxBuffer_Patch32(stts, 12, rows);
  return stts;
}

// Sample numbers (1-based) of the entries with the sync flag, from `first`.
BoxBuffer* BuildSyncList(uint32_t type, const MP4Track* track, uint32_t first) {
  BoxBuffer* box = BoxBuffer_NewFullBox(type, 0, 0);
  BoxBuffer_Put32(box, 0);
  uint32_t count = 0;
  for (uint32_t i = first; i < track->entryCount; ++i) {
    if (track->entries[i].flags & MP4_SAMPLE_SYNC) {
      BoxBuffer_Put32(box, i + 1);
      ++count;
    }
  }
  if (count == 0) {
    BoxBuffer_Free(box);
    return nullptr;
  }
  BoxBuffer_Patch32(box, 12, count);
  return box;
}

BoxBuffer* BuildStss(const MP4Writer* writer, const MP4Track* track) {
  if (!writer->isBroadcast) return BuildSyncList(MP4_FOURCC('s', 't', 's', 's'), track, 0);
  if (!IsBroadcastFrameVideo(writer, track)) return nullptr;
  BoxBuffer* stss = BoxBuffer_NewFullBox(MP4_FOURCC('s', 't', 's', 's'), 0, 0);
  BoxBuffer_Put32(stss, 1);
  BoxBuffer_Put32(stss, 1);
  return stss;
}

// Whether entry i starts a chunk of its own.
bool StartsChunk(const MP4Writer* writer, const MP4Track* track, uint32_t i) {
  if (i == 0 || writer->moovInAdvance || IsBroadcastAudio(writer, track)) return true;
  const MP4Entry& prev = track->entries[i - 1];
  return prev.pos + prev.size != track->entries[i].pos;
}

// Samples in the chunk that starts at `first` and ends before `end`.
uint32_t ChunkSamples(const MP4Track* track, bool pcmFrames, uint32_t first, uint32_t end) {
  if (!pcmFrames) return end - first;
  const uint32_t frameBytes = PcmFrameBytes(track);
  return frameBytes != 0 ? track->entries[first].size / frameBytes : end - first;
}

// stsc and the chunk offsets; `stcoLengthBefore` is where the offsets box
// goes inside stbl, so that stcoPos can be recorded.
void BuildChunks(MP4Writer* writer, MP4Track* track, uint64_t delta, BoxBuffer** stsc, BoxBuffer** stco) {
  *stsc = BoxBuffer_NewFullBox(MP4_FOURCC('s', 't', 's', 'c'), 0, 0);
  BoxBuffer_Put32(*stsc, 0);
  *stco = BoxBuffer_NewFullBox(track->useCo64 ? MP4_FOURCC('c', 'o', '6', '4') : MP4_FOURCC('s', 't', 'c', 'o'), 0, 0);
  BoxBuffer_Put32(*stco, 0);
  const bool pcmFrames = IsBroadcastAudio(writer, track);
  uint32_t chunks = 0, rows = 0, lastCount = 0;
  for (uint32_t first = 0; first < track->entryCount;) {
    uint32_t end = first + 1;
    while (end < track->entryCount && !StartsChunk(writer, track, end)) ++end;
    const uint64_t offset = track->entries[first].pos + delta;
    if (track->useCo64) {
      BoxBuffer_Put64(*stco, offset);
    } else {
      BoxBuffer_Put32(*stco, static_cast<uint32_t>(offset));
    }
    ++chunks;
    const uint32_t count = ChunkSamples(track, pcmFrames, first, end);
    if (rows == 0 || count != lastCount) {
      BoxBuffer_Put32(*stsc, chunks);
      BoxBuffer_Put32(*stsc, count);
      BoxBuffer_Put32(*stsc, 1);
      ++rows;
      lastCount = count;
    }
    first = end;
  }
  BoxBuffer_Patch32(*stsc, 12, rows);
  BoxBuffer_Patch32(*stco, 12, chunks);
}

BoxBuffer* BuildStsz(MP4Writer* writer, MP4Track* track) {
  BoxBuffer* stsz = BoxBuffer_NewFullBox(MP4_FOURCC('s', 't', 's', 'z'), 0, 0);
  const uint32_t n = track->entryCount;
  if (track->desc.kind == MP4TRACK_TIMECODE) {
    BoxBuffer_Put32(stsz, 4);
    BoxBuffer_Put32(stsz, 1);
    return stsz;
  }
  if (IsBroadcastAudio(writer, track)) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += track->entries[i].size;
    const uint32_t frameBytes = PcmFrameBytes(track);
    BoxBuffer_Put32(stsz, 1);
    BoxBuffer_Put32(stsz, frameBytes != 0 ? static_cast<uint32_t>(total / frameBytes) : PcmUnitCount(writer, track));
    return stsz;
  }
  if (writer->muxMode == MP4MUXTYPE_IMX && track->desc.kind == MP4TRACK_VIDEO) {
    bool same = true;
    for (uint32_t i = 1; i < n && same; ++i) same = track->entries[i].size == track->entries[0].size;
    if (same) {
      BoxBuffer_Put32(stsz, n > 0 ? track->entries[0].size : 0);
      BoxBuffer_Put32(stsz, n);
      return stsz;
    }
  }
  BoxBuffer_Put32(stsz, 0);
  BoxBuffer_Put32(stsz, n);
  for (uint32_t i = 0; i < n; ++i) BoxBuffer_Put32(stsz, track->entries[i].size);
  return stsz;
}

// Sample dependency flags: 0x40 for reference frames, 0x08 for B frames.
BoxBuffer* BuildSdtp(const MP4Track* track) {
  BoxBuffer* sdtp = BoxBuffer_NewFullBox(MP4_FOURCC('s', 'd', 't', 'p'), 0, 0);
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    const uint32_t f = track->entries[i].flags;
    BoxBuffer_Put8(sdtp, (f & (MP4_SAMPLE_SYNC | MP4_SAMPLE_P)) ? 0x40 : (f & MP4_SAMPLE_B) ? 0x08 : 0x00);
  }
  return sdtp;
}

}  // namespace

bool MP4Writer_NeedsCo64(const MP4Writer* writer) {
  if (writer->moovInAdvance || writer->pos >= k4GiB) return true;
  if (!writer->fastStart) return false;
  // Fast start moves the media data behind the movie box.
  uint64_t moovBound = kMoovBytesPerTrack * (writer->tracks.size() + 1);
  for (const MP4Track* track : writer->tracks) moovBound += kMoovBytesPerEntry * track->entryCount;
  return writer->pos + moovBound >= k4GiB;
}

BoxBuffer* MP4Writer_BuildStbl(MP4Writer* writer, MP4Track* track, uint64_t chunkOffsetDelta) {
  track->useCo64 = MP4Writer_NeedsCo64(writer);
  BoxBuffer* stbl = BoxBuffer_NewBox(MP4_FOURCC('s', 't', 'b', 'l'));
  BoxBuffer_Append(stbl, BuildStsd(writer, track));
  BoxBuffer_Append(stbl, BuildStts(writer, track));
  if (BoxBuffer* stss = BuildStss(writer, track)) BoxBuffer_Append(stbl, stss);
  BoxBuffer *stsc = nullptr, *stco = nullptr;
  BuildChunks(writer, track, chunkOffsetDelta, &stsc, &stco);
  BoxBuffer_Append(stbl, stsc);
  BoxBuffer_Append(stbl, BuildStsz(writer, track));
  if (stbl != nullptr) track->stcoPos = stbl->length + 16;
  BoxBuffer_Append(stbl, stco);
  if (track->desc.kind == MP4TRACK_VIDEO) {
    bool failed = false;
    const CompositionBoxes composition = MP4Writer_BuildCompositionOffsets(writer, track, &failed);
    if (composition.ctts != nullptr || failed) {
      BoxBuffer_Append(stbl, composition.ctts);
      BoxBuffer_Append(stbl, composition.cslg);
    }
  }
  if (IsBroadcastFrameVideo(writer, track)) {
    if (BoxBuffer* stps = BuildSyncList(MP4_FOURCC('s', 't', 'p', 's'), track, 1)) BoxBuffer_Append(stbl, stps);
    BoxBuffer_Append(stbl, BuildSdtp(track));
  }
  return stbl;
}
