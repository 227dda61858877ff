// The in-memory sample table of a track: appending entries while samples are
// written, and the passes that turn the durations into time-scale units.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/debuglog.h"
#include "core/plugins/isowriter/box/mp4_timeline.h"
#include "core/plugins/isowriter/box/mp4_writer.h"
#include "winbase/thread.h"

namespace {

constexpr int kDurationWindowBack = 10;
constexpr int kDurationWindow = 20;
constexpr int64_t kLargestCtsStep = 0x0FFFFFFF;  // microseconds; larger steps are gaps, not frames

bool TryGrow(MP4Track* track, uint32_t step) {
  const uint64_t capacity = uint64_t(track->entryCapacity) + step;
  if (capacity > UINT32_MAX || capacity > SIZE_MAX / sizeof(MP4Entry)) return false;
  auto* entries = static_cast<MP4Entry*>(std::realloc(track->entries, capacity * sizeof(MP4Entry)));
  if (entries == nullptr) return false;
  std::memset(entries + track->entryCapacity, 0, size_t(step) * sizeof(MP4Entry));
  track->entries = entries;
  track->entryCapacity = static_cast<uint32_t>(capacity);
  return true;
}

// Grows the table by a tenth (at least 1000 entries), with one retry after
// 1 ms; false (logged) when the memory is not there.
bool Grow(MP4Track* track) {
  const uint32_t step = track->entryCapacity / 10 > 999 ? track->entryCapacity / 10 : 1000;
  if (TryGrow(track, step)) return true;
  Sleep(1);
  if (TryGrow(track, step)) return true;
  orvaDbgLog(TRACE, 0, L"AddSampleToStream: Error - Reallocation failed - entries: %d + %d", track->entryCapacity,
             step);
  return false;
}

void LogEntry(const MP4Track* track, uint32_t index, const MP4Entry& e) {
  if (track->desc.kind == MP4TRACK_VIDEO) {
    orvaDbgLog(TRACE, 7, L"Video STTS %d  %d  %I64d  %I64d  %d  %d", index, e.flags, e.cts, e.duration, e.size,
               e.temporalReference);
  } else if (track->desc.kind == MP4TRACK_AUDIO) {
    orvaDbgLog(TRACE, 7, L"Audio STTS %d  %d  %I64d  %I64d  %d  ", index, e.flags, e.cts, e.duration, e.size);
  }
}

// The display step of entry i: the smallest positive distance from its
// presentation time to that of an entry nearby; its own duration without one.
int64_t DisplayStep(const MP4Track* track, uint32_t i) {
  const int64_t begin = std::max<int64_t>(0, int64_t(i) - kDurationWindowBack);
  const int64_t end = std::min<int64_t>(track->entryCount, begin + kDurationWindow);
  int64_t best = 0;
  for (int64_t j = begin; j < end; ++j) {
    const int64_t step = track->entries[j].cts - track->entries[i].cts;
    if (step > 0 && step < kLargestCtsStep && (best == 0 || step < best)) best = step;
  }
  return best > 0 ? best : track->entries[i].duration;
}

bool HasDisplaySteps(MP4TrackKind kind) {
  return kind == MP4TRACK_VIDEO || kind == MP4TRACK_AUDIO || kind == MP4TRACK_METADATA;
}

}  // namespace

HRESULT AddSampleToStream(MP4Writer* writer, MP4Track* track, SampleBlock* block, uint64_t pos, uint32_t size,
                          int64_t cts, int64_t duration, uint32_t flags) {
  (void)writer;
  // A growth that failed before is retried before anything is stored.
  if (track->entryCount + 1 >= track->entryCapacity && !Grow(track)) return E_FAIL;
  const int64_t dts = block != nullptr ? block->dts : kBlockNoTime;
  if (block != nullptr && block->dts <= track->dtsStart) {
    track->dtsStart = block->dts;
    block->dts = 0;
  }
  const uint32_t index = track->entryCount;
  MP4Entry& e = track->entries[index];
  e.pos = pos;
  e.size = size;
  e.cts = cts;
  e.duration = duration;
  e.reordered = 0;
  e.flags = flags;
  e.temporalReference = block != nullptr ? block->temporalReference : -1;
  e.dts = dts;
  LogEntry(track, index, e);
  ++track->entryCount;
  if (track->entryCount == track->entryCapacity - 1) Grow(track);  // a failure is retried by the next call
  return 0;
}

void MP4Writer_BuildSampleTimes(MP4Writer* writer, MP4Track* track) {
  const int64_t T = MP4Writer_TrackTimescale(writer, track);
  MP4Track_ResolveMissingTimes(track);
  if (!writer->isBroadcast) {
    MP4Writer_TimeSamples(track, T);
    return;
  }
  if (T == 0) return;
  const bool displaySteps = HasDisplaySteps(track->desc.kind);
  const bool oneFrameEach = writer->isBroadcast && track->desc.kind == MP4TRACK_VIDEO;
  int64_t sumUs = 0;     // S
  int64_t sumUnits = 0;  // U
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    MP4Entry& e = track->entries[i];
    // The step reads only presentation times, which this loop leaves alone.
    if (displaySteps) e.duration = DisplayStep(track, i);
    sumUs += e.duration;
    // Each entry ends where the exact running total does, so rounding errors
    // do not add up.
    e.duration = oneFrameEach ? int64_t(track->desc.frameRateBase) : (sumUs - sumUnits * 1000000 / T) * T / 1000000;
    sumUnits += e.duration;
  }
}

int MP4Writer_ResyncVideo(MP4Writer* writer, MP4Track* video, MP4Track* audio) {
  if (video == nullptr || audio == nullptr) return -1;
  const int64_t rate = audio->desc.sampleRate;
  if (rate == 0) return -2;
  const int64_t Tv = MP4Writer_TrackTimescale(writer, video);
  const int64_t Ta = MP4Writer_TrackTimescale(writer, audio);
  if (Tv == 0 || Ta == 0) return -3;
  const int64_t frame = rate * 1024 / Ta;  // one audio frame in audio units
  int64_t nominalEnd = 0;                  // N of the previous audio entry
  int64_t sumA = 0, sumD = 0;
  int64_t videoStart = 0;  // P
  uint32_t u = 0;
  for (uint32_t k = 0; k < audio->entryCount; ++k) {
    MP4Entry& a = audio->entries[k];
    const int64_t actualEnd = nominalEnd + a.duration;  // E
    nominalEnd = int64_t(k + 1) * frame;                // N
    const int64_t d = nominalEnd - actualEnd;
    a.duration += d;
    while (u < video->entryCount) {
      if (u >= 1 && actualEnd * Tv / Ta <= videoStart) {
        int64_t& vd = video->entries[u - 1].duration;
        const int64_t add = d * Tv / Ta;
        vd += add;
        sumA += add;
        sumD += d;
        const int64_t error = sumD * Tv / Ta - sumA;
        const int64_t fix = error >= 2 ? error - 1 : error <= -2 ? error + 1 : 0;
        vd += fix;
        sumA += fix;
        if (vd <= 0) vd = 1;
        break;
      }
      videoStart += video->entries[u].duration;
      ++u;
    }
  }
  return 0;
}
