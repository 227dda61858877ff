// The client's connection: handshake, the publishing command sequence, the
// answers that make it fail, and what it answers to the server's control
// messages, against a scripted loopback server.
#include <gtest/gtest.h>

#include <cmath>

#include "client_test_support.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"
#include "rtmp_test_support.h"
#include "support/loopback.h"
#include "support/scripted_rtmp_server.h"

namespace rtmptest {
namespace {

// Runs CRTMPClient against a server on the loopback interface whose behaviour each test scripts
// beforehand. A case passes a session function or a PublishingScript to the server, calls Connect,
// and then compares the result code and the client's state with the messages the server received
// and with the captured events and log text. Connect can return while the client's last messages
// are still on their way, so checks on received messages often poll with WaitUntil or wait for the
// session to end. Captures are created before the client they observe, since they have to be in
// place when it connects.
class RtmpClientConnectTest : public ::testing::Test {
 protected:
  // Runs before each test body, so every client in this suite works with the same wait delay.
  void SetUp() override { SetWaitDelay(1500); }
};

TEST_F(RtmpClientConnectTest, PublishesWithTheCommandSequence) {
  LogCapture log;
  PublishingScript script;
  // The id has to travel from the createStream answer into GetStreamId and into the header of the
  // publish message, so both are compared with this 7 below.
  script.streamId = 7;
  ScriptedRtmpServer server(ServePublishing(script));
  CRTMPClient client;
  ASSERT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectPublished);
  EXPECT_EQ(client.GetState(), kClientStreaming);
  EXPECT_EQ(client.GetStreamId(), 7u);
  // Six messages are the five commands and the acknowledgement that ends the sequence. Without the
  // wait, the checks on the last ones could run before the server has read them.
  ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= 6; }));

  const std::vector<RtmpMessage> messages = server.Received();
  const std::vector<SeenCommand> commands = Commands(messages);
  // The order matters as well as the names: publish needs the stream id that createStream returns,
  // so it can only come last.
  ASSERT_EQ(CommandNames(messages),
            (std::vector<std::string>{"connect", "releaseStream", "FCPublish", "createStream", "publish"}));
  // The port of the URL is not part of the application name nor of tcUrl.
  EXPECT_TRUE(Contains(commands[0].message.payload, "rtmp://127.0.0.1/live"));
  EXPECT_TRUE(Contains(commands[0].message.payload, "FMLE/3.0 (compatible; FMSc/1.0)"));
  EXPECT_EQ(commands[0].message.header.chunkStreamId, kChunkStreamCommand);
  // The ids count up through the sequence: FCPublish 2, createStream 3, publish 4. An answer
  // carries the id of its command, which is why the scripted createStream answers in Answering use
  // 3.
  EXPECT_EQ(commands[2].transactionId, 2);
  EXPECT_EQ(commands[3].transactionId, 3);
  EXPECT_EQ(commands[4].transactionId, 4);
  // Publish leaves the command chunk stream that connect used. It goes out on the media chunk
  // stream, and on the message stream the server just assigned.
  EXPECT_EQ(commands[4].message.header.chunkStreamId, kChunkStreamMedia);
  EXPECT_EQ(commands[4].message.header.streamId, 7u);
  EXPECT_TRUE(Contains(commands[4].message.payload, "live"));
  EXPECT_EQ(messages.back().header.type, kRtmpAcknowledgement);

  // The publishing key is never written to the log whole.
  EXPECT_FALSE(log.Contains("cam1secretkey"));
  // The masked form keeps the first four characters of the key and replaces the rest with four
  // asterisks.
  EXPECT_TRUE(log.Contains("cam1****"));
}

