/*
 * Opens a movie, turns its usable tracks into output pins and chooses where in each track a run
 * begins. BuildOutputs creates the file object and gives each track to AddTrackOutput, which adds
 * the pin and a position entry. Those positions are the shared state: PrepareDemux sets them to
 * the first samples, InternalSeek moves them to a requested time, and the delivery loop advances
 * them. Video tracks are placed before the others during a seek, because a key frame found there
 * can pull the start time back for the rest.
 */
#include "core/plugins/splitters/isoreader/mp4_splitter_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/isoreader/mp4_media_types.h"
#include "strmbase/uuids.h"
#include "winbase/hresult.h"
#include "winbase/text.h"

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

}  // namespace

CMP4SplitterFilter::CMP4SplitterFilter(IUnknown* outer, HRESULT* result, int fixedAudioChannel)
    : CBaseSplitterFilter(nullptr, outer, result, CLSID_MP4Splitter), fixedAudioChannel_(fixedAudioChannel) {
  orvaDbgLog(TRACE, 0, "Build: %s , %s", __DATE__, __TIME__);
}

CMP4SplitterFilter::~CMP4SplitterFilter() { file_.reset(); }

// The filter is returned even if its constructor stored a failure, so the caller must check
// *result as well as the pointer.
CUnknown* CMP4SplitterFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  auto* filter = new (std::nothrow) CMP4SplitterFilter(outer, result, 0);
  if (!filter) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT CMP4SplitterFilter::BuildOutputs(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  file_.reset();
  HRESULT hr = S_OK;
  auto file = std::unique_ptr<CMP4SplitterFile>(new (std::nothrow) CMP4SplitterFile(reader, &hr));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  // The file is kept only once it has opened. After a failure file_ stays null, and the key-frame
  // queries answer E_UNEXPECTED.
  file_ = std::move(file);
  duration_ = stop_ = newStop_ = current_ = newStart_ = 0;
  intraOnly_ = false;
  if (fixedAudioChannel_ > 0) orvaDbgLog(TRACE, 0, "Filter has fixed audio channel %d", fixedAudioChannel_);
  // Not null here: the constructor reports success only when a movie was found.
  iso::IsoFile* movie = file_->GetMovie();
  orvaDbgLog(TRACE, 0, "MovieInfo got %d tracks", static_cast<int>(movie->Tracks().size()));
  if (movie->HasMovieHeader()) {
    duration_ = static_cast<REFERENCE_TIME>(iso::UnitsToMs(movie->MovieDuration(), movie->MovieTimeScale())) * 10000;
  }
  TrackTypeContext context;
  context.fixedAudioChannel = fixedAudioChannel_;
  int number = 0;
  // One context serves all the tracks, so their order in the file can affect the types they get.
  for (auto& track : movie->Tracks()) AddTrackOutput(track.get(), ++number, &context);
  intraOnly_ = context.intraOnly;
  // Must follow the loop, since AddTrackOutput can raise duration_.
  SetStopTimes(GetFileDuration());
  orvaDbgLog(TRACE, 1, "Finished creating output pins");
  return GetPinCount() > 1 ? S_OK : E_FAIL;
}

bool CMP4SplitterFilter::AddTrackOutput(iso::IsoTrack* track, int number, TrackTypeContext* context) {
  const std::string& name = track->Name();
  const int id = static_cast<int>(track->Id());
  const int kind = track->GetKind();
  auto skip = [&](const char* why) {
    orvaDbgLog(TRACE, 0, "Skipping track index: %d id: %d name: \"%s\" type: %d - %s", number, id, name.c_str(), kind,
               why);
    return false;
  };
  if (kind != iso::IsoTrack::kAudio && kind != iso::IsoTrack::kVideo && kind != iso::IsoTrack::kText) {
    return skip("unknown type");
  }
  if (!track->Damage().empty()) orvaDbgLog(ERROR, 0, "Track %d damaged: %s", id, track->Damage().c_str());
  iso::SampleInfo first;
  // The media types are built from the first sample's description, so a track lacking either gets
  // no pin.
  if (track->GetSample(0, &first) != iso::kSuccess) return skip("failed to retrieve first sample");
  if (first.descriptionIndex == -1) return skip("failed to retrieve sample description");
  int pcmMode = 0;
  std::vector<CMediaType> types = TrackMediaTypes(*track, first, file_.get(), context, &pcmMode);
  if (types.empty()) return skip("failed to retrieve track media type");

  REFERENCE_TIME d = static_cast<REFERENCE_TIME>(track->DurationMs()) * 10000;
  iso::SampleInfo last;
  if (track->SampleCount() > 1 && track->GetSample(track->SampleCount() - 1, &last) == iso::kSuccess) {
    // The last sample's time replaces the stated duration only if they differ by more than a
    // second. A stated 10 s with a last time of 1079999 at scale 90000 gives 12 s and is replaced;
    // 10.5 s would not be. The limit keeps the value within 64 bits for the cast.
    const double end = (static_cast<double>(last.cts) + 1) * kUnitsPerSecond / track->TimeScale();
    const auto e = static_cast<REFERENCE_TIME>(std::min(end, 9.0e18));
    if (std::llabs(e - d) > kUnitsPerSecond) d = e;
  }
  duration_ = std::max<REFERENCE_TIME>(duration_, d);

  const std::wstring pinName =
      (name.empty() ? std::wstring(L"Output") : winbase::ToWide(name)) + L" " + std::to_wstring(id);
  HRESULT hr = S_OK;
  auto* pin = new CBaseSplitterOutputPin(std::move(types), pinName.c_str(), this, FilterLock(), &hr, 1);
  if (!name.empty()) pin->SetPropertyText(L"NAME", winbase::ToWide(name).c_str());
  // DeliverSample reads this mode back from the track for each audio packet.
  track->SetPcmMode(pcmMode);
  orvaDbgLog(TRACE, 1, "Track index: %d id: %d name: \"%s\" type: %d - creating output pin", number, id, name.c_str(),
             kind);
  hr = AddTrackPin(track->Id(), pin);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 0, "Track index: %d id: %d name: \"%s\" type: %d - Failed to add output pin hr: %d", number, id,
               name.c_str(), kind, static_cast<int>(hr));
  }
  // Tracks that share an id also share one position.
  if (!file_->FindPosition(track->Id())) file_->AddPosition(track->Id());
  return true;
}

