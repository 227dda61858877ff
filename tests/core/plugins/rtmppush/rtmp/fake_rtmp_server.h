// A scripted RTMP server on 127.0.0.1 for the client tests: a thread of the
// test accepts one connection at a time and runs the test's session on it.
// The session reads the client's messages with the chunk parser and answers
// with whatever bytes the test wants, malformed ones included.
//
// Threads: the server thread runs the sessions; the test thread reads what
// the sessions recorded. The connection's lock guards the recorded messages;
// the server's lock guards the open socket, so the destructor can wake a
// session blocked on it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/server_command.h"
#include "support/loopback.h"
#include "winbase/types.h"

namespace rtmptest {

// One command the client sent, as the server read it.
struct SeenCommand {
  std::string name;
  std::int64_t transactionId = 0;
  RtmpMessage message;
};

class ServerConnection {
 public:
  ServerConnection(int socket, const std::atomic<bool>& stopping) : socket_(socket), stopping_(stopping) {}

  bool Write(const std::vector<BYTE>& bytes);
  // Reads C0 and C1, answers S0 (with `version`), S1 and S2 (unless
  // `withS2` is false), reads C2. False when the client's part is wrong or missing.
  bool Handshake(BYTE version = 3, bool withS2 = true);
  // The next whole message from the client; nothing when it closed or 10 s passed.
  std::optional<RtmpMessage> NextMessage();
  // Sends one message as chunks of 128 bytes.
  void SendMessage(int chunkStreamId, int type, DWORD streamId, const std::vector<BYTE>& payload,
                   LONGLONG timestamp = 0);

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

class FakeRtmpServer {
 public:
  using Session = std::function<void(ServerConnection& connection)>;

  explicit FakeRtmpServer(Session session);
  ~FakeRtmpServer();
  FakeRtmpServer(const FakeRtmpServer&) = delete;
  FakeRtmpServer& operator=(const FakeRtmpServer&) = delete;

  int Port() const { return listener_.Port(); }
  int Accepted() const { return accepted_.load(); }
  // The messages of the last connection, once its session has started.
  std::vector<RtmpMessage> Received() const;
  // Waits (at most 10 s) until the last session has ended.
  bool WaitForSessionEnd() const;

 private:
  void Run();

  Session session_;
  orvatest::LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<bool> sessionRunning_{false};
  mutable std::mutex lock_;
  int connection_ = -1;
  std::shared_ptr<ServerConnection> current_;
  std::thread thread_;
};

// Server messages.
std::vector<BYTE> ResultBody(int transactionId, std::optional<double> number);
std::vector<BYTE> StatusBody(const std::string& level, const std::string& code);
std::vector<BYTE> ErrorBody(int transactionId, const std::string& code, const std::string& description);
std::vector<BYTE> Uint32Body(DWORD value);

// What the publishing session answers.
struct PublishingScript {
  int badNameAnswers = 0;       // publish answers with NetStream.Publish.BadName before Start
  DWORD streamId = 1;           // the createStream answer
  bool answerSecondPublish = true;
  // Sent right after the handshake.
  std::vector<std::pair<int, std::vector<BYTE>>> greeting;  // (message type, payload) on chunk stream 2
  // Called for every other command.
  std::function<void(ServerConnection&, const ServerCommand&)> otherCommand;
};
// A session that answers connect, createStream and publish like a server
// that lets the client publish, then reads until the client closes.
FakeRtmpServer::Session ServePublishing(PublishingScript script = {});

// The commands among the messages, in order.
std::vector<SeenCommand> Commands(const std::vector<RtmpMessage>& messages);
std::vector<std::string> CommandNames(const std::vector<RtmpMessage>& messages);

// Polls every 10 ms until `done` holds or `limit` has passed; answers `done`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace rtmptest
