#include "core/plugins/isowriter/box/mp4_timeline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Samples whose times vote on where an audio track starts: one bad stamp among
// them does not move the start.
constexpr uint32_t kStartVotes = 15;
// Samples on either side whose stamps vote on where a sample's stamp lies.
constexpr uint32_t kDeviationReach = 2;
// The sink's stamps are whole milliseconds: each within half of one of the truth.
constexpr int64_t kHalfMillisecond = 500;

bool HasTime(const MP4Entry& e) { return e.cts != kBlockNoTime; }

int64_t Median(std::vector<int64_t> values) {
  const auto middle = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Positive steps between consecutive entries that both have a time.
std::vector<int64_t> TimeSteps(const MP4Track* track) {
  std::vector<int64_t> steps;
  for (uint32_t i = 1; i < track->entryCount; ++i) {
    const MP4Entry& a = track->entries[i - 1];
    const MP4Entry& b = track->entries[i];
    if (HasTime(a) && HasTime(b) && b.cts > a.cts) steps.push_back(b.cts - a.cts);
  }
  return steps;
}

// The decode times given with the samples can be used when every sample has
// one, they never go back and no sample is decoded after it is shown. (A
// caller that gives the presentation time twice passes this test only for a
// stream without reordering, where the two agree.)
bool HasDecodeTimes(const MP4Track* track) {
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    const MP4Entry& e = track->entries[i];
    if (e.dts == kBlockNoTime || e.dts > e.cts) return false;
    if (i > 0 && e.dts < track->entries[i - 1].dts) return false;
  }
  return true;
}

// Duration of a track's only sample: its own length, else one frame.
int64_t LoneSampleUnits(const MP4Track* track, int64_t timescale) {
  const int64_t length = MP4_Rescale(track->entries[0].duration, timescale, kMicroseconds);
  if (length > 0) return length;
  return std::max<int64_t>(1, static_cast<int64_t>(MP4Writer_FrameDuration(track, timescale)));
}

void TimeByStamps(MP4Track* track, int64_t timescale) {
  const uint32_t n = track->entryCount;
  int64_t start = INT64_MAX;
  for (uint32_t i = 0; i < n; ++i) start = std::min(start, track->entries[i].cts);
  track->startTime = start;

  std::vector<int64_t> shown(n), decoded(n);
  for (uint32_t i = 0; i < n; ++i) shown[i] = MP4_Rescale(track->entries[i].cts - start, timescale, kMicroseconds);
  if (HasDecodeTimes(track)) {
    for (uint32_t i = 0; i < n; ++i) decoded[i] = MP4_Rescale(track->entries[i].dts - start, timescale, kMicroseconds);
  } else {
    decoded = shown;
    std::sort(decoded.begin(), decoded.end());
  }
  // Decode times rise by at least one unit; the offsets then make up for the
  // most a decode time runs ahead of its presentation, so none is negative.
  int64_t lag = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0) decoded[i] = std::max(decoded[i], decoded[i - 1] + 1);
    lag = std::max(lag, decoded[i] - shown[i]);
  }
  bool reordered = false;
  track->compositionOffsets.assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t offset = std::min<int64_t>(shown[i] - decoded[i] + lag, INT32_MAX);
    track->compositionOffsets[i] = static_cast<int32_t>(offset);
    reordered = reordered || offset != 0;
  }
  if (!reordered) track->compositionOffsets.clear();
  // Each sample lasts until the next is decoded; the last as long as the one before.
  for (uint32_t i = 0; i + 1 < n; ++i) track->entries[i].duration = decoded[i + 1] - decoded[i];
  track->entries[n - 1].duration = n > 1 ? track->entries[n - 2].duration : LoneSampleUnits(track, timescale);
}

// Where an audio track starts (microseconds), from the first samples' votes
// (each one's stamp less the samples before it): the median, so one bad stamp
// moves nothing. Whole-millisecond stamps each bound the start to within half
// a millisecond, so the votes near the median share an interval that holds
// it; where frames are no whole number of milliseconds (1024 samples at 44.1
// or 48 kHz) the stamps' roundings differ and its middle is exact to a few
// microseconds. Votes that share none (stamps that jitter) leave the median.
int64_t StartFromVotes(const std::vector<int64_t>& votes) {
  if (votes.empty()) return 0;
  const int64_t median = Median(votes);
  int64_t low = INT64_MIN, high = INT64_MAX;
  for (int64_t vote : votes) {
    if (std::llabs(vote - median) > 2 * kHalfMillisecond) continue;
    low = std::max(low, vote - kHalfMillisecond);
    high = std::min(high, vote + kHalfMillisecond);
  }
  return low <= high ? low + (high - low) / 2 : median;
}