// Takes off the edit offset and scales to 100 ns units: time 3000 with offset 1000 at scale 1000
// gives 20000000, or 2 s. The subtraction is done in double so that a time before the offset turns
// negative instead of wrapping, and the clamp comes before the cast because converting an
// out-of-range double is undefined.
REFERENCE_TIME CMP4SplitterFilter::PacketTime(const iso::IsoTrack& track, std::uint64_t time) {
  const double units = static_cast<double>(kUnitsPerSecond) / track.TimeScale() *
                       (static_cast<double>(time) - static_cast<double>(track.EditOffset()));
  constexpr double kLimit = 9.0e18;
  return MapSampleTime(static_cast<REFERENCE_TIME>(std::clamp(units, -kLimit, kLimit)));
}

bool CMP4SplitterFilter::PrepareDemux() {
  if (!file_ || !file_->GetMovie()) return false;
  for (TrackPosition& position : file_->Positions()) {
    position.index = 0;
    position.time = 0;
    iso::SampleInfo sample;
    iso::IsoTrack* track = file_->GetMovie()->FindTrack(position.trackId);
    // The first sample's composition time need not be 0, so it is read from the table.
    if (track && track->GetSample(0, &sample) == iso::kSuccess) position.time = sample.cts;
  }
  return true;
}

void CMP4SplitterFilter::SeekDemux(REFERENCE_TIME start) {
  AdjustSeekTime(&start);
  InternalSeek(start);
}

// Turns the time into milliseconds and places the tracks in two passes, video first.
void CMP4SplitterFilter::InternalSeek(REFERENCE_TIME t) {
  orvaDbgLog(TRACE, 1, "Performing internal seek");
  bool keyFrameMode = false;
  if (!intraOnly_ && t > 0) {
    UINT count = 0;
    // With at least three sync samples, video starts at a key frame. Otherwise the seek backs up
    // by one second, so 5 s becomes 4 s and 0.6 s becomes 0. Intra-only files need neither and
    // start at the time asked for.
    if (CountKeyFrames(&count) == S_OK && count >= 3) {
      keyFrameMode = true;
    } else if (t > kUnitsPerSecond && duration_ > 0) {
      t -= kUnitsPerSecond;
    } else {
      t = 0;
    }
  }
  // Negative times become 0, and the value is held to the 32 bits of the millisecond lookup.
  auto m = static_cast<std::uint32_t>(std::clamp<REFERENCE_TIME>(t / 10000, 0, UINT32_MAX));
  iso::IsoFile* movie = file_->GetMovie();
  // Captures m by reference, so calls made after a key frame has lowered it use the earlier time.
  auto place = [&](TrackPosition& position, iso::IsoTrack& track) {
    iso::SampleInfo sample;
    if (track.IndexForMs(m, &position.index) != iso::kSuccess) {
      // Past the track's end it has nothing left; a table that cannot answer starts over.
      position.index =
          track.Table().EndTime() * 1000 / std::max<std::uint32_t>(track.TimeScale(), 1) <= m ? track.SampleCount() : 0;
    }
    if (track.GetSample(position.index, &sample) == iso::kSuccess) return position.time = sample.cts, true;
    return false;
  };
  for (TrackPosition& position : file_->Positions()) {
    iso::IsoTrack* track = movie->FindTrack(position.trackId);
    if (!track || track->GetKind() != iso::IsoTrack::kVideo) continue;
    if (!place(position, *track)) {
      orvaDbgLog(TRACE, 0, "Failed to get video sample and time for current index %d",
                 static_cast<int>(position.index));
    }
    if (!keyFrameMode) continue;
    const std::uint64_t k = FindKeyFrameIndex(*track, position.index);
    if (k == position.index) continue;
    orvaDbgLog(TRACE, 1, "New seek index with preroll %d -> %d", static_cast<int>(position.index), static_cast<int>(k));
    iso::SampleInfo key;
    if (track->GetSample(k, &key) != iso::kSuccess) {
      orvaDbgLog(TRACE, 0, "Failed to get sample and time for new index %d", static_cast<int>(k));
      continue;
    }
    position.index = k;
    position.time = key.dts;
    const std::uint32_t keyMs = iso::UnitsToMs(key.dts, track->TimeScale());
    // For a seek to 7300 ms with the key frame at 6000 ms, m drops to 6000, and audio then starts
    // along with the picture instead of 1.3 s after it.
    if (keyMs < m) {
      orvaDbgLog(TRACE, 1, "New seek time with preroll %d -> %d", static_cast<int>(m), static_cast<int>(keyMs));
      m = keyMs;
    }
  }
  // Has to run after the video pass, when m has its final value.
  for (TrackPosition& position : file_->Positions()) {
    iso::IsoTrack* track = movie->FindTrack(position.trackId);
    if (track && track->GetKind() != iso::IsoTrack::kVideo) place(position, *track);
  }
}