TEST_F(RtmpClientConnectTest, RecordAndAppendModesPublishTwice) {
  // Each mode gets its own server and client, so the command indexes below start from zero in both
  // rounds.
  for (int mode : {kPublishRecord, kPublishAppend}) {
    SCOPED_TRACE(mode);
    ScriptedRtmpServer server(ServePublishing());
    CRTMPClient client;
    client.SetPublishMode(mode);
    ASSERT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectPublished);
    // Six commands are the usual five plus the second publish. Only commands are counted here, so
    // the acknowledgement cannot stand in for a missing publish.
    ASSERT_TRUE(WaitUntil([&] { return Commands(server.Received()).size() >= 6; }));
    const std::vector<SeenCommand> commands = Commands(server.Received());
    // The first publish is "live" with id 4 whatever the mode. Only the second one, with the next
    // id, names the mode that was set.
    EXPECT_EQ(commands[4].transactionId, 4);
    EXPECT_TRUE(Contains(commands[4].message.payload, "live"));
    EXPECT_EQ(commands[5].name, "publish");
    EXPECT_EQ(commands[5].transactionId, 5);
    EXPECT_TRUE(Contains(commands[5].message.payload, mode == kPublishRecord ? "record" : "append"));
  }
}

TEST_F(RtmpClientConnectTest, ASecondPublishWithoutAnswerOnlyLogsRecordFailed) {
  LogCapture log;
  PublishingScript script;
  // The first publish is still answered, so the stream is already live when the second goes
  // unanswered. That is why Connect has to report success and leave only a log line.
  script.answerSecondPublish = false;
  ScriptedRtmpServer server(ServePublishing(script));
  CRTMPClient client;
  client.SetPublishMode(kPublishRecord);
  EXPECT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectPublished);
  EXPECT_TRUE(log.Contains("Record Failed"));
}

TEST_F(RtmpClientConnectTest, BadNameIsRetriedWithANewStreamAndFiveAreAFailure) {
  {
    PublishingScript script;
    // One refusal gives createStream, publish, BadName, then createStream and publish again, which
    // makes two createStream commands in a published session.
    script.badNameAnswers = 1;
    ScriptedRtmpServer server(ServePublishing(script));
    CRTMPClient client;
    EXPECT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectPublished);
    const auto names = CommandNames(server.Received());
    EXPECT_EQ(std::count(names.begin(), names.end(), "createStream"), 2);
  }
  EventCapture events;
  LogCapture log;
  PublishingScript script;
  // Five refusals use up the attempts. Each attempt asks for a stream of its own, so both
  // createStream and publish must be counted five times, with no sixth try.
  script.badNameAnswers = 5;
  ScriptedRtmpServer server(ServePublishing(script));
  CRTMPClient client;
  EXPECT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectFailed);
  EXPECT_FALSE(client.IsConnected());
  // The counts are exact, so the session has to be over before they are taken; a command still in
  // transit would be missed.
  ASSERT_TRUE(server.WaitForSessionEnd());
  const auto names = CommandNames(server.Received());
  EXPECT_EQ(std::count(names.begin(), names.end(), "createStream"), 5);
  EXPECT_EQ(std::count(names.begin(), names.end(), "publish"), 5);
  // A refusal is reported as information with the server's status code, while giving up raises a
  // single summary worded as an error.
  EXPECT_TRUE(events.Has("info1", "publish: publish failed with: NetStream.Publish.BadName"));
  EXPECT_TRUE(events.Has("error",
                         "Connection failed: the server refused the stream name 5 times "
                         "(NetStream.Publish.BadName)"));
  EXPECT_TRUE(log.Contains("refused 5 times with NetStream.Publish.BadName"));
}

