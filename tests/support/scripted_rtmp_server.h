// A scripted RTMP server on 127.0.0.1 for the RTMP writer's tests: a thread
// of the test accepts one connection at a time and runs the test's session
// on it. A session reads the client's messages with the writer's own chunk
// parser and answers with whatever the test wants: the server's side of the
// publishing sequence (ServePublishing), or malformed and hostile data. The
// server records what every connection received, can accept late or never,
// and stops within a deadline (deadline_thread.h).
//
// Threads: the server thread runs the sessions; the test thread reads what
// they recorded. Each connection's lock guards its recorded messages; the
// shared state's lock guards the open socket (so Stop can wake a session
// blocked on it) and the list of connections.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/server_command.h"
#include "support/deadline_thread.h"
#include "support/loopback.h"
#include "support/wait_until.h"
#include "winbase/types.h"

namespace orvatest {

// One command the client sent, as the server read it.
struct SeenCommand {
  std::string name;
  std::int64_t transactionId = 0;
  RtmpMessage message;
};

class RtmpServerConnection {
 public:
  RtmpServerConnection(int socket, const std::atomic<bool>& stopping) : socket_(socket), stopping_(stopping) {}

  bool Write(const std::vector<BYTE>& bytes);
  // Reads C0 and C1, answers S0 (with `version`), S1 and S2 (unless
  // `withS2` is false), reads C2. False when the client's part is wrong or missing.
  bool Handshake(BYTE version = 3, bool withS2 = true);
  // The next whole message from the client; nothing once it closed or the server
  // stops (a slow client never loses its session to an idle limit).
  std::optional<RtmpMessage> NextMessage();
  // Sends one message in chunks of the server's chunk size (128 until SetChunkSize).
  void SendMessage(int chunkStreamId, int type, DWORD streamId, const std::vector<BYTE>& payload,
                   LONGLONG timestamp = 0);
  // Sends Set Chunk Size and chunks at that size from then on.
  void SetChunkSize(DWORD size);
  // Hostile: on every chunk stream from `first` to `last` begins a command
  // message of `length` bytes and sends all of it but its last chunk. The
  // bytes written before the client stopped taking them.
  std::size_t SendUnfinishedMessages(DWORD length, int first, int last);
  // Shuts the connection down at once; the client sees it closed.
  void Drop();

  // Everything read so far.
  std::vector<RtmpMessage> Received() const;
  // True when the client closed the connection.
  bool ClientClosed() const { return clientClosed_.load(); }

 private:
  bool ReadMore();

  int socket_;
  const std::atomic<bool>& stopping_;
  AMF3 in_;
  AMF3 out_;
  std::atomic<bool> clientClosed_{false};
  mutable std::mutex lock_;
  std::vector<RtmpMessage> received_;
};

struct ScriptedServerOptions {
  // The first connection is accepted only this late (the client's handshake waits meanwhile).
  std::chrono::milliseconds acceptDelay{0};
  // Never accept: the listener's queue is kept full, so a connect is never answered.
  bool neverAccept = false;
  // How long the server may take to stop.
  std::chrono::milliseconds stopDeadline = kServerStopDeadline;
};

class ScriptedRtmpServer {
 public:
  using Session = std::function<void(RtmpServerConnection& connection)>;

  explicit ScriptedRtmpServer(Session session, ScriptedServerOptions options = {});
  // Stops within the options' deadline, or fails the test.
  ~ScriptedRtmpServer();
  ScriptedRtmpServer(const ScriptedRtmpServer&) = delete;
  ScriptedRtmpServer& operator=(const ScriptedRtmpServer&) = delete;

  int Port() const { return port_; }
  int Accepted() const;
  // The messages of connection `index` (0 the first), or of the last one
  // for -1, once its session has started.
  std::vector<RtmpMessage> Received(int index = -1) const;
  // Waits until the last session has ended (the tests' long bound, wait_until.h).
  bool WaitForSessionEnd() const;

 private:
  struct Shared;

  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds stopDeadline_;
  int port_ = 0;
  std::unique_ptr<FullBacklogListener> unanswered_;
  std::unique_ptr<DeadlineThread> thread_;
};

// Server messages.
std::vector<BYTE> ResultBody(int transactionId, std::optional<double> number);
std::vector<BYTE> StatusBody(const std::string& level, const std::string& code);
std::vector<BYTE> ErrorBody(int transactionId, const std::string& code, const std::string& description);
std::vector<BYTE> Uint32Body(DWORD value);
// A command of its name alone, as ffmpeg's server sends onFCPublish.
std::vector<BYTE> NameOnlyBody(const std::string& name);

// What the publishing session answers.
struct PublishingScript {
  int badNameAnswers = 0;  // publish answers with NetStream.Publish.BadName before Start
  double streamId = 1;     // the createStream answer
  bool answerSecondPublish = true;
  // Sent right after the handshake.
  std::vector<std::pair<int, std::vector<BYTE>>> greeting;  // (message type, payload) on chunk stream 2
  // Called for every other command.
  std::function<void(RtmpServerConnection&, const ServerCommand&)> otherCommand;
  // Called for every message after it was answered; false ends the session
  // (the connection is dropped).
  std::function<bool(RtmpServerConnection&, const RtmpMessage&)> afterMessage;
};
// A session that answers connect, createStream and publish like a server
// that lets the client publish, then reads until the client closes.
ScriptedRtmpServer::Session ServePublishing(PublishingScript script = {});

// The commands among the messages, in order.
std::vector<SeenCommand> Commands(const std::vector<RtmpMessage>& messages);
std::vector<std::string> CommandNames(const std::vector<RtmpMessage>& messages);
// The messages of one type, in order.
std::vector<RtmpMessage> MessagesOfType(const std::vector<RtmpMessage>& messages, int type);

}  // namespace orvatest
