// The demultiplexing loop of CMP4SplitterFilter (demux thread only): the
// samples of all connected tracks in composition-time order, shaped for the
// type each pin connected with.
#include <algorithm>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_filter.h"
#include "core/plugins/splitters/isoreader/payload_shaping.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

namespace {

// In 100 ns units this is 40 ms, the nominal length stamped on video packets whatever the sample's
// own duration.
constexpr REFERENCE_TIME kVideoPacketSpan = 400000;
// One unit short of 60 s. Audio starting further than this before the stop time is not trimmed.
constexpr REFERENCE_TIME kPcmCutLimit = 599999999;

// The result points into the type's own format block, so it is valid only while that type lives.
// It is null for another format type or a block too short, and callers must test for that.
const WAVEFORMATEX* WaveFormat(const CMediaType& type) {
  if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

bool IsH264StartCodeType(const CMediaType& type) {
  return type.subtype == FourCCGuid(MAKEFOURCC('h', '2', '6', '4')) ||
         type.subtype == FourCCGuid(MAKEFOURCC('H', '2', '6', '4'));
}

// The check reaches up to dwSequenceHeader because dwFlags, which holds the length size, sits just
// before it. Other or shorter formats fall back to 4 bytes.
int NalLengthSize(const CMediaType& type) {
  if (type.formattype != FORMAT_MPEG2Video || type.cbFormat < offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) return 4;
  return static_cast<int>(reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat)->dwFlags);
}

// The codec bytes follow the WAVEFORMATEX, and at least 2 are needed. Their count is capped by
// what the block really holds: cbSize 5 in a 20-byte block leaves 20 - 18 = 2 bytes.
std::optional<AdtsConfig> AdtsOf(const CMediaType& connected) {
  const WAVEFORMATEX* wfe = WaveFormat(connected);
  if (connected.subtype != FourCCGuid(0xFF) || !wfe || wfe->cbSize < 2 ||
      connected.cbFormat < sizeof(WAVEFORMATEX) + 2) {
    return std::nullopt;
  }
  return AdtsConfigOf(connected.pbFormat + sizeof(WAVEFORMATEX),
                      std::min<std::size_t>(wfe->cbSize, connected.cbFormat - sizeof(WAVEFORMATEX)));
}

}  // namespace

std::vector<CMP4SplitterFilter::DemuxTrack> CMP4SplitterFilter::ConnectedTracks() {
  iso::IsoFile* movie = file_->GetMovie();
  std::vector<DemuxTrack> tracks;
  for (TrackPosition& position : file_->Positions()) {
    iso::IsoTrack* track = movie->FindTrack(position.trackId);
    CBaseSplitterOutputPin* pin = FindTrackPin(position.trackId);
    if (!track || !pin || !pin->IsConnected()) continue;
    // The entry keeps a pointer into the file's position vector, so no position may be added while
    // a run uses these tracks.
    DemuxTrack& added = tracks.emplace_back(DemuxTrack{&position, track, pin, {}, {}, 0, {}});
    pin->ConnectionMediaType(&added.connected);
    if (track->GetKind() == iso::IsoTrack::kAudio) {
      added.adts = AdtsOf(added.connected);
    } else if (IsH264StartCodeType(added.connected)) {
      // The stored length size and the parameter sets are taken from the first type the pin
      // offers, not from the start-code type it connected with.
      CMediaType first;
      pin->GetMediaType(0, &first);
      added.startCodeLengthSize = NalLengthSize(first);
      added.parameterSets = ParameterSetsAnnexB(first);
    }
  }
  return tracks;
}

// Each round picks the track whose next sample has the lowest packet time and delivers one packet
// from it. The loop ends on a request, when nothing is left to send, or when a delivery fails.
bool CMP4SplitterFilter::RunDemux() {
  std::vector<DemuxTrack> tracks = ConnectedTracks();
  HRESULT result = S_OK;
  for (;;) {
    if (CheckRequest(nullptr)) return true;
    DemuxTrack* chosen = nullptr;
    REFERENCE_TIME best = 0;
    for (DemuxTrack& candidate : tracks) {
      const TrackPosition& position = *candidate.position;
      const iso::IsoTrack& track = *candidate.track;
      if (position.index >= track.SampleCount()) continue;
      const REFERENCE_TIME r = PacketTime(track, position.time);
      // With the stop at 100, a track holding times 120 then 80 still sends 120, since the index
      // only moves forward and 80 could not be reached otherwise. If the next one is also at or
      // past the stop, the track sits out.
      if (r >= stop_) {
        // A reordered frame past the stop still plays when the next one is before it.
        iso::SampleInfo next;
        if (track.GetSample(position.index + 1, &next) != iso::kSuccess || PacketTime(track, next.cts) >= stop_) {
          continue;
        }
      }
      // The strict comparison leaves equal times to the track that comes first in the list.
      if (!chosen || r < best) chosen = &candidate, best = r;
    }
    if (!chosen || DeferSample(best)) {
      if (KeepWaiting() && SUCCEEDED(result)) continue;
      return true;
    }
    result = DeliverSample(chosen);
    TrackPosition& position = *chosen->position;
    // An audio read may already have moved the index over merged or empty samples, so this steps
    // past the one it ended on. It happens before the result is tested, so a failed delivery still
    // uses up its sample.
    ++position.index;
    iso::SampleInfo next;
    if (chosen->track->GetSample(position.index, &next) == iso::kSuccess) position.time = next.cts;
    if (FAILED(result)) return true;
  }
}

