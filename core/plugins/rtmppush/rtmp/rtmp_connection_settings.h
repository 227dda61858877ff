// What the RTMP client needs for a connection: the URL's parts, the TCP
// client's sizes and time-outs, the timestamp mode and the connect command's
// texts. Read at every connection attempt; the password is never logged.
#pragma once

#include <string>

#include "winbase/types.h"

// The registry key of the RTMP writer's tunables (filter, sink and client).
inline constexpr const wchar_t* kRtmpSinkRegistryKey = L"SOFTWARE\\orvantis\\RtmpSink";

struct RTMPConnectionSettings {
  std::string tcUrl;  // scheme://host[:port]/application
  std::string host;
  std::string application;
  std::string streamName;
  LONG port = 0;
  LONG outputBufferSize = 0;  // bytes of the send buffer; 0: unbuffered sending
  LONG outputPacketSize = 0;
  LONG socketBufferSize = 0;
  LONG sendTimeoutMs = 0;
  LONG receiveTimeoutMs = 0;
  LONG connectTimeoutS = 0;
  BYTE tcpNoDelay = 0;
  BYTE tunnel = 0;               // the URL's scheme begins with "rtmpt"
  BYTE encrypted = 0;            // "rtmpe" or "rtmpte"
  BYTE secure = 0;               // "rtmps": TLS, which this system does not have
  ULONG absoluteTimestamps = 0;  // non-zero: the reference time (seconds since 1970) of absolute timestamps
  std::string userName;
  std::string password;
  std::string userAgent;         // the connect command's flashVer
  std::string connectArguments;  // JSON text of the connect command's extra argument
};
