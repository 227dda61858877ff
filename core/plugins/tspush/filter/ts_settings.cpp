/*
 * Builds the filter's settings from defaults and registry values, and turns them into the record a
 * sink is opened with. Two tables do the loading, one for general settings and one for the PID
 * layout, which can be reloaded alone. In both, defaults go in before the registry is read, so a
 * value the registry lacks keeps its default.
 */
#include "core/plugins/tspush/filter/ts_settings.h"

#include <algorithm>

#include "core/plugins/tspush/filter/ts_destination.h"
#include "core/plugins/tspush/mux/ts_packet.h"

namespace {

constexpr int kDefaultPacketsPerBuffer = 7;

LONG UdpPacketSizeFromRegistry() {
  const int packets = getRegistryKey(kTsWriterRegistryKey, L"PACKETS_PER_BUFFER", kDefaultPacketsPerBuffer);
  // At least one packet, and few enough that the product fits an int. The default gives 7 * 188 =
  // 1316 bytes; a stored 0 becomes one packet, 188 bytes.
  return std::clamp(packets, 1, INT_MAX / kTsPacketSize) * kTsPacketSize;
}

}  // namespace

TsWriterSettings LoadTsWriterSettings() {
  TsWriterSettings settings;
  kTsSettings.SetDefaults(&settings);
  kTsSettings.LoadRegistry(kTsWriterRegistryKey, &settings);
  // Replaces the table's value for this field, because the registry counts packets while the
  // setting holds bytes.
  settings.udpPacketSize = UdpPacketSizeFromRegistry();
  LoadTsMapping(&settings);
  return settings;
}

void LoadTsMapping(TsWriterSettings* settings) {
  // Resetting first discards any PIDs a host has set, even those without a registry value.
  kTsMapping.SetDefaults(settings);
  kTsMapping.LoadRegistry(kTsWriterRegistryKey, settings);
}

// The record holds pointers into both `settings` and `host`, so neither may change or go away
// while it is in use.
NetSinkOpenParams OpenParamsFrom(const TsWriterSettings& settings, std::string* host) {
  NetSinkOpenParams params;
  const bool network = IsNetworkDestination(settings.destination);
  *host = network ? NetworkHost(settings.destination) : settings.destination;
  params.destination = host->c_str();
  params.interface_address = settings.interfaceAddress.c_str();
  params.port = settings.port;
  params.output_kind = network ? kOutputNetwork : kOutputFile;
  params.datagram_size = DatagramSize(settings.udpPacketSize, settings.muxRate);
  params.segment_size = settings.segmentSize;
  params.segments_kept = settings.segmentsKept;
  params.segment_delay = settings.segmentDelay;
  params.playlist_with_all_chunks = settings.playlistWithAllChunks;
  params.chunks_in_playlist = settings.chunksInPlaylist;
  params.pmt_pid = settings.pmtPid;
  params.video_pid = settings.videoPid;
  params.audio_pid = settings.audioPid;
  params.transport_stream_id = settings.transportStreamId;
  params.program_number = settings.programNumber;
  params.psi_interval = kPsiIntervalSeconds;
  params.pcr_interval = kPcrIntervalSeconds;
  params.pcr_mode = settings.pcrMode;
  params.mux_rate = settings.muxRate;
  return params;
}