// The callback replaces *data with a fresh buffer on each call, dropping what was there, and the
// vector must outlive it.
iso::IsoTrack::PlaceBytes CMP4SplitterFilter::PlaceInPooledBuffer(std::vector<std::uint8_t>* data,
                                                                  std::size_t headroom) {
  return [this, data, headroom](std::size_t bytes) {
    *data = PacketBuffers().Take(headroom + bytes);
    return data->data() + headroom;
  };
}

HRESULT CMP4SplitterFilter::DeliverSample(DemuxTrack* demuxed) {
  iso::IsoTrack* track = demuxed->track;
  TrackPosition* position = demuxed->position;
  const CMediaType& connected = demuxed->connected;
  auto packet = std::make_unique<Packet>();
  packet->track = track->Id();
  packet->syncPoint = TRUE;
  iso::SampleInfo sample;
  iso::ByteStream* stream = file_->SampleStream();

  if (track->GetKind() == iso::IsoTrack::kAudio) {
    const WAVEFORMATEX* wfe = WaveFormat(connected);
    const PcmShape shape{track->PcmMode(), wfe ? wfe->wBitsPerSample : 0};
    const bool resized = shape.Narrow24() || shape.Widen16();
    // Bytes kept free before the payload for the ADTS header.
    const std::size_t headroom = demuxed->adts ? kAdtsHeaderBytes : 0;
    const REFERENCE_TIME segmentStart = start_;
    // The segment start as a media time of this track, the reverse of PacketTime's scaling: 2 s at
    // a time scale of 48000 gives 96000, plus the edit offset.
    std::uint64_t bound =
        segmentStart > 0 ? static_cast<std::uint64_t>(static_cast<double>(track->TimeScale()) * segmentStart / 1e7) : 0;
    bound += track->EditOffset();
    // GetSampleSize is 0 for types of variable size, hence the floor of 1.
    const std::size_t minimum = std::max<std::size_t>(1, connected.GetSampleSize());
    // Samples that keep their width are read straight into the packet (a pooled buffer).
    const iso::IsoTrack::PlaceBytes intoPacket = PlaceInPooledBuffer(&packet->data, headroom);
    // The headroom must exist even before a read: AppendPcm adds behind it, and a size no larger
    // than it means there is no payload.
    packet->data.resize(headroom);
    bool firstPass = true;
    for (;;) {
      std::vector<std::uint8_t> bytes;
      // PCM that changes width is read into a scratch buffer, converted onto the end of the
      // packet, and the scratch goes back to the pool.
      if (track->ReadMergedSample(stream, &position->index, &sample, resized ? PlaceInPooledBuffer(&bytes) : intoPacket,
                                  minimum, bound) != iso::kSuccess) {
        break;
      }
      if (resized) {
        AppendPcm(shape, bytes.data(), bytes.size(), &packet->data);
        PacketBuffers().Give(std::move(bytes));
      }
      // The time comes from the first sample read, even if that one was empty and a later one
      // supplies the payload.
      if (firstPass) packet->start = packet->stop = PacketTime(*track, sample.cts);
      firstPass = false;
      // Goes on only while there is no payload yet, so the fresh buffer of the next read cannot
      // discard data.
      if (!(position->index + 1 < track->SampleCount() && packet->data.size() <= headroom && packet->start >= 0)) break;
      ++position->index;
    }
    // An empty packet counts as success, because a failure code would end the whole loop in
    // RunDemux.
    if (packet->data.size() <= headroom) return S_OK;
    const bool pcmLike = wfe && (wfe->wFormatTag == 1 || wfe->wFormatTag == 0xFFFE || wfe->wFormatTag == 3);
    const REFERENCE_TIME left = stop_ - packet->start;
    if (pcmLike && left > 0 && left <= kPcmCutLimit) {
      // Counts whole frames up to the stop, so the cut never splits one. With 50 ms left at 48000
      // Hz, 16-bit stereo, that is 2400 frames or 9600 bytes.
      const std::uint64_t frames = static_cast<std::uint64_t>(wfe->nSamplesPerSec) * left / 10000000;
      const std::uint64_t bytes = std::uint64_t(wfe->wBitsPerSample) * wfe->nChannels * frames / 8;
      if (headroom + bytes < packet->data.size()) packet->data.resize(static_cast<std::size_t>(headroom + bytes));
    }
    // PCM byte order, or the header of AAC (never both: the room is kept only for AAC).
    if (demuxed->adts) {
      // Written last, since the header carries the payload size, which the trimming above can
      // change.
      WriteAdtsHeader(*demuxed->adts, packet->data.size() - headroom, packet->data.data());
    } else {
      ReorderPcm(shape, &packet->data);
    }
  } else {
    // The read gets a copy of the index, so for video the position is advanced by RunDemux alone.
    std::uint64_t index = position->index;
    if (track->ReadMergedSample(stream, &index, &sample, PlaceInPooledBuffer(&packet->data), 0, 0) != iso::kSuccess) {
      return S_OK;
    }
    packet->start = PacketTime(*track, sample.cts);
    packet->stop = packet->start + kVideoPacketSpan;
    packet->syncPoint = sample.sync;
    // The conversion works on the packet in place, and its result decides whether the parameter
    // sets go in front.
    if (demuxed->startCodeLengthSize && LengthFieldsToStartCodes(demuxed->startCodeLengthSize, &packet->data)) {
      packet->data.insert(packet->data.begin(), demuxed->parameterSets.begin(), demuxed->parameterSets.end());
    }
  }
  orvaDbgLog(TRACE, 7, "New output sample: track: %d  time: %I64d  size: %d", static_cast<int>(packet->track),
             static_cast<long long>(packet->start), static_cast<int>(packet->data.size()));
  return DeliverTrackPacket(std::move(packet));
}
