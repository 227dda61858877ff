// MP4SinkSettings: the recording settings the MP4 writer filter fills through
// its interfaces and hands to its sink, a copy at every open. One table gives
// each field's default and limits; rows named after an ICodecAPI property
// (filter/mp4_properties.h) hold that property's value.
#pragma once

#include <array>
#include <climits>
#include <string>

#include "common/settings_table.h"

struct MP4SinkSettings {
  std::wstring fileName;  // as given to IFileSinkFilter::SetFileName
  LONG muxMode = 0;       // MP4MuxType: the low byte and the flags above it
  LONG muxParam = 1;      // stored and reported only
  LONG writeTimecodeTrack = 1;
  LONG startTimecodeGiven = 0;
  LONG firstTimecode = 0;  // frame number
  LONG timecodeRate = 0;
  LONG dropFrame = 0;
  LONG amf0FirstTimecode = 0;        // ms
  LONG amf0TimecodeTrack = 0;        // 0 none, 1 from amf0FirstTimecode, else the UTC wall clock
  LONG amf0TimecodeInterval = 1000;  // ms
  LONG advanceDuration = 120;        // s, MOOV in advance
  LONG maxVideoFrameSize = 0;        // bytes, 0 automatic
  LONGLONG segmentDuration = 60000;  // ms, numbered files
  BYTE fastStart = 0;
  LONG fileNameMode = 0;  // 2 always, 1 with numbered files: rename an existing file first
  LONG broadcastAudioMode = 0;
  BYTE resyncVideoToAudio = 0;
  BYTE recordOnTheFly = 0;
};

inline constexpr LONG kMaxFileNameChars = 1023;
// The reservation of the movie box grows with its duration: a day at most.
inline constexpr LONG kMaxAdvanceDurationSeconds = 86400;

using MP4SinkSetting = Setting<MP4SinkSettings>;

inline constexpr std::array<MP4SinkSetting, 19> kMP4SinkSettingRows{{
    {L"FileName", &MP4SinkSettings::fileName, 0, {}, 0, kMaxFileNameChars},
    {L"PROPID_orvaMP4MuxerMuxType", &MP4SinkSettings::muxMode, 0},
    {L"PROPID_orvaMP4MuxerMuxParam", &MP4SinkSettings::muxParam, 1},
    {L"PROPID_orvaMP4MuxerWriteTimecodeTrack", &MP4SinkSettings::writeTimecodeTrack, 1, {}, 0, 1},
    {L"StartTimecodeGiven", &MP4SinkSettings::startTimecodeGiven, 0, {}, 0, 1},
    {L"PROPID_orvaMP4MuxerFirstTimecode", &MP4SinkSettings::firstTimecode, 0},
    {L"TimecodeRate", &MP4SinkSettings::timecodeRate, 0},
    {L"DropFrame", &MP4SinkSettings::dropFrame, 0},
    {L"PROPID_orvaMP4MuxerAMF0FirstTimecode", &MP4SinkSettings::amf0FirstTimecode, 0},
    {L"PROPID_orvaMP4MuxerAMF0TimecodeTrack", &MP4SinkSettings::amf0TimecodeTrack, 0},
    {L"PROPID_orvaMP4MuxerAMF0TimecodeInterval", &MP4SinkSettings::amf0TimecodeInterval, 1000},
    {L"PROPID_orvaMP4MuxerAdvanceDuration", &MP4SinkSettings::advanceDuration, 120, {}, 0, kMaxAdvanceDurationSeconds},
    {L"PROPID_orvaMP4MuxerMaxVideoFrameSize", &MP4SinkSettings::maxVideoFrameSize, 0, {}, 0, INT_MAX},
    {L"PROPID_orvaMP4MuxerSegmentDuration", &MP4SinkSettings::segmentDuration, 60000},
    {L"PROPID_orvaMP4MuxerFastStart", &MP4SinkSettings::fastStart, 0, {}, 0, 1},
    {L"PROPID_orvaMP4MuxerFilenameMode", &MP4SinkSettings::fileNameMode, 0},
    {L"PROPID_orvaMP4MuxerBroadcastAudioMode", &MP4SinkSettings::broadcastAudioMode, 0},
    {L"PROPID_orvaMP4MuxerResyncVideoToAudioSamples", &MP4SinkSettings::resyncVideoToAudio, 0, {}, 0, 1},
    {L"PROPID_orvaMP4MuxerRecordOnTheFly", &MP4SinkSettings::recordOnTheFly, 0, {}, 0, 1},
}};
inline constexpr SettingsTable<MP4SinkSettings> kMP4SinkSettings(L"CMP4Renderer", kMP4SinkSettingRows);
