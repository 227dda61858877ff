/*
 * Multiplexes the queued units of several tracks into one transport stream held in memory. A pass
 * of the loop picks a unit, sets the mux clock from it, queues and writes the tables that are due,
 * writes one packet of the unit and then pads if the rate is constant. How far a unit has got is
 * kept in its track's TS data, so it goes on from there when the track is next picked. Packets
 * gather in the packetizer's buffer, which has to be flushed before a write whenever it is full
 * and once more after the last unit.
 */
#include "ts_mux_driver.h"

#include <stdexcept>

#include "core/plugins/tspush/mux/ts_packet.h"
#include "writer/track_format.h"

namespace tstest {

namespace {

using TrackList = std::deque<std::unique_ptr<BS::track_t>>;

class MuxDriver {
 public:
  MuxDriver(TrackList& tracks, const MuxDriverSettings& settings) : tracks_(tracks), settings_(settings) {
    if (!packetizer_.Open(settings.packetizer)) throw std::runtime_error("packetizer does not open");
    // RepeatTables addresses these by index, so the order PAT, PMT, SDT has to stay. Being tracks,
    // they keep their continuity counters from one repetition to the next.
    tables_.push_back(MakeTrack(0, BS::kCodecNone, kPatPid, false));
    tables_.push_back(MakeTrack(0, BS::kCodecNone, settings.ids.pmt_pid, false));
    tables_.push_back(MakeTrack(0, BS::kCodecNone, kSdtPid, false));
  }

  Bytes Run() {
    while (BS::track_t* track = SelectNextTrack()) {
      BS::MediaPacket* unit = track->queue.front();
      DriveMuxClock(*track, *unit);
      RepeatTables();
      WriteTables();
      if (WritePacket(track, unit, true) == Unit::kFinished) track->queue.pop_front();
      KeepConstantRate();
    }
    Flush();
    return output_;
  }

 private:
  enum class Unit { kGoesOn, kFinished };

  BS::track_t* SelectNextTrack() {
    BS::track_t* next = nullptr;
    for (auto& track : tracks_) {
      if (!track->queue.empty() && (!next || track->queue.front()->dts < next->queue.front()->dts)) next = track.get();
    }
    return next;
  }

  void DriveMuxClock(const BS::track_t& track, const BS::MediaPacket& unit) {
    // Only the first track is asked, so a video track belongs at the front of the list.
    const bool noVideoLeft = tracks_.size() == 1 || tracks_.front()->queue.empty();
    if (track.track_type == BS::kTrackVideo || noVideoLeft) packetizer_.SetMuxClock(unit.dts / 1000.0);
  }

  void RepeatTables() {
    const double clock = packetizer_.IsConstantRate() ? packetizer_.ConstantRatePcrTime() : packetizer_.MuxClock();
    // The start value of -1 makes the tables due at clock 0: 0 - (-1) = 1 s, more than the default
    // 0.2 s.
    if (clock - last_psi_time_ <= settings_.psi_interval) return;
    tables_[0]->queue.push_back(BuildPatSection(settings_.ids, packetizer_.MuxClock()));
    tables_[1]->queue.push_back(BuildPmtSection(settings_.ids, tracks_, packetizer_.MuxClock()));
    if (packetizer_.IsConstantRate())
      tables_[2]->queue.push_back(
          BuildSdtSection(settings_.ids, settings_.provider_name, settings_.service_name, packetizer_.MuxClock()));
    last_psi_time_ = clock;
  }

  void WriteTables() {
    for (auto& table : tables_) {
      // A section longer than one packet is written to its end before any media packet follows.
      while (!table->queue.empty()) {
        if (WritePacket(table.get(), table->queue.front(), false) == Unit::kFinished) table->queue.pop_front();
      }
    }
  }

  // Writes one packet, after the PCR-only packets due before it; a finished
  // unit is freed (the caller drops it from its queue).
  Unit WritePacket(BS::track_t* track, BS::MediaPacket* unit, bool media) {
    // Has to come before the buffer check, because the PCR-only packets may themselves fill the
    // buffer.
    WriteDuePcrPackets(track);
    if (packetizer_.IsBufferFull()) Flush();
    if (!packetizer_.PacketizeTrackData(track, unit, media, media)) throw std::runtime_error("packet not written");
    auto& data = TsData(*track);
    if (data.bytes_sent < unit->size) return Unit::kGoesOn;
    // The next unit of this track must start at its first byte.
    data.bytes_sent = 0;
    BS::FreeMediaPacket(unit);
    return Unit::kFinished;
  }

  void WriteDuePcrPackets(const BS::track_t* next) {
    BS::track_t* pcrTrack = PcrTrack();
    while (pcrTrack && packetizer_.NeedsPcrPacket(next)) {
      if (packetizer_.IsBufferFull()) Flush();
      if (!packetizer_.WritePcrPacket(pcrTrack)) throw std::runtime_error("PCR packet not written");
    }
  }

  // Null packets while the packet clock is behind the mux clock; a PCR-only
  // packet takes a null packet's place when one is due.
  void KeepConstantRate() {
    if (!packetizer_.IsConstantRate()) return;
    while (packetizer_.PacketClock() < packetizer_.MuxClock()) {
      WriteDuePcrPackets(nullptr);
      // The PCR-only packet moves the packet clock too, so a null packet may no longer be needed.
      if (packetizer_.PacketClock() >= packetizer_.MuxClock()) return;
      if (packetizer_.IsBufferFull()) Flush();
      packetizer_.WritePadding();
    }
  }

  BS::track_t* PcrTrack() const {
    for (const auto& track : tracks_) {
      if (TsData(*track).pcr_carrier) return track.get();
    }
    return nullptr;
  }

  void Flush() {
    const BYTE* buffer = packetizer_.Buffer();
    output_.insert(output_.end(), buffer, buffer + packetizer_.PacketsInBuffer() * kTsPacketSize);
    packetizer_.EmptyBuffer();
  }

  TrackList& tracks_;
  const MuxDriverSettings& settings_;
  CTsPacketizer packetizer_;
  TrackList tables_;
  double last_psi_time_ = -1.0;
  Bytes output_;
};

}  // namespace

Bytes MultiplexTracks(TrackList& tracks, const MuxDriverSettings& settings) {
  return MuxDriver(tracks, settings).Run();
}

}  // namespace tstest
