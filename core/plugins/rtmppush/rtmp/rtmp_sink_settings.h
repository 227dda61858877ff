// The RTMP writer's connection and stream settings: filled by the writer
// filter when it connects, copied by the sink, read by the client at every
// connection attempt. The password is never logged.
#pragma once

#include <string>

#include "winbase/types.h"
#include "writer/track_format.h"

struct RTMPSinkSettings {
  std::string tcUrl;  // scheme://host[:port]/application
  std::string host;
  std::string application;
  std::string streamName;
  LONG port = 0;
  LONG outputBufferSize = 0;  // bytes of the send buffer; 0: unbuffered sending
  LONG outputPacketSize = 0;
  LONG allowBFrames = 0;
  LONG firstTimecode = 0;
  LONG writeTimecode = 0;
  LONG timecodeInterval = 0;
  LONG useSystemTimeAsTimecode = 0;
  LONG absoluteTimestamps = 0;  // non-zero: the reference time (seconds since 1970) of absolute timestamps
  LONG bufferOverflowMode = 0;
  BYTE tcpNoDelay = 0;
  BYTE tunnel = 0;     // the URL's scheme begins with "rtmpt"
  BYTE encrypted = 0;  // "rtmpe" or "rtmpte"
  BYTE secure = 0;     // "rtmps": TLS, which this system does not have
  LONG reconnectAttempts = 0;
  LONG reconnectInterval = 0;
  std::string userName;
  std::string password;
  LONG socketBufferSize = 0;
  LONG sendTimeoutMs = 0;
  LONG receiveTimeoutMs = 0;
  LONG connectTimeoutS = 0;
  BS::TrackFormat videoFormat;
  BS::TrackFormat audioFormat;
  BYTE allowFallbackPorts = 0;
  BYTE allowFallbackTunnel = 0;
  std::string userAgent;         // the connect command's flashVer
  std::string connectArguments;  // JSON text of the connect command's extra argument
  BYTE reconnectOnStart = 0;
  BYTE passthroughPadding = 0;
};
