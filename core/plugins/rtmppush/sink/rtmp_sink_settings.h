// The RTMP publishing sink's settings: the connection it keeps up and its own
// policy (frame dropping, reconnection, timecodes, the tracks' formats).
// Filled by the writer filter when it connects, copied by the sink.
#pragma once

#include "core/plugins/rtmppush/rtmp/rtmp_connection_settings.h"
#include "writer/track_format.h"

struct RTMPSinkSettings : RTMPConnectionSettings {
  BYTE allowBFrames = 0;
  BYTE passthroughPadding = 0;
  BYTE writeTimecode = 0;
  BYTE useSystemTimeAsTimecode = 0;
  LONG firstTimecode = 0;
  LONG timecodeInterval = 0;
  ULONG bufferOverflowMode = 0;  // 0 holds the upstream filter, else frames are dropped
  LONG reconnectAttempts = 0;    // -1 unlimited
  LONG reconnectInterval = 0;
  BYTE reconnectOnStart = 0;
  BYTE allowFallbackPorts = 0;
  BYTE allowFallbackTunnel = 0;
  BS::TrackFormat videoFormat;
  BS::TrackFormat audioFormat;
};