// Bytes of one PCM frame, 0 for other codes.
uint32_t PcmFrameBytes(const MP4TrackDescription& desc) {
  if (desc.fourcc != MP4_FOURCC('a', 'r', 'a', 'w')) return 0;
  return desc.blockAlign != 0 ? desc.blockAlign : desc.channels * desc.bitsPerSample / 8;
}

// The frame lengths (in samples) a compressed audio code has; a length
// measured from the time stamps that comes within 2% of one is taken as it.
int64_t NearestCodecFrame(uint32_t fourcc, int64_t units) {
  static const struct {
    uint32_t fourcc;
    int64_t lengths[4];
  } kFrames[] = {
      {MP4_FOURCC('m', 'p', '4', 'a'), {1024, 960, 2048, 1920}},
      {MP4_FOURCC('m', 'p', 'g', 'a'), {1152, 576, 384, 0}},
      {MP4_FOURCC('s', 'a', 'm', 'r'), {160, 0, 0, 0}},
      {MP4_FOURCC('s', 'a', 'w', 'b'), {320, 0, 0, 0}},
  };
  for (const auto& codec : kFrames) {
    if (codec.fourcc != fourcc) continue;
    for (int64_t length : codec.lengths) {
      if (length > 0 && std::llabs(units - length) * 50 <= length) return length;
    }
  }
  return units;
}

// The length of one compressed audio frame in time-scale units: the mean step
// between the samples' times, over the steps near the median (time stamps
// rounded to milliseconds alternate around the true length; gaps and bad
// stamps stay out); the samples' own lengths when there are no steps.
int64_t AudioFrameUnits(const MP4Track* track, int64_t timescale) {
  std::vector<int64_t> steps = TimeSteps(track);
  if (steps.empty()) {
    for (uint32_t i = 0; i < track->entryCount; ++i) {
      if (track->entries[i].duration > 0) steps.push_back(track->entries[i].duration);
    }
  }
  if (steps.empty()) return 1;
  const int64_t median = Median(steps);
  double sum = 0;
  int count = 0;
  for (int64_t step : steps) {
    if (step * 4 >= median * 3 && step * 4 <= median * 5) sum += double(step), ++count;
  }
  const auto units = static_cast<int64_t>(std::llround(sum / count * double(timescale) / kMicroseconds));
  return std::max<int64_t>(1, NearestCodecFrame(track->desc.fourcc, units));
}

// Where each sample's stamp lies against the samples laid back to back
// (units; 0 for a sample without a time), as the median of its own and its
// neighbours' (two either side): one bad stamp moves nothing, while a gap or
// a drift, which every later stamp shares, comes through.
std::vector<int64_t> StampDeviations(const MP4Track* track, const std::vector<int64_t>& laid, int64_t start,
                                     int64_t timescale) {
  const uint32_t n = track->entryCount;
  std::vector<int64_t> raw(n, 0);
  std::vector<bool> timed(n, false);
  for (uint32_t i = 0; i < n; ++i) {
    const MP4Entry& e = track->entries[i];
    if (!HasTime(e)) continue;
    raw[i] = MP4_Rescale(e.cts - start, timescale, kMicroseconds) - laid[i];
    timed[i] = true;
  }
  std::vector<int64_t> filtered(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<int64_t> window;
    for (uint32_t j = i < kDeviationReach ? 0 : i - kDeviationReach; j < n && j <= i + kDeviationReach; ++j) {
      if (timed[j]) window.push_back(raw[j]);
    }
    filtered[i] = window.empty() ? (i > 0 ? filtered[i - 1] : 0) : Median(window);
  }
  return filtered;
}