// The tables number samples from 1 while indexes start at 0, hence the subtractions. With sync
// samples 1, 31 and 61, index 45 gives 30. If the first sync sample lies after the index, that one
// is returned, and without usable entries the index comes back unchanged.
std::uint64_t CMP4SplitterFilter::FindKeyFrameIndex(const iso::IsoTrack& track, std::uint64_t a) {
  const auto& sync = track.Table().SyncSamples();
  const auto& partial = track.Table().PartialSyncSamples();
  std::uint64_t s = 0;
  bool found = false;
  if (!sync.empty()) {
    s = std::uint64_t(sync.front()) - 1;
    for (std::uint32_t number : sync) {
      if (number >= 1 && number - 1 <= a) s = std::max<std::uint64_t>(s, number - 1);
    }
    if (s > a) s = std::uint64_t(sync.front()) - 1;
    found = true;
  }
  if (!partial.empty()) {
    std::size_t k = 0;
    for (std::uint32_t number : partial) k += number >= 1 && number - 1 <= a;
    // Takes the entry before the last one reached, which relies on ascending order: with 11, 21,
    // 41 and index 30, two entries are reached and 11 is used, index 10. With fewer than two
    // reached it tries the first entry, and ignores it if it lies after the index.
    const std::uint64_t p = std::uint64_t(k >= 2 ? partial[k - 2] : partial.front()) - 1;
    if (p <= a) return std::max(s, p);
  }
  return found ? s : a;
}

// The search follows the order of the positions, not of the file. Partial sync entries alone are
// enough to qualify, so callers still have to test the sync table for being empty.
iso::IsoTrack* CMP4SplitterFilter::KeyFrameTrack() {
  for (const TrackPosition& position : file_->Positions()) {
    iso::IsoTrack* track = file_->GetMovie()->FindTrack(position.trackId);
    if (track && track->GetKind() == iso::IsoTrack::kVideo &&
        track->Table().SyncSamples().size() + track->Table().PartialSyncSamples().size() > 0) {
      return track;
    }
  }
  return nullptr;
}

// Counts full sync samples only; a track with none gives E_FAIL, which InternalSeek treats as no
// key frames.
HRESULT CMP4SplitterFilter::CountKeyFrames(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (!file_) return E_UNEXPECTED;
  iso::IsoTrack* track = KeyFrameTrack();
  if (!track) return E_FAIL;
  *count = static_cast<UINT>(track->Table().SyncSamples().size());
  return *count ? S_OK : E_FAIL;
}

HRESULT CMP4SplitterFilter::ListKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT* count) {
  if (!format || !times || !count) return E_POINTER;
  if (!file_) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  iso::IsoTrack* track = KeyFrameTrack();
  if (!track || track->Table().SyncSamples().empty()) return E_FAIL;
  // On entry *count is the room in times; from here on it counts the entries written.
  const UINT capacity = *count;
  *count = 0;
  for (std::uint32_t number : track->Table().SyncSamples()) {
    iso::SampleInfo sample;
    if (*count == capacity) break;
    // Number 0 matches no sample, and unreadable entries are passed over too, so fewer times than
    // CountKeyFrames reports can come back.
    if (number == 0 || track->GetSample(number - 1, &sample) != iso::kSuccess) continue;
    times[(*count)++] = static_cast<REFERENCE_TIME>(sample.cts * 10000000 / track->TimeScale());
  }
  return S_OK;
}
