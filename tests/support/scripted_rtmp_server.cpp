/*
 * Runs an RTMP server on a loopback port whose behaviour is a function the test supplies. A
 * background thread accepts one client at a time, wraps its socket in a connection object and runs
 * the session function on it, then closes the socket and waits for the next client. Messages read
 * in a session go through the chunk parser and are recorded for the test to inspect from its own
 * thread. Stopping shuts down the open socket, so a session blocked on it can return. Builders for
 * common command bodies and a ready-made publishing session complete it.
 */
#include "support/scripted_rtmp_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "core/plugins/rtmppush/rtmp/handshake.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"

namespace orvatest {

namespace {

constexpr int kListenBacklog = 4;
constexpr int kPollMs = 10;
constexpr int kFormat0HeaderSize = 12;

}  // namespace

bool RtmpServerConnection::Write(const std::vector<BYTE>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the buffer, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a write to a closed connection into an error return instead of a SIGPIPE that would
    // end the test process.
    const ssize_t count = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

bool RtmpServerConnection::ReadMore() {
  // A stop request ends the wait too. It returns false without setting clientClosed_, which tells
  // a stopped server from a client that went away.
  if (!orvatest::WaitReadable(socket_, stopping_, kNoTimeout)) return false;
  BYTE buffer[65536];
  const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
  // Zero means the client closed its side and a negative count is a socket error. Both count as
  // closed.
  if (count <= 0) {
    clientClosed_.store(true);
    return false;
  }
  in_.PutData(buffer, static_cast<std::size_t>(count));
  return true;
}

bool RtmpServerConnection::Handshake(BYTE version, bool withS2) {
  // The client's C0 and C1 are taken as one "handshake" of the parser: S0 is C0.
  RtmpMessage part;
  for (int wanted = 0; wanted < 2; ++wanted) {
    while (in_.GetMessage(kPhaseHandshake, &part, 0) != ChunkResult::kMessage) {
      if (!ReadMore()) return false;
    }
  }
  // S0, S1 and S2 in one buffer: the version byte, then two parts of equal size. Without S2 the
  // buffer is cut after S1, which leaves the client waiting for the rest.
  std::vector<BYTE> answer(1 + 2 * kHandshakePartSize, 0x5A);
  answer[0] = version;
  if (!withS2) answer.resize(1 + kHandshakePartSize);
  if (!Write(answer) || !withS2) return withS2;
  while (in_.GetMessage(kPhaseHandshake, &part, 0) != ChunkResult::kMessage) {
    if (!ReadMore()) return false;
  }
  return true;
}

// Parses what is already buffered before it reads the socket, since one read can bring several
// messages. An empty result means a parse error, a closed connection or a stop.
std::optional<RtmpMessage> RtmpServerConnection::NextMessage() {
  RtmpMessage message;
  for (;;) {
    const ChunkResult result = in_.GetMessage(kPhaseMessages, &message, 0);
    if (result == ChunkResult::kError) return std::nullopt;
    if (result == ChunkResult::kMessage) break;
    if (!ReadMore()) return std::nullopt;
  }
  // The new size has to apply before the next call parses anything, because the client's following
  // chunks are already cut to it.
  if (message.header.type == kRtmpSetChunkSize) {
    if (auto size = ControlValue(message.payload)) in_.SetIncomingChunkSize(*size);
  }
  // The test thread may call Received while the session is still reading.
  std::lock_guard<std::mutex> guard(lock_);
  received_.push_back(message);
  return message;
}

void RtmpServerConnection::SendMessage(int chunkStreamId, int type, DWORD streamId, const std::vector<BYTE>& payload,
                                       LONGLONG timestamp) {
  MediaPacketPtr packet = PacketFromBytes(payload, timestamp, timestamp);
  Write(out_.Prepare(*packet, chunkStreamId, type, streamId, true, 0));
}

// The announcement goes out first, under the old size, and the writer switches afterwards. The
// client changes its size on reading this message, so both sides change at the same point in the
// stream.
void RtmpServerConnection::SetChunkSize(DWORD size) {
  SendMessage(kChunkStreamControl, kRtmpSetChunkSize, 0, Uint32Body(size));
  out_.SetOutgoingChunkSize(size);
}

// Opens a message on each chunk stream from first to last and leaves out its last chunk, so the
// client has to hold the partial data. The streams are written one after the other, not
// interleaved.
std::size_t RtmpServerConnection::SendUnfinishedMessages(DWORD length, int first, int last) {
  const std::size_t chunkSize = out_.OutgoingChunkSize();
  // With length 1000 and chunks of 128, the last chunk holds 999 % 128 + 1 = 104 bytes, which
  // leaves 896, or seven full chunks. For an exact multiple such as 256 the last chunk is a full
  // 128. A length that fits one chunk gives 0 and sends nothing. The length must be at least 1, as
  // length - 1 is unsigned.
  const std::size_t unfinished = length - ((length - 1) % chunkSize + 1);  // all but the last chunk
  const std::vector<BYTE> payload(chunkSize, 0x41);
  std::size_t written = 0;
  for (int stream = first; stream <= last; ++stream) {
    std::vector<BYTE> header(kFormat0HeaderSize, 0);
    // The top two bits are 0 for a full header and the low six hold the chunk stream id. Ids must
    // stay within 2 to 63, as 0 and 1 announce a longer id form.
    header[0] = static_cast<BYTE>(stream);
    // The message length is a 24-bit big-endian field. The timestamp before it and the message
    // stream id at the end stay zero.
    header[4] = static_cast<BYTE>(length >> 16);
    header[5] = static_cast<BYTE>(length >> 8);
    header[6] = static_cast<BYTE>(length);
    header[7] = kRtmpAmf0Command;
    for (std::size_t sent = 0; sent < unfinished; sent += chunkSize) {
      // Later chunks carry a one-byte header of format 3, which repeats the previous header's
      // values: stream 5 gives 0xC5.
      std::vector<BYTE> chunk = sent == 0 ? header : std::vector<BYTE>{static_cast<BYTE>(0xC0 | stream)};
      chunk.insert(chunk.end(), payload.begin(), payload.end());
      if (!Write(chunk)) return written;
      // Counts header bytes too: the 1000-byte example adds 896 + 12 + 6 = 914 per stream. A chunk
      // whose write failed is not counted, even if part of it went out.
      written += chunk.size();
    }
  }
  return written;
}

// Shuts the connection down but keeps the descriptor, which Serve closes once the session returns.
void RtmpServerConnection::Drop() { shutdown(socket_, SHUT_RDWR); }

std::vector<RtmpMessage> RtmpServerConnection::Received() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

// State used by both the server object and its thread. Each holds a shared pointer to it, so it
// lasts as long as the longer-lived of the two.
struct ScriptedRtmpServer::Shared {
  Shared(Session sessionToRun, std::chrono::milliseconds delay)
      : session(std::move(sessionToRun)), acceptDelay(delay), listener(kListenBacklog) {}

  void Serve(const std::atomic<bool>& stopping);
  void Wake();

  const Session session;
  const std::chrono::milliseconds acceptDelay;
  LoopbackListener listener;
  std::atomic<int> accepted{0};
  std::atomic<bool> sessionRunning{false};
  // Guards socket and connections. The two atomics are read without it.
  mutable std::mutex lock;
  int socket = -1;  // the open connection, -1 between sessions
  std::vector<std::shared_ptr<RtmpServerConnection>> connections;
};

void ScriptedRtmpServer::Shared::Serve(const std::atomic<bool>& stopping) {
  const auto acceptAt = std::chrono::steady_clock::now() + acceptDelay;
  // Sleeps in short steps so a stop during a long accept delay is noticed within about kPollMs.
  while (!stopping.load() && std::chrono::steady_clock::now() < acceptAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  while (WaitReadable(listener.Fd(), stopping, kNoTimeout)) {
    const int connected = accept(listener.Fd(), nullptr, nullptr);
    if (connected < 0) continue;
    auto connection = std::make_shared<RtmpServerConnection>(connected, stopping);
    {
      // The socket is published before the session starts, so Wake can interrupt it from the first
      // read on.
      std::lock_guard<std::mutex> guard(lock);
      socket = connected;
      connections.push_back(connection);
    }
    // Set before accepted is raised. In the other order, WaitForSessionEnd could see one accepted
    // client and no running session, and report an end before the session had begun.
    sessionRunning.store(true);
    accepted.fetch_add(1);
    session(*connection);
    {
      // Cleared before close, because the system may reuse the number at once and Wake would then
      // shut down an unrelated socket.
      std::lock_guard<std::mutex> guard(lock);
      socket = -1;
    }
    close(connected);
    sessionRunning.store(false);
  }
}

void ScriptedRtmpServer::Shared::Wake() {
  std::lock_guard<std::mutex> guard(lock);
  // shutdown makes a blocked send or wait on the socket return, while closing it here would take
  // the descriptor away from the thread that still uses it.
  if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

ScriptedRtmpServer::ScriptedRtmpServer(Session session, ScriptedServerOptions options)
    : stopDeadline_(options.stopDeadline) {
  // In this mode there is no thread and no shared state, so Accepted answers 0 and Received an
  // empty list.
  if (options.neverAccept) {
    unanswered_ = std::make_unique<FullBacklogListener>();
    port_ = unanswered_->Port();
    return;
  }
  shared_ = std::make_shared<Shared>(std::move(session), options.acceptDelay);
  port_ = shared_->listener.Port();
  thread_ = std::make_unique<DeadlineThread>(
      [shared = shared_](const std::atomic<bool>& stopping) { shared->Serve(stopping); });
}

ScriptedRtmpServer::~ScriptedRtmpServer() {
  if (thread_)
    thread_->Stop(
        "the scripted RTMP server", [shared = shared_] { shared->Wake(); }, stopDeadline_);
}

int ScriptedRtmpServer::Accepted() const { return shared_ ? shared_->accepted.load() : 0; }

std::vector<RtmpMessage> ScriptedRtmpServer::Received(int index) const {
  if (!shared_) return {};
  std::shared_ptr<RtmpServerConnection> connection;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    const int count = static_cast<int>(shared_->connections.size());
    // A negative index means the latest connection: with three it becomes 2. With none it becomes
    // -1, which the next check turns into an empty result.
    if (index < 0) index = count - 1;
    if (index < 0 || index >= count) return {};
    // Copies the pointer so the list's lock is released before the connection's own lock is taken.
    connection = shared_->connections[index];
  }
  return connection->Received();
}

bool ScriptedRtmpServer::WaitForSessionEnd() const {
  // Accepted is tested first, which also keeps shared_ from being used when it is null.
  return WaitUntil([this] { return Accepted() > 0 && !shared_->sessionRunning.load(); });
}

std::vector<BYTE> ResultBody(int transactionId, std::optional<double> number) {
  AmfWriter writer;
  writer.WriteString("_result");
  writer.WriteNumber(transactionId);
  writer.WriteNull();
  // Left out for an answer that ends with the null, as for connect. For createStream it carries
  // the new stream's id.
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

std::vector<BYTE> NameOnlyBody(const std::string& name) {
  AmfWriter writer;
  writer.WriteString(name);
  return writer.Bytes();
}

namespace {

// The publishing server's answer to one command.
void AnswerCommand(RtmpServerConnection& connection, const RtmpMessage& message, const ServerCommand& command,
                   const PublishingScript& script, int* badNames) {
  // The answer repeats this number so the client can match it to its command.
  const int id = static_cast<int>(command.transactionId);
  if (command.name == "connect") {
    connection.SendMessage(kChunkStreamCommand, kRtmpAmf0Command, 0, ResultBody(id, std::nullopt));
  } else if (command.name == "createStream") {
    connection.SendMessage(kChunkStreamCommand, kRtmpAmf0Command, 0, ResultBody(id, script.streamId));
  } else if (command.name == "publish" && (id == 4 || script.answerSecondPublish)) {
    const bool badName = *badNames > 0;
    // Counts down per refused publish: starting at 2, the first two get BadName and the third gets
    // Start.
    if (badName) --*badNames;
    connection.SendMessage(
        kChunkStreamMedia, kRtmpAmf0Command, message.header.streamId,
        badName ? StatusBody("error", "NetStream.Publish.BadName") : StatusBody("status", "NetStream.Publish.Start"));
  } else if (script.otherCommand) {
    // Also reached by a publish whose id is not 4 when answerSecondPublish is off, so a script can
    // handle that one itself.
    script.otherCommand(connection, command);
  }
}

}  // namespace

ScriptedRtmpServer::Session ServePublishing(PublishingScript script) {
  // The script is captured by value, as the session runs after this function has returned.
  return [script](RtmpServerConnection& connection) {
    if (!connection.Handshake()) return;
    for (const auto& [type, payload] : script.greeting) connection.SendMessage(kChunkStreamControl, type, 0, payload);
    // A fresh copy for each connection, so a client that reconnects meets the full number of
    // refusals again.
    int badNames = script.badNameAnswers;
    while (auto message = connection.NextMessage()) {
      ServerCommand command;
      std::string error;
      if (message->header.type == kRtmpAmf0Command && ParseServerCommand(*message, &command, &error)) {
        AnswerCommand(connection, *message, command, script, &badNames);
      }
      // Runs after the command's answer has been sent, and for messages that are not commands too.
      // Returning false ends the session, and Serve then closes the connection.
      if (script.afterMessage && !script.afterMessage(connection, *message)) return;
    }
  };
}

std::vector<SeenCommand> Commands(const std::vector<RtmpMessage>& messages) {
  std::vector<SeenCommand> commands;
  for (const RtmpMessage& message : messages) {
    if (message.header.type != kRtmpAmf0Command) continue;
    ServerCommand command;
    std::string error;
    // Command messages that do not parse are skipped, so the result can be shorter than the number
    // of AMF0 command messages.
    if (ParseServerCommand(message, &command, &error)) {
      commands.push_back({command.name, command.transactionId, message});
    }
  }
  return commands;
}

std::vector<RtmpMessage> MessagesOfType(const std::vector<RtmpMessage>& messages, int type) {
  std::vector<RtmpMessage> found;
  for (const RtmpMessage& message : messages) {
    if (message.header.type == type) found.push_back(message);
  }
  return found;
}

std::vector<std::string> CommandNames(const std::vector<RtmpMessage>& messages) {
  std::vector<std::string> names;
  for (const SeenCommand& command : Commands(messages)) names.push_back(command.name);
  return names;
}

}  // namespace orvatest
