// Writes seed inputs for the RTMP targets into the folder given: a server's
// side of a session as chunks (with and without the handshake) for
// chunk_stream/, and the command messages a server sends for amf0/ and amf3/.
// Made with the project's own AMF writer and chunk writer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"

namespace {

using Bytes = std::vector<BYTE>;

void Save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A command with its transaction id, a null and, for answers, an information object.
Bytes Command(const char* name, double transactionId, const char* code, const char* level) {
  AmfWriter writer;
  writer.WriteString(name);
  writer.WriteNumber(transactionId);
  writer.WriteNull();
  if (!code) {
    writer.WriteNumber(1);
    return writer.Bytes();
  }
  writer.WriteObjectStart();
  writer.WritePropertyName("level");
  writer.WriteString(level);
  writer.WritePropertyName("code");
  writer.WriteString(code);
  writer.WritePropertyName("clientid");
  writer.WriteNumber(7);
  writer.WritePropertyName("secure");
  writer.WriteBoolean(true);
  writer.WriteObjectEnd();
  return writer.Bytes();
}

Bytes Amf3(Bytes body) {
  body.insert(body.begin(), 0x00);
  return body;
}

std::vector<Bytes> Commands() {
  return {Command("_result", 1, "NetConnection.Connect.Success", "status"),
          Command("_result", 4, nullptr, nullptr),
          Command("onStatus", 0, "NetStream.Publish.Start", "status"),
          Command("onStatus", 0, "NetStream.Publish.BadName", "error"),
          Command("_error", 2, "NetConnection.Connect.Rejected", "error"),
          Command("onBWDone", 0, nullptr, nullptr)};
}

// The server's messages after the handshake, chunked as a server would chunk them.
Bytes Session() {
  AMF3 server;
  Bytes stream;
  auto add = [&](const Bytes& body, int chunkStream, int type, LONGLONG time) {
    MediaPacketPtr packet = PacketFromBytes(body, time, time);
    const Bytes chunks = server.Prepare(*packet, chunkStream, type, type >= kRtmpAudio ? 1 : 0, false, 0);
    stream.insert(stream.end(), chunks.begin(), chunks.end());
  };
  add({0x00, 0x26, 0x25, 0xA0}, 2, kRtmpWindowAckSize, 0);
  add({0x00, 0x26, 0x25, 0xA0, 0x02}, 2, kRtmpSetPeerBandwidth, 0);
  add({0x00, 0x00, 0x01, 0x00}, 2, kRtmpSetChunkSize, 0);
  server.SetOutgoingChunkSize(256);
  add(Command("_result", 1, "NetConnection.Connect.Success", "status"), 3, kRtmpAmf0Command, 0);
  add({0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 2, kRtmpUserControl, 0);
  add(Amf3(Command("onStatus", 0, "NetStream.Publish.Start", "status")), 5, kRtmpAmf3Command, 10);
  add(Bytes(300, 0xAF), 4, kRtmpAudio, 20);
  add(Bytes(700, 0x17), 6, kRtmpVideo, 40);
  add(Bytes(40, 0x27), 6, kRtmpVideo, 0x1000000);  // extended timestamp
  add(Bytes(40, 0x27), 6, kRtmpVideo, 0x1000028);
  return stream;
}

Bytes Handshake() {
  Bytes bytes{0x03};
  bytes.resize(1 + 2 * 1536, 0x5A);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const Bytes session = Session();
  Bytes withHandshake = Handshake();
  withHandshake.insert(withHandshake.end(), session.begin(), session.end());
  Save(folder / "chunk_stream", "session", session);
  Save(folder / "chunk_stream", "handshake_session", withHandshake);
  const std::vector<Bytes> commands = Commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    Save(folder / "amf0", "command" + std::to_string(i), commands[i]);
    Save(folder / "amf3", "command" + std::to_string(i), Amf3(commands[i]));
  }
  return 0;
}
