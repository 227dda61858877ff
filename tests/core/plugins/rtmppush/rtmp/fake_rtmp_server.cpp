/*
 * Plays the server for the client tests. A background thread accepts connections one after another
 * and runs the session callback on each to its end before taking the next. Inside a session,
 * Handshake comes first, then NextMessage and SendMessage, which read and write through the
 * program's own chunk stream code. Messages are stored under a lock, so a test can copy them while
 * the session still runs. ServePublishing supplies a ready session whose answers come from the
 * body builders.
 */
#include "fake_rtmp_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "core/plugins/rtmppush/rtmp/handshake.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"

namespace rtmptest {

namespace {

constexpr int kReadLimitMs = 10000;
constexpr int kListenBacklog = 4;

}  // namespace

bool ServerConnection::Write(const std::vector<BYTE>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The socket may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing to
    // a connection the client has closed would raise SIGPIPE and end the test process.
    const ssize_t count = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

bool ServerConnection::ReadMore() {
  if (!orvatest::WaitReadable(socket_, stopping_, kReadLimitMs)) return false;
  BYTE buffer[65536];
  const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
  // Only a closed or failed connection sets the flag. A wait that ends without data returns false
  // above and leaves it alone, so a silent client is not mistaken for one that hung up.
  if (count <= 0) {
    clientClosed_.store(true);
    return false;
  }
  in_.PutData(buffer, static_cast<std::size_t>(count));
  return true;
}

bool ServerConnection::Handshake(BYTE version, bool withS2) {
  // The client's C0 and C1 are taken as one "handshake" of the parser: S0 is C0.
  RtmpMessage part;
  for (int wanted = 0; wanted < 2; ++wanted) {
    while (in_.GetMessage(kPhaseHandshake, &part, 0) != ChunkResult::kMessage) {
      if (!ReadMore()) return false;
    }
  }
  std::vector<BYTE> answer(1 + 2 * kHandshakePartSize, 0x5A);
  answer[0] = version;
  // Without S2 the answer shrinks to S0 and S1, and the method returns false without waiting for
  // C2.
  if (!withS2) answer.resize(1 + kHandshakePartSize);
  if (!Write(answer) || !withS2) return withS2;
  // C2 takes the place S2 has in a server's handshake, so the parser cuts it as the third part.
  while (in_.GetMessage(kPhaseHandshake, &part, 0) != ChunkResult::kMessage) {
    if (!ReadMore()) return false;
  }
  return true;
}

// An empty result stands for malformed chunks, a closed connection or a wait without data alike,
// which lets a session simply loop until it gets one.
std::optional<RtmpMessage> ServerConnection::NextMessage() {
  RtmpMessage message;
  for (;;) {
    const ChunkResult result = in_.GetMessage(kPhaseMessages, &message, 0);
    if (result == ChunkResult::kError) return std::nullopt;
    if (result == ChunkResult::kMessage) break;
    if (!ReadMore()) return std::nullopt;
  }
  // The new size has to be set before the next GetMessage call, as the client cuts its following
  // chunks to it.
  if (message.header.type == kRtmpSetChunkSize) {
    if (auto size = ControlValue(message.payload)) in_.SetIncomingChunkSize(*size);
  }
  std::lock_guard<std::mutex> guard(lock_);
  received_.push_back(message);
  return message;
}

void ServerConnection::SendMessage(int chunkStreamId, int type, DWORD streamId, const std::vector<BYTE>& payload,
                                   LONGLONG timestamp) {
  MediaPacketPtr packet = PacketFromBytes(payload, timestamp, timestamp);
  // Asking for a full header each time makes every message carry its own absolute time and stream
  // id.
  Write(out_.Prepare(*packet, chunkStreamId, type, streamId, true, 0));
}

std::vector<RtmpMessage> ServerConnection::Received() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

FakeRtmpServer::FakeRtmpServer(Session session) : session_(std::move(session)), listener_(kListenBacklog) {
  // Started in the constructor body, after the initializers have set up the session and the
  // listener that Run uses.
  thread_ = std::thread([this] { Run(); });
}

FakeRtmpServer::~FakeRtmpServer() {
  // The flag is set first so that Run accepts nothing more, then the shutdown wakes a session
  // blocked on its socket. Run clears connection_ under the same lock before closing it, so a
  // closed descriptor is never shut down here.
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
  }
  thread_.join();
}

void FakeRtmpServer::Run() {
  while (orvatest::WaitReadable(listener_.Fd(), stopping_, orvatest::kNoTimeout)) {
    const int connection = accept(listener_.Fd(), nullptr, nullptr);
    if (connection < 0) continue;
    auto current = std::make_shared<ServerConnection>(connection, stopping_);
    {
      std::lock_guard<std::mutex> guard(lock_);
      connection_ = connection;
      current_ = current;
    }
    // Set before the counter goes up: in the other order WaitForSessionEnd could see one accepted
    // connection and no running session, and return before the session began.
    sessionRunning_.store(true);
    accepted_.fetch_add(1);
    session_(*current);
    {
      std::lock_guard<std::mutex> guard(lock_);
      connection_ = -1;
    }
    close(connection);
    sessionRunning_.store(false);
  }
}

std::vector<RtmpMessage> FakeRtmpServer::Received() const {
  std::shared_ptr<ServerConnection> current;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The shared pointer keeps the latest connection readable after its session has ended.
    // Messages of earlier connections are not included.
    current = current_;
  }
  return current ? current->Received() : std::vector<RtmpMessage>();
}

