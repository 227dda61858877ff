/*
 * Builds the bodies of the client's commands and protocol-control messages. Each builder fills a
 * fresh AmfWriter in wire order and hands it to FinishAmfPacket, the one place where a failed
 * writer or a failed allocation becomes a log line and a null packet. No single write is checked
 * on the way, so callers have to test the returned packet. A body carries neither its message type
 * nor its chunk stream.
 */
#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/amf_json.h"
#include "core/plugins/rtmppush/rtmp/amf_writer.h"

namespace {

constexpr BYTE kPeerBandwidthDynamic = 2;

// name, transaction id, null, stream name: the shape of the stream commands.
MediaPacketPtr BuildStreamCommand(const char* name, int transactionId, const std::string& streamName) {
  AmfWriter writer;
  writer.WriteString(name);
  writer.WriteNumber(transactionId);
  writer.WriteNull();
  writer.WriteString(streamName);
  return FinishAmfPacket(writer, name);
}

// Several control messages share this body of one 32-bit value; `what` serves the log line alone
// and does not reach the packet.
MediaPacketPtr BuildControl(std::uint32_t value, const char* what) {
  AmfWriter writer;
  writer.WriteUInt32(value);
  return FinishAmfPacket(writer, what);
}

const char* PublishModeName(int mode) {
  if (mode == kPublishAppend) return "append";
  if (mode == kPublishRecord) return "record";
  return "live";
}

// Joins the query with '?' or, when the application already has one, with '&': "live" and "a=b"
// give "live?a=b", while "live?x=1" gives "live?x=1&a=b".
std::string ApplicationWithQuery(const ConnectCommand& command) {
  if (command.query.empty()) return command.application;
  const char joiner = command.application.find('?') == std::string::npos ? '?' : '&';
  return command.application + joiner + command.query;
}

}  // namespace

// The packet of a finished body; null with a log line when a value did not fit AMF.
MediaPacketPtr FinishAmfPacket(const AmfWriter& writer, const char* what) {
  // Tested before the bytes are copied, because a writer that refused a text can still hold the
  // rest of the body, and that would go out malformed.
  if (writer.Failed()) {
    orvaDbgLogA(ERROR, 0, "Error: %s not built: a text is too long for AMF", what);
    return nullptr;
  }
  MediaPacketPtr packet = PacketFromBytes(writer.Bytes());
  if (!packet) orvaDbgLogA(ERROR, 0, "Error: %s not built: out of memory", what);
  return packet;
}

std::string ConnectTcUrl(const ConnectCommand& command) {
  return std::string(command.tunnelled ? "rtmpt" : "rtmp") + "://" + command.host + "/" + ApplicationWithQuery(command);
}

MediaPacketPtr BuildConnect(const ConnectCommand& command) {
  AmfWriter writer;
  writer.WriteString("connect");
  writer.WriteNumber(kTransactionConnect);
  writer.WriteObjectStart();
  writer.WritePropertyName("app");
  // "app" and "tcUrl" both take the application from ApplicationWithQuery, so the query appears in
  // the two alike.
  writer.WriteString(ApplicationWithQuery(command));
  if (!command.query.empty()) {
    writer.WritePropertyName("type");
    writer.WriteString("nonprivate");
  }
  writer.WritePropertyName("flashVer");
  writer.WriteString(command.flashVersion);
  writer.WritePropertyName("tcUrl");
  writer.WriteString(ConnectTcUrl(command));
  writer.WriteObjectEnd();
  // Has to follow WriteObjectEnd: the arguments are a value of their own after the command object,
  // not further properties of it.
  AppendConnectArguments(writer, command.connectArgumentsJson);
  return FinishAmfPacket(writer, "connect");
}

MediaPacketPtr BuildCreateStream(int transactionId) {
  AmfWriter writer;
  writer.WriteString("createStream");
  writer.WriteNumber(transactionId);
  writer.WriteNull();
  return FinishAmfPacket(writer, "createStream");
}

MediaPacketPtr BuildReleaseStream(int transactionId, const std::string& streamName) {
  return BuildStreamCommand("releaseStream", transactionId, streamName);
}

MediaPacketPtr BuildFCPublish(int transactionId, const std::string& streamName) {
  return BuildStreamCommand("FCPublish", transactionId, streamName);
}

MediaPacketPtr BuildFCUnpublish(int transactionId, const std::string& streamName) {
  return BuildStreamCommand("FCUnpublish", transactionId, streamName);
}

// Differs from the other stream commands by a fifth value, the mode's name, and so does not use
// BuildStreamCommand.
MediaPacketPtr BuildPublish(int transactionId, const std::string& streamName, int mode) {
  AmfWriter writer;
  writer.WriteString("publish");
  writer.WriteNumber(transactionId);
  writer.WriteNull();
  writer.WriteString(streamName);
  writer.WriteString(PublishModeName(mode));
  return FinishAmfPacket(writer, "publish");
}

MediaPacketPtr BuildSetChunkSize(std::uint32_t chunkSize) { return BuildControl(chunkSize, "Set Chunk Size"); }

MediaPacketPtr BuildAcknowledgement(std::uint32_t value) { return BuildControl(value, "Acknowledgement"); }

MediaPacketPtr BuildWindowAckSize(std::uint32_t value) { return BuildControl(value, "Window Acknowledgement Size"); }

MediaPacketPtr BuildSetPeerBandwidth(std::uint32_t value) {
  AmfWriter writer;
  writer.WriteUInt32(value);
  writer.WriteUInt8(kPeerBandwidthDynamic);
  return FinishAmfPacket(writer, "Set Peer Bandwidth");
}

MediaPacketPtr BuildPingResponse(std::uint32_t timestamp) {
  AmfWriter writer;
  // The 16-bit event type comes first, then the 32-bit timestamp, six bytes in all; the timestamp
  // has to be the one from the request.
  writer.WriteUInt16(kUserControlPingResponse);
  writer.WriteUInt32(timestamp);
  return FinishAmfPacket(writer, "Ping Response");
}