// A session that answers connect, createStream and publish with what the
// case gives (or as a server that lets the client publish), then reads until
// the client closes.
ScriptedRtmpServer::Session Answering(std::vector<BYTE> connect, std::vector<BYTE> createStream,
                                      std::vector<BYTE> publish) {
  // An empty body stands for the accepting answer, so a case spells out only the step it wants to
  // fail. The first number in ResultBody is the transaction id being answered, 1 for connect and 3
  // for createStream; the 1 after the 3 is the stream id handed out.
  if (connect.empty()) connect = ResultBody(1, std::nullopt);
  if (createStream.empty()) createStream = ResultBody(3, 1);
  if (publish.empty()) publish = StatusBody("status", "NetStream.Publish.Start");
  // The bodies are captured by copy because the session runs after this function has returned and
  // its parameters are gone.
  return [=](RtmpServerConnection& connection) {
    if (!connection.Handshake()) return;
    while (auto message = connection.NextMessage()) {
      ServerCommand command;
      std::string error;
      // Messages that are not AMF0 commands, or that do not parse, are passed over. releaseStream
      // and FCPublish do parse but match no name below, so they stay unanswered.
      if (message->header.type != kRtmpAmf0Command || !ParseServerCommand(*message, &command, &error)) continue;
      if (command.name == "connect") connection.SendMessage(3, kRtmpAmf0Command, 0, connect);
      if (command.name == "createStream") connection.SendMessage(3, kRtmpAmf0Command, 0, createStream);
      // The status goes out on message stream 1, the id that the default createStream answer
      // assigns, while the other two answers use stream 0.
      if (command.name == "publish") connection.SendMessage(4, kRtmpAmf0Command, 1, publish);
    }
  };
}

// A tunnel's server that answers the first request with these bytes.
ScriptedRtmpServer::Session AnsweringHttp(std::string answer) {
  return [answer](RtmpServerConnection& connection) {
    // The bytes are written as soon as the session starts, without looking at the request, so the
    // client finds the same answer whatever it asked.
    connection.Write(std::vector<BYTE>(answer.begin(), answer.end()));
    while (!connection.ClientClosed() && connection.NextMessage()) {
    }
  };
}

// Every refusal ends the attempt with the state the sink words its error by,
// and with the real reason: in the error event, and from GetFailureReason.
// What the server said comes with its control characters escaped, in the
// events and in the log.
TEST_F(RtmpClientConnectTest, RefusalsEndTheAttemptWithTheirStateAndReason) {
  // The reason is expected word for word from GetFailureReason and, outside the tunnel cases,
  // again behind "Connection failed: " in the error event.
  struct Case {
    const char* name;
    ScriptedRtmpServer::Session session;
    bool tunnel;
    RTMPClientState state;
    std::string reason;
  };
  // The first two cases share the code NetConnection.Connect.Rejected and differ only in the
  // description, so the state must come from that text. Other refusals after the handshake stay in
  // kClientCommands. The third description holds a real carriage return and line feed, which must
  // come back as the visible characters \r\n. Both tunnel cases fail earlier and keep
  // kClientHandshake: one answer is readable but refuses with 403, the other has a Content-Length
  // that is no number.
  const Case cases[] = {
      {"application folder",
       Answering(ErrorBody(1, "NetConnection.Connect.Rejected", "Application folder ([live]) missing"), {}, {}), false,
       kClientInvalidApplication,
       "the server refused: NetConnection.Connect.Rejected (Application folder ([live]) missing)"},
      {"access manager",
       Answering(ErrorBody(1, "NetConnection.Connect.Rejected", "[ AccessManager.Reject ] : denied"), {}, {}), false,
       kClientRejected, "the server refused: NetConnection.Connect.Rejected ([ AccessManager.Reject ] : denied)"},
      {"forged lines", Answering(ErrorBody(1, "Rejected", "no\r\nrtmppush.so forged"), {}, {}), false, kClientCommands,
       "the server refused: Rejected (no\\r\\nrtmppush.so forged)"},
      {"bad stream id", Answering({}, ResultBody(3, 0), {}), false, kClientCommands,
       "createStream answered without a usable stream id (0)"},
      {"publish denied", Answering({}, {}, StatusBody("error", "NetStream.Publish.Denied")), false, kClientCommands,
       "the server refused the publish: NetStream.Publish.Denied (test server)"},
      {"tunnel refused", AnsweringHttp("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"), true, kClientHandshake,
       "the tunnel's answer to open holds no session (HTTP status 403)"},
      {"tunnel garbled", AnsweringHttp("HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n"), true, kClientHandshake,
       "an HTTP response that cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventCapture events;
    LogCapture log;
    ScriptedRtmpServer server(c.session);
    RTMPConnectionSettings settings = LoopbackSettings(server.Port());
    if (c.tunnel) {
      // A tunnelled connection needs both the rtmpt scheme in the URL and the tunnel flag in the
      // settings.
      settings.tcUrl = "rtmpt://127.0.0.1:" + std::to_string(server.Port()) + "/live";
      settings.tunnel = 1;
    }
    CRTMPClient client;
    EXPECT_EQ(client.Connect(settings, 10), kConnectFailed);
    EXPECT_EQ(client.GetState(), c.state);
    EXPECT_EQ(client.GetFailureReason(), c.reason);
    // A tunnel that does not open fails before the publishing sequence: the sink raises the error.
    if (!c.tunnel) {
      EXPECT_TRUE(events.Has("error", "Connection failed: " + c.reason));
    }
    // A real line break in front of this text would mean that the server's description had started
    // a log line of its own.
    EXPECT_FALSE(log.Contains("\nrtmppush.so forged")) << log.Text();
  }
}

TEST_F(RtmpClientConnectTest, HandshakeFailures) {
  {
    EventCapture events;
    ScriptedRtmpServer server([](RtmpServerConnection& connection) {
      // 6 is the version byte of RTMPE, where plain RTMP uses 3. The client asked for plain RTMP,
      // so it has to give up on this answer.
      connection.Handshake(6);
      while (connection.NextMessage()) {
      }
    });
    CRTMPClient client;
    EXPECT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectFailed);
    EXPECT_TRUE(events.Has("error", "RTMPE protocol handshake failed"));
  }
  {
    LogCapture log;
    ScriptedRtmpServer server([](RtmpServerConnection& connection) {
      // With false as second argument the client never gets the S2 part of the handshake, and its
      // wait for it must run out.
      connection.Handshake(3, false);
      // The condition is the reverse of the other sessions: no message can arrive from an
      // unfinished handshake, so the loop goes round until the client closes. Returning earlier
      // could end the connection, and the client would then see a close instead of a timeout.
      while (!connection.ClientClosed() && !connection.NextMessage()) {
      }
    });
    CRTMPClient client;
    EXPECT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectFailed);
    EXPECT_EQ(client.GetState(), kClientHandshake);
    EXPECT_TRUE(log.Contains("ERROR: Wait Timeout S2, line"));
  }
}

