// The TS writer filter's settings: what a host sets through the filter's
// interfaces, with defaults, limits and registry values as two tables (the
// PID layout apart, since LoadOrvaTsMappingDefaults reloads it alone), and
// the open record the filter builds from them for its sink.
#pragma once

#include <array>
#include <climits>
#include <string>

#include "common/settings_table.h"
#include "core/plugins/tspush/sink/net_sink_open_params.h"

inline constexpr LONG kTsModeElementaryStream = 0;
inline constexpr LONG kTsModeTransportStream = 1;
inline constexpr LONG kMinPid = 48;
inline constexpr LONG kMaxPid = 8175;
inline constexpr LONG kMinUdpPacketSize = 188;  // one transport stream packet
inline constexpr LONG kDefaultVideoBitrate = 1200000;
inline constexpr LONG kDefaultAudioBitrate = 128000;
inline constexpr LONG kVideoTrackParam = 300;
inline constexpr LONG kAudioTrackParam = 50;
inline constexpr double kPsiIntervalSeconds = 0.2;
inline constexpr double kPcrIntervalSeconds = 0.02;

struct TsWriterSettings {
  LONG mode = kTsModeTransportStream;
  std::string destination;  // narrow, as given to SetDest
  std::string interfaceAddress;
  LONG port = 0;
  LONG pmtPid = 0;
  LONG videoPid = 0;
  LONG audioPid = 0;
  LONG transportStreamId = 0;
  LONG programNumber = 0;
  LONG pcrMode = 0;
  LONG muxRate = 0;        // bit/s; 0: variable rate
  LONG udpPacketSize = 0;  // bytes
  LONG segmentSize = 0;    // s; 0: one file
  LONG segmentsKept = 0;   // 0: all
  LONG segmentDelay = 0;   // stored only, like the two playlist values
  LONG playlistWithAllChunks = 0;
  LONG chunksInPlaylist = 0;
  LONG audioDelayMs = 0;
  LONG stopIfTimeout = 1;
};

using TsSetting = Setting<TsWriterSettings>;

// Rows named after an ICodecAPI property (ts_properties.h) are that property's value.
inline constexpr std::array<TsSetting, 14> kTsSettingRows{{
    {L"Mode", &TsWriterSettings::mode, kTsModeTransportStream, {}, 0, 1},
    {L"Destination", &TsWriterSettings::destination, 0, L"c:/temp/test.mpg", 0, 1023},
    {L"Interface", &TsWriterSettings::interfaceAddress, 0, L"0.0.0.0", 0, 16, E_INVALIDARG, L"DefaultInterface"},
    {L"Port", &TsWriterSettings::port, 1234},
    {L"PcrMode", &TsWriterSettings::pcrMode, 0, {}, LLONG_MIN, LLONG_MAX, E_INVALIDARG, L"PCR_MODE"},
    {L"MuxRate", &TsWriterSettings::muxRate, 0, {}, 0, INT_MAX, E_INVALIDARG, L"MUX_RATE"},
    {L"PROPID_orvaUDPPacketSize", &TsWriterSettings::udpPacketSize, 7 * 188, {}, kMinUdpPacketSize, INT_MAX},
    {L"PROPID_orvaHLSWriterSegmentSize", &TsWriterSettings::segmentSize, 0},
    {L"PROPID_orvaHLSWriterDeleteSegments", &TsWriterSettings::segmentsKept, 0},
    {L"PROPID_orvaHLSWriterDelaySegments", &TsWriterSettings::segmentDelay, 0},
    {L"PROPID_orvaHLSWriterWritePlaylistWithAllChunks", &TsWriterSettings::playlistWithAllChunks, 0},
    {L"PROPID_orvaHLSWriterChunksInPlaylist", &TsWriterSettings::chunksInPlaylist, 0},
    {L"AudioDelay", &TsWriterSettings::audioDelayMs, 0, {}, LLONG_MIN, LLONG_MAX, E_INVALIDARG, L"AudioDelay"},
    {L"StopIfTimeout", &TsWriterSettings::stopIfTimeout, 1, {}, LLONG_MIN, LLONG_MAX, E_INVALIDARG, L"StopIfTimeout"},
}};
inline constexpr SettingsTable<TsWriterSettings> kTsSettings(L"CRenderer", kTsSettingRows);

inline constexpr std::array<TsSetting, 5> kTsMappingRows{{
    {L"PMT", &TsWriterSettings::pmtPid, 768, {}, kMinPid, kMaxPid, E_INVALIDARG, L"PID_PMT"},
    {L"VIDEO", &TsWriterSettings::videoPid, 769, {}, kMinPid, kMaxPid, E_INVALIDARG, L"PID_VIDEO"},
    {L"AUDIO", &TsWriterSettings::audioPid, 770, {}, kMinPid, kMaxPid, E_INVALIDARG, L"PID_AUDIO"},
    {L"TS_ID", &TsWriterSettings::transportStreamId, 1, {}, LLONG_MIN, LLONG_MAX, E_INVALIDARG, L"TS_ID"},
    {L"PROGRAM_NUMBER", &TsWriterSettings::programNumber, 1, {}, LLONG_MIN, LLONG_MAX, E_INVALIDARG, L"PROGRAM_NUMBER"},
}};
inline constexpr SettingsTable<TsWriterSettings> kTsMapping(L"CRenderer", kTsMappingRows);

// The defaults with the registry's values under "SOFTWARE\orvantis\TsWriter";
// the UDP packet size is "PACKETS_PER_BUFFER" packets (at least one).
TsWriterSettings LoadTsWriterSettings();

// The PID layout again from the registry, or its defaults.
void LoadTsMapping(TsWriterSettings* settings);

// The sink's open record. Network output ("udp://...") sends to the URL's
// host, file output writes the destination; `host` keeps the text the record
// points to.
NetSinkOpenParams OpenParamsFrom(const TsWriterSettings& settings, std::string* host);
