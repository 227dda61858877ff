// The TS writer's input path: units of a video and an audio track (sizes,
// times and bytes from the input) and the program tables go through the
// packetizer the way the transport stream sink sends them; what comes out
// must pass TsStreamCheck.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>

#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "core/plugins/tspush/mux/ts_packetizer.h"
#include "core/plugins/tspush/mux/ts_tables.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/ts_stream_check.h"
#include "writer/track_format.h"

namespace {

using TrackList = std::deque<std::unique_ptr<BS::track_t>>;
using UnitPtr = std::unique_ptr<BS::MediaPacket, decltype(&BS::FreeMediaPacket)>;

// Attaches MPEG2TSSpecificData to the track, which is what makes the static_casts in WriteUnit and
// Write valid.
std::unique_ptr<BS::track_t> MakeTrack(int type, LONG codec, LONG pid, bool pcrCarrier) {
  auto* data = new MPEG2TSSpecificData;
  data->pid = pid;
  data->pcr_carrier = pcrCarrier;
  BS::TrackFormat format;
  format.kind = type;
  format.codec_id = codec;
  return std::make_unique<BS::track_t>(type, format, nullptr, 0, data);
}

// Drives the packetizer and checks its output. Write and WritePadding fill the packetizer's
// buffer, Flush passes full buffers to the checker, and Finish must come last to check what is
// still held.
class Mux {
 public:
  explicit Mux(const TsPacketizerSettings& settings) {
    if (!packetizer_.Open(settings)) std::abort();
    // WriteUnit relies on this order: video at index 0, audio at index 1.
    media_.push_back(MakeTrack(BS::kTrackVideo, BS::kCodecH264, ids_.video_pid, true));
    media_.push_back(MakeTrack(BS::kTrackAudio, BS::kCodecAac, ids_.video_pid + 1, false));
    pat_ = MakeTrack(0, BS::kCodecNone, kPatPid, false);
    pmt_ = MakeTrack(0, BS::kCodecNone, ids_.pmt_pid, false);
  }

  void WriteTables() {
    // Tables are not announced to the checker, so it checks their packets but does not compare
    // their payload.
    Write(*pat_, UnitPtr(BuildPatSection(ids_, packetizer_.MuxClock()), BS::FreeMediaPacket), false);
    Write(*pmt_, UnitPtr(BuildPmtSection(ids_, media_, packetizer_.MuxClock()), BS::FreeMediaPacket), false);
  }

  // A unit on the video (true) or audio track; a video unit drives the mux clock.
  void WriteUnit(bool video, UnitPtr unit) {
    BS::track_t& track = *media_[video ? 0 : 1];
    if (video && unit->dts != BS::kNoTime) packetizer_.SetMuxClock(unit->dts / 1000.0);
    // Must precede Write: a flush in the middle of the unit already needs the PID announced, and
    // the move leaves unit null.
    check_.ExpectUnit(static_cast<MPEG2TSSpecificData&>(*track.track_data).pid, unit->data, unit->size);
    Write(track, std::move(unit), true);
  }

  void WritePadding(int packets) {
    for (int i = 0; i < packets; ++i) {
      // Padding does not pass through Write, so it has to make room itself.
      if (packetizer_.IsBufferFull()) Flush();
      if (!packetizer_.WritePadding()) std::abort();
    }
  }

  void Finish() {
    // Packets still in the buffer have not reached the checker; without this flush their bytes
    // would count as missing.
    Flush();
    check_.CheckAllUnitsOut();
  }

 private:
  // Every packet of the unit; a packet that carries none of its bytes but the
  // first would never end.
  void Write(BS::track_t& track, UnitPtr unit, bool media) {
    auto& data = static_cast<MPEG2TSSpecificData&>(*track.track_data);
    if (!unit) std::abort();
    // The first pass is unconditional so that an empty unit, where 0 < 0 is false, still gets its
    // packet.
    for (LONG packets = 0; packets == 0 || data.bytes_sent < unit->size; ++packets) {
      // A 500-byte unit has a limit of 500 / 100 + 1 = 6, so seven packets may be written and an
      // eighth aborts.
      if (packets > unit->size / 100 + 1) std::abort();
      if (packetizer_.IsBufferFull()) Flush();
      if (!packetizer_.PacketizeTrackData(&track, unit.get(), media, media)) std::abort();
    }
    // The next unit on this track starts from zero; a leftover count would make its first bytes
    // look already sent.
    data.bytes_sent = 0;
  }

  void Flush() {
    // The checker reads the packetizer's own buffer, so it must finish before EmptyBuffer. An
    // empty buffer gives size 0 and passes.
    check_.CheckPackets(packetizer_.Buffer(), static_cast<std::size_t>(packetizer_.PacketsInBuffer()) * kTsPacketSize);
    packetizer_.EmptyBuffer();
  }

  TsProgramIds ids_;
  CTsPacketizer packetizer_;
  TrackList media_;
  std::unique_ptr<BS::track_t> pat_, pmt_;
  fuzz::TsStreamCheck check_;
};

TsPacketizerSettings Settings(FuzzedDataProvider& input) {
  TsPacketizerSettings settings;
  // Ranges from 188 to 1416 bytes, so sizes that are no multiple of a packet occur too.
  settings.datagram_size = input.ConsumeIntegralInRange<LONG>(kTsPacketSize, 7 * kTsPacketSize + 100);
  settings.pcr_interval = input.ConsumeFloatingPointInRange(0.0, 0.2);
  // Half of the draws choose 0; the others may be any LONG, negative ones included.
  settings.mux_rate = input.ConsumeBool() ? 0 : input.ConsumeIntegral<LONG>();
  settings.mux_rate_scope_ms = input.ConsumeIntegral<LONG>();
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Mux mux(Settings(input));
  mux.WriteTables();
  LONGLONG clock = 0;
  while (input.remaining_bytes() > 0) {
    const bool video = input.ConsumeBool();
    const LONGLONG dts = fuzz::SampleTime(input, clock);
    const LONGLONG pts = fuzz::SampleTime(input, clock);
    const auto bytes = input.ConsumeBytes<BYTE>(input.ConsumeIntegralInRange(0, 500));
    // Sized from the bytes actually drawn, which can be fewer than asked near the end of the
    // input.
    UnitPtr unit(BS::NewMediaPacket(static_cast<LONG>(bytes.size()), dts, pts, BS::kNoTime), BS::FreeMediaPacket);
    std::copy(bytes.begin(), bytes.end(), unit->data);
    mux.WriteUnit(video, std::move(unit));
    if (input.ConsumeIntegralInRange(0, 15) == 0) mux.WriteTables();
    // One draw in three adds one to three padding packets.
    mux.WritePadding(input.ConsumeIntegralInRange(0, 2) == 0 ? input.ConsumeIntegralInRange(1, 3) : 0);
  }
  mux.Finish();
  return 0;
}