TEST_F(RtmpClientConnectTest, RtmpsFailsAtOnceWithoutConnecting) {
  LogCapture log;
  ScriptedRtmpServer server([](RtmpServerConnection&) {});
  RTMPConnectionSettings settings = LoopbackSettings(server.Port());
  settings.tcUrl = "rtmps://127.0.0.1/live";
  settings.secure = 1;
  CRTMPClient client;
  // kConnectUnusable is a different result from the kConnectFailed of a server that was reached
  // and then refused or broke off.
  EXPECT_EQ(client.Connect(settings, 10), kConnectUnusable);
  EXPECT_EQ(client.GetState(), kClientTcpConnecting);
  // A count of zero proves that the scheme was rejected before a socket reached the server,
  // although one was listening.
  EXPECT_EQ(server.Accepted(), 0);
  EXPECT_TRUE(log.Contains("rtmps needs TLS, which this system does not have (TcpStatus 9)"));
}

TEST_F(RtmpClientConnectTest, UnusableUrlsAndRefusedConnections) {
  orvatest::RefusingPort refusing;
  CRTMPClient client;
  RTMPConnectionSettings settings = LoopbackSettings(refusing.Port());
  // A refused TCP connection gives the same result as a URL with an unsupported scheme, and the
  // state shows that the attempt got no further than TCP.
  EXPECT_EQ(client.Connect(settings, 10), kConnectUnusable);
  EXPECT_EQ(client.GetState(), kClientTcpConnecting);
  settings.tcUrl = "http://127.0.0.1/live";
  // The same client object is used again, so a failed attempt must not keep a later Connect from
  // judging its own URL.
  EXPECT_EQ(client.Connect(settings, 10), kConnectUnusable);
}

