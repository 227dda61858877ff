// The command and protocol-control message bodies the client sends, each as a
// new packet (times 0) ready for chunking. A builder returns null, with a log
// line, when a text is too long for AMF0 (65536 bytes or more) or memory runs out.
#pragma once

#include <cstdint>
#include <string>

#include "core/plugins/rtmppush/rtmp/rtmp_message.h"

class AmfWriter;

// The packet of a finished AMF body; null with a log line when a value did not
// fit AMF or memory ran out (`what` names the body in the line).
MediaPacketPtr FinishAmfPacket(const AmfWriter& writer, const char* what);

// The connect command's inputs.
struct ConnectCommand {
  std::string host;
  std::string application;
  std::string query;  // the authentication query; empty without one
  bool tunnelled = false;
  std::string flashVersion;
  std::string connectArgumentsJson;  // used when it is at least 3 characters long
};

// Publish modes.
inline constexpr int kPublishLive = 0;
inline constexpr int kPublishRecord = 1;
inline constexpr int kPublishAppend = 2;

// Transaction ids.
inline constexpr int kTransactionConnect = 1;
inline constexpr int kTransactionReleaseStream = 1;
inline constexpr int kTransactionFCPublish = 2;
inline constexpr int kTransactionCreateStream = 3;
inline constexpr int kTransactionPublish = 4;
inline constexpr int kTransactionSecondPublish = 5;

// "connect", 1, the command object (app, type with a query, flashVer, tcUrl),
// then the JSON arguments as an object when there are any.
MediaPacketPtr BuildConnect(const ConnectCommand& command);
// The tcUrl of the connect command: the scheme, the host and the application
// with its query (the port is never part of it).
std::string ConnectTcUrl(const ConnectCommand& command);

MediaPacketPtr BuildCreateStream(int transactionId);
MediaPacketPtr BuildReleaseStream(int transactionId, const std::string& streamName);
MediaPacketPtr BuildFCPublish(int transactionId, const std::string& streamName);
MediaPacketPtr BuildFCUnpublish(int transactionId, const std::string& streamName);
// "publish" with "append" for mode 2, "record" for mode 1 and "live" for any other.
MediaPacketPtr BuildPublish(int transactionId, const std::string& streamName, int mode);

// Protocol control payloads.
MediaPacketPtr BuildSetChunkSize(std::uint32_t chunkSize);
MediaPacketPtr BuildAcknowledgement(std::uint32_t value);
MediaPacketPtr BuildWindowAckSize(std::uint32_t value);
// The value and the limit type 2 (dynamic).
MediaPacketPtr BuildSetPeerBandwidth(std::uint32_t value);
// User control event 7 with the ping request's timestamp.
MediaPacketPtr BuildPingResponse(std::uint32_t timestamp);
