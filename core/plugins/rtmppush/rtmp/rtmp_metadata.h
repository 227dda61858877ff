// The data messages the client puts into the stream on its own: the stream
// metadata ("@setDataFrame" "onMetaData") and the "onFI" timecode record.
#pragma once

#include <cstdint>

#include "core/plugins/rtmppush/rtmp/rtmp_message.h"

inline constexpr int kVideoCodecAvc = 7;
inline constexpr int kAudioCodecAac = 10;
inline constexpr int kNoAudioCodec = -1;

// What "onMetaData" describes. Video is present when `videoCodec` is not 0,
// audio when `audioCodec` is not kNoAudioCodec. Data rates are kbit/s.
struct StreamMetadata {
  int width = 0;
  int height = 0;
  double videoDataRate = 0;
  double frameRate = 0;
  int videoCodec = 0;
  int avcProfile = 0;
  int avcLevel = 0;
  int audioSampleRate = 0;
  double audioDataRate = 0;
  int audioChannels = 0;
  int audioCodec = kNoAudioCodec;
  int aacObjectType = 0;  // the audio object type; "aacaot" carries it minus 1
};

// "@setDataFrame", "onMetaData" and an ECMA array of the properties. An AVC
// picture of odd width or height is announced one pixel larger, with the
// added pixel as "clipright" or "clipbottom".
MediaPacketPtr BuildMetadata(const StreamMetadata& metadata);
// "@setDataFrame", "onMetaData" and an empty ECMA array.
MediaPacketPtr BuildEmptyMetadata();
// "onFI" with the UTC date ("sd", "%d-%m-%Y", only for years after 1980) and
// time of day ("st", "%H:%M:%S.mmm") of a time given in seconds and
// microseconds since 1970.
MediaPacketPtr BuildTimecode(std::int64_t seconds, std::int64_t microseconds);