TEST_F(RtmpClientConnectTest, AnUpperCaseSchemeConnectsToo) {
  ScriptedRtmpServer server(ServePublishing());
  RTMPConnectionSettings settings = LoopbackSettings(server.Port());
  // URL schemes are case-insensitive, so this has to select plain RTMP just as the lower-case form
  // does.
  settings.tcUrl = "RTMP://127.0.0.1:" + std::to_string(server.Port()) + "/live";
  CRTMPClient client;
  EXPECT_EQ(client.Connect(settings, 10), kConnectPublished);
}

TEST_F(RtmpClientConnectTest, AnswersTheServersControlMessages) {
  EventCapture events;
  PublishingScript script;
  // The values are chosen to be recognised in the answers. 004c4b40 is 5000000 in hexadecimal,
  // followed by limit type 2. The user control message is event 6, a ping request, with timestamp
  // 0x1234. The acknowledged count of 3000000000 is above 2147483647, so it survives only if it is
  // held unsigned.
  script.greeting = {{kRtmpSetChunkSize, Uint32Body(4096)},
                     {kRtmpWindowAckSize, Uint32Body(5000000)},
                     {kRtmpSetPeerBandwidth, Bytes({H("004c4b40 02")})},
                     {kRtmpUserControl, Bytes({H("0006 00001234")})},
                     {kRtmpAcknowledgement, Uint32Body(3000000000u)}};
  ScriptedRtmpServer server(ServePublishing(script));
  CRTMPClient client;
  ASSERT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectPublished);
  EXPECT_EQ(client.GetServerBytesAcknowledged(), 3000000000u);  // sent before the connect answer
  // Nine messages are the five commands, the closing acknowledgement, and the client's three
  // control messages: its chunk size, its window size and the ping response.
  ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= 9; }));
  const std::vector<RtmpMessage> messages = server.Received();
  // Gives the first payload of a type as hex. A type that never arrived yields "missing", so the
  // comparison fails with a readable text.
  auto find = [&](int type) {
    for (const RtmpMessage& message : messages) {
      if (message.header.type == type) return ToHex(message.payload);
    }
    return std::string("missing");
  };
  // 00 00 01 00 is 256, the client's own outgoing chunk size, independent of the 4096 the server
  // announced for its direction. The window repeats the server's 5000000, and the ping response is
  // event 7 with the request's timestamp unchanged.
  EXPECT_EQ(find(kRtmpSetChunkSize), "00 00 01 00");
  EXPECT_EQ(find(kRtmpWindowAckSize), "00 4c 4b 40");
  EXPECT_EQ(find(kRtmpUserControl), "00 07 00 00 12 34");
  EXPECT_TRUE(events.Has("info1", "CRTMPClient::OnReceive: server_bw: 5000000"));
  EXPECT_TRUE(events.Has("info1", "CRTMPClient::OnReceive: client_bw: 5000000"));

  // Messages now go out in chunks of 256 bytes, which the server reads with the size the client set.
  MediaPacketPtr data = PacketFromBytes(std::vector<BYTE>(600, 0x42));
  client.Send(data.get(), kChunkStreamMedia, kRtmpAmf0Data, client.GetStreamId(), true, false);
  // 600 bytes travel as chunks of 256, 256 and 88. The server only puts them together to one
  // payload of 600 if both sides agree on the chunk size.
  ASSERT_TRUE(WaitUntil([&] { return server.Received().back().payload.size() == 600; }));
}