bool FakeRtmpServer::WaitForSessionEnd() const {
  return WaitUntil([this] { return accepted_.load() > 0 && !sessionRunning_.load(); });
}

std::vector<BYTE> ResultBody(int transactionId, std::optional<double> number) {
  AmfWriter writer;
  writer.WriteString("_result");
  writer.WriteNumber(transactionId);
  writer.WriteNull();
  // A createStream answer carries the new stream id here; the answer to connect leaves it out.
  if (number) writer.WriteNumber(*number);
  return writer.Bytes();
}

std::vector<BYTE> StatusBody(const std::string& level, const std::string& code) {
  AmfWriter writer;
  writer.WriteString("onStatus");
  writer.WriteNumber(0);
  writer.WriteNull();
  writer.WriteObjectStart();
  writer.WritePropertyName("level");
  writer.WriteString(level);
  writer.WritePropertyName("code");
  writer.WriteString(code);
  writer.WritePropertyName("description");
  writer.WriteString("test server");
  writer.WriteObjectEnd();
  return writer.Bytes();
}

std::vector<BYTE> ErrorBody(int transactionId, const std::string& code, const std::string& description) {
  AmfWriter writer;
  writer.WriteString("_error");
  writer.WriteNumber(transactionId);
  writer.WriteNull();
  writer.WriteObjectStart();
  writer.WritePropertyName("level");
  writer.WriteString("error");
  writer.WritePropertyName("code");
  writer.WriteString(code);
  writer.WritePropertyName("description");
  writer.WriteString(description);
  writer.WriteObjectEnd();
  return writer.Bytes();
}

std::vector<BYTE> Uint32Body(DWORD value) {
  AmfWriter writer;
  writer.WriteUInt32(value);
  return writer.Bytes();
}

FakeRtmpServer::Session ServePublishing(PublishingScript script) {
  return [script](ServerConnection& connection) {
    if (!connection.Handshake()) return;
    for (const auto& [type, payload] : script.greeting) connection.SendMessage(kChunkStreamControl, type, 0, payload);
    // A copy for each connection, so a client that reconnects meets the full number of refusals
    // again.
    int badNames = script.badNameAnswers;
    while (auto message = connection.NextMessage()) {
      if (message->header.type != kRtmpAmf0Command) continue;
      ServerCommand command;
      std::string error;
      if (!ParseServerCommand(*message, &command, &error)) continue;
      const int id = static_cast<int>(command.transactionId);
      if (command.name == "connect") {
        connection.SendMessage(kChunkStreamCommand, kRtmpAmf0Command, 0, ResultBody(id, std::nullopt));
      } else if (command.name == "createStream") {
        connection.SendMessage(kChunkStreamCommand, kRtmpAmf0Command, 0, ResultBody(id, script.streamId));
      } else if (command.name == "publish" && (id == 4 || script.answerSecondPublish)) {
        // Reached for a publish with transaction id 4, and for other ids only if
        // answerSecondPublish is set. With badNameAnswers at 2, the first two publishes answered
        // get BadName and the third gets Start.
        const bool badName = badNames > 0;
        if (badName) --badNames;
        connection.SendMessage(kChunkStreamMedia, kRtmpAmf0Command, message->header.streamId,
                               badName ? StatusBody("error", "NetStream.Publish.BadName")
                                       : StatusBody("status", "NetStream.Publish.Start"));
      } else if (script.otherCommand) {
        script.otherCommand(connection, command);
      }
    }
  };
}

std::vector<SeenCommand> Commands(const std::vector<RtmpMessage>& messages) {
  std::vector<SeenCommand> commands;
  for (const RtmpMessage& message : messages) {
    if (message.header.type != kRtmpAmf0Command) continue;
    ServerCommand command;
    std::string error;
    // Commands that do not parse are left out, so the result can be shorter than the number of
    // command messages.
    if (ParseServerCommand(message, &command, &error)) {
      commands.push_back({command.name, command.transactionId, message});
    }
  }
  return commands;
}

std::vector<std::string> CommandNames(const std::vector<RtmpMessage>& messages) {
  std::vector<std::string> names;
  for (const SeenCommand& command : Commands(messages)) names.push_back(command.name);
  return names;
}

// The condition is tested before the clock, so one that is already true succeeds even with a limit
// of zero, and one that turns true during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace rtmptest