// Audio samples last their own length (PCM its sample frames, compressed
// audio one codec frame) as long as their stamps agree within a quarter of
// a frame, so the rounding of millisecond stamps never makes one longer or
// shorter. Stamps that part further steer the samples back: a gap of more
// than a frame becomes a longer sample before it, so the audio after it
// plays at its time; a slower drift is followed by lengthening or shortening
// samples just enough (never below half their length) to stay within the
// quarter frame.
void TimeAudio(MP4Track* track, int64_t timescale) {
  const uint32_t n = track->entryCount;
  const uint32_t frameBytes = PcmFrameBytes(track->desc);
  const int64_t frameUnits = frameBytes != 0 ? 0 : AudioFrameUnits(track, timescale);
  std::vector<int64_t> own(n), laid(n);
  std::vector<int64_t> starts;  // every timed sample among the first votes for the track's start
  int64_t elapsed = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const MP4Entry& e = track->entries[i];
    if (i < kStartVotes && HasTime(e)) starts.push_back(e.cts - MP4_Rescale(elapsed, kMicroseconds, timescale));
    own[i] = frameBytes != 0 ? std::max<int64_t>(1, e.size / frameBytes) : frameUnits;
    laid[i] = elapsed;
    elapsed += own[i];
  }
  track->startTime = StartFromVotes(starts);
  track->compositionOffsets.clear();

  const std::vector<int64_t> deviation = StampDeviations(track, laid, track->startTime, timescale);
  int64_t shift = 0;  // how far the samples are moved from back to back
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t previous = shift;
    const int64_t tolerance = std::max<int64_t>(1, own[i] / 4);
    if (i > 0 && deviation[i] - shift > own[i - 1]) {
      shift = deviation[i];
    } else if (i > 0 && deviation[i] - shift > tolerance) {
      shift = deviation[i] - tolerance;
    } else if (i > 0 && shift - deviation[i] > tolerance) {
      shift = std::max(deviation[i] + tolerance, shift - own[i - 1] / 2);
    }
    if (i > 0) track->entries[i - 1].duration = own[i - 1] + shift - previous;
    track->entries[i].duration = own[i];
  }
}

}  // namespace

int64_t MP4_Rescale(int64_t value, int64_t num, int64_t den) {
  if (den == 0) return 0;
  __int128 product = static_cast<__int128>(value) * num;
  if (den < 0) product = -product, den = -den;
  const __int128 magnitude = ((product < 0 ? -product : product) + den / 2) / den;
  const __int128 rounded = product < 0 ? -magnitude : magnitude;
  return static_cast<int64_t>(std::clamp<__int128>(rounded, INT64_MIN, INT64_MAX));
}

void MP4Track_ResolveMissingTimes(MP4Track* track) {
  const uint32_t n = track->entryCount;
  uint32_t first = n;
  bool missing = false;
  for (uint32_t i = 0; i < n; ++i) {
    MP4Entry& e = track->entries[i];
    if (!HasTime(e) && e.dts != kBlockNoTime) e.cts = e.dts;
    if (first == n && HasTime(e)) first = i;
    missing = missing || !HasTime(e);
  }
  if (!missing) return;
  const std::vector<int64_t> steps = TimeSteps(track);
  const int64_t step =
      !steps.empty() ? Median(steps) : static_cast<int64_t>(MP4Writer_FrameDuration(track, kMicroseconds));
  const int64_t origin = first < n ? track->entries[first].cts - int64_t(first) * step : 0;
  for (uint32_t i = 0; i < n; ++i) {
    MP4Entry& e = track->entries[i];
    if (!HasTime(e)) e.cts = i == 0 ? origin : track->entries[i - 1].cts + step;
  }
}

void MP4Writer_TimeSamples(MP4Track* track, int64_t timescale) {
  if (track->entryCount == 0 || timescale <= 0) return;
  if (track->desc.kind == MP4TRACK_AUDIO) {
    TimeAudio(track, timescale);
  } else {
    TimeByStamps(track, timescale);
  }
}

int64_t MP4Writer_MediaDuration(const MP4Track* track) {
  int64_t sum = 0;
  for (uint32_t i = 0; i < track->entryCount; ++i) sum += std::max<int64_t>(0, track->entries[i].duration);
  return sum;
}

MP4CompositionWindow MP4Writer_CompositionWindow(const MP4Track* track) {
  const std::vector<int32_t>& offsets = track->compositionOffsets;
  if (offsets.empty() || offsets.size() != track->entryCount) return {0, MP4Writer_MediaDuration(track)};
  MP4CompositionWindow window{INT64_MAX, INT64_MIN};
  int64_t decode = 0;
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    const int64_t duration = std::max<int64_t>(0, track->entries[i].duration);
    window.start = std::min(window.start, decode + offsets[i]);
    window.end = std::max(window.end, decode + offsets[i] + duration);
    decode += duration;
  }
  return window;
}