// A publishing client whose source pauses sends nothing else: the answer to
// the server's ping must not wait in the send buffer for the next media.
TEST_F(RtmpClientConnectTest, APingIsAnsweredWhileNoMediaFlows) {
  PublishingScript script;
  script.afterMessage = [](RtmpServerConnection& connection, const RtmpMessage& message) {
    // The acknowledgement ends the publishing sequence.
    if (message.header.type == kRtmpAcknowledgement) {
      // Sent only now, the ping arrives after the client's last message of its own, so no later
      // send can carry the response along.
      connection.SendMessage(kChunkStreamControl, kRtmpUserControl, 0, Bytes({H("0006 00001234")}));
    }
    return true;
  };
  ScriptedRtmpServer server(ServePublishing(script));
  CRTMPClient client;
  ASSERT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectPublished);
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<RtmpMessage> controls = MessagesOfType(server.Received(), kRtmpUserControl);
    // The emptiness test has to come first, because the poll starts before a control message has
    // arrived and back() needs an element.
    return !controls.empty() && ToHex(controls.back().payload) == "00 07 00 00 12 34";
  }));
}

TEST_F(RtmpClientConnectTest, MalformedServerInputEndsTheConnectionWithAClearError) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;  // sent in answer to connect
    bool thenClose;
    const char* logged;
  };
  // Each entry is a raw chunk: basic header, timestamp, length, type and stream id. The first
  // announces 0x40, or 64, bytes but delivers 20. In the second, the low six bits of the first
  // byte are 0, which selects the two-byte form. c7 is format 3 on chunk stream 7, which has no
  // earlier header to continue. The command of 10 bytes holds just the string "_result": marker,
  // two length bytes and seven characters. The last has 2 bytes where a window size takes 4.
  const Case cases[] = {
      {"truncated chunk", Bytes({H("03 000000 000040 14 00000000"), std::vector<BYTE>(20, 0x02)}), true,
       "CTCPClient::Receive returned error"},
      {"two-byte chunk stream id", Bytes({H("00 05 000000 000004 01 00000000 00001000")}), false,
       "basic header form 0"},
      {"continuation without header", Bytes({H("c7 00 00")}), false, "format 3 chunk without a message header"},
      {"a 16 MiB message announced", Bytes({H("03 000000 ffffff 14 00000000"), std::vector<BYTE>(128, 0x41)}), false,
       "a message of 16777215 bytes, more than the 1048576 a client accepts"},
      {"command without a transaction id", Bytes({H("03 000000 00000a 14 00000000 02 0007"), T("_result")}), false,
       "command _result without a transaction id"},
      {"chunk size 0", Bytes({H("02 000000 000004 01 00000000 00000000")}), false, "Set Chunk Size 0"},
      {"short control message", Bytes({H("02 000000 000002 05 00000000 0001")}), false,
       "protocol control message 5 of 2 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ScriptedRtmpServer server([&](RtmpServerConnection& connection) {
      if (!connection.Handshake()) return;
      // The first message is the connect command. Waiting for it puts the bad bytes where the
      // client expects its answer.
      if (!connection.NextMessage()) return;
      connection.Write(c.bytes);
      // Only the truncated chunk needs the close to become an error. In the other cases the
      // connection stays open, so the client must find the fault in the bytes themselves.
      if (c.thenClose) return;
      while (connection.NextMessage()) {
      }
    });
    CRTMPClient client;
    EXPECT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectFailed);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
  }
}

// Only the answers the publishing sequence waits for are read strictly; the
// server may send anything else in any form.
TEST_F(RtmpClientConnectTest, CommandsTheClientDoesNotActOnNeverEndTheConnection) {
  struct Case {
    const char* name;
    std::vector<BYTE> body;  // a command message sent before each answer
  };
  // The three bodies go wrong at successive points: nothing follows the name, what follows has the
  // byte ff, which is no AMF0 type, and no name can be read at all.
  const Case cases[] = {
      {"onFCPublish without a transaction id (ffmpeg's server)", NameOnlyBody("onFCPublish")},
      {"an unknown command with garbage behind its name", Bytes({AmfString("onBWDone"), H("ff ff ff")})},
      {"a command without a name", Bytes({H("ff ff ff ff ff ff")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishingScript script;
    script.afterMessage = [&](RtmpServerConnection& connection, const RtmpMessage&) {
      // This runs for each message the client sends, so the stray command turns up between the
      // steps of the sequence and not just once.
      connection.SendMessage(kChunkStreamCommand, kRtmpAmf0Command, 0, c.body);
      return true;
    };
    ScriptedRtmpServer server(ServePublishing(script));
    CRTMPClient client;
    EXPECT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectPublished);
    EXPECT_TRUE(client.IsConnected());
  }
}

// A createStream answer that names no stream to publish on fails the
// connect; publish never goes out on message stream 0.
TEST_F(RtmpClientConnectTest, CreateStreamAnswersThatNameNoStreamAreRefused) {
  struct Case {
    double streamId;
    bool usable;
  };
  // AMF0 numbers are doubles, so an answer can hold values that no stream id can have. Usable are
  // whole numbers from 1 to 4294967295, the largest that fits the four bytes of a message header;
  // 4294967296 is one too many.
  const Case cases[] = {{std::nan(""), false}, {0, false}, {-1, false},         {1.5, false},
                        {4294967296.0, false}, {1, true},  {4294967295.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streamId);
    LogCapture log;
    PublishingScript script;
    script.streamId = c.streamId;
    ScriptedRtmpServer server(ServePublishing(script));
    CRTMPClient client;
    EXPECT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), c.usable ? kConnectPublished : kConnectFailed);
    // A published client would keep the session open, so it has to be closed before waiting for
    // the session's end.
    client.Close();
    ASSERT_TRUE(server.WaitForSessionEnd());
    const std::vector<std::string> names = CommandNames(server.Received());
    // Zero publishes show that the client stopped at the createStream answer and did not send a
    // command that the server then refused.
    EXPECT_EQ(std::count(names.begin(), names.end(), "publish"), c.usable ? 1 : 0);
    if (!c.usable) {
      EXPECT_TRUE(log.Contains("createStream answered without a usable stream id")) << log.Text();
    }
  }
}

// A hostile server announces long messages on every chunk stream and never
// ends them: the client closes the connection long before it holds much.
TEST_F(RtmpClientConnectTest, AFloodOfUnfinishedMessagesClosesTheConnection) {
  struct Case {
    DWORD length;
    const char* logged;
  };
  // The first length breaks the limit for a single message. The second, 1048576, is exactly that
  // limit and passes it, so the limit on the sum has to act: four such messages make 4194304, and
  // more than that is refused.
  const Case cases[] = {
      {0xFFFFFF, "a message of 16777215 bytes, more than the 1048576 a client accepts"},
      {1 << 20, "more than the 4194304 a client holds"},  // the longest message a client takes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    LogCapture log;
    std::atomic<std::size_t> written{0};
    std::atomic<bool> flood{false};
    PublishingScript script;
    script.afterMessage = [&](RtmpServerConnection& connection, const RtmpMessage&) {
      // While the flag is off the script plays a normal publishing session. The flood starts with
      // the next message the client sends after it is set.
      if (!flood.load()) return true;
      connection.SetChunkSize(65536);
      // Chunk streams 3 to 63 are 61 streams with one-byte basic headers. With the longer length
      // they announce 61 times 16777215, about 1.02 billion bytes.
      written = connection.SendUnfinishedMessages(c.length, 3, 63);
      return false;
    };
    ScriptedRtmpServer server(ServePublishing(script));
    CRTMPClient client;
    ASSERT_EQ(client.Connect(LoopbackSettings(server.Port()), 10), kConnectPublished);
    // The flag must be set before the send below, since that message is what calls the hook again.
    flood = true;
    MediaPacketPtr data = PacketFromBytes(std::vector<BYTE>(10, 0x42));
    client.Send(data.get(), kChunkStreamMedia, kRtmpAmf0Data, client.GetStreamId(), true, false);
    ASSERT_TRUE(server.WaitForSessionEnd());
    EXPECT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
    // What the socket buffers took at most, far below the gigabyte announced.
    EXPECT_LT(written.load(), 64u << 20);
    EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
  }
}

}  // namespace
}  // namespace rtmptest
