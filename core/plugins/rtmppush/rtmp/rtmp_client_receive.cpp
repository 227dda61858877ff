// What CRTMPClient does with the bytes the server sends: the handshake parts,
// protocol control, user control and command messages. Runs on the TCP
// receive thread under the socket lock; see rtmp_client.h.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "common/log_mask.h"
#include "core/plugins/rtmppush/rtmp/amf_reader.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"

namespace {

// The chunk size the client sends with once the server has set its own.
constexpr DWORD kClientChunkSize = 256;

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A message stream id to publish on: a whole number from 1 to 2^32 - 1
// (stream 0 carries the connection's own commands). NaN is none.
bool IsPublishingStreamId(std::optional<double> value) {
  // The range and whole-number tests let HandleResult cast the value to a DWORD without loss:
  // 4294967295 passes, while 0 and 1.5 do not.
  return value && *value >= 1 && *value <= 4294967295.0 && std::floor(*value) == *value;
}

// The commands the client acts on: the answers its publishing sequence waits
// for. Every other command is only logged, however it is formed (ffmpeg's
// server sends onFCPublish without a transaction id).
bool ActsOn(const std::string& name, bool amf3) {
  // AMF0 and AMF3 differ here: an AMF3 "_error" and an AMF0 "onFCPublish" are only logged.
  // HandleCommand's last branch takes each name it doesn't test for as "onFCUnpublish", so a name
  // added here needs its own branch there.
  if (name == "_result" || name == "onStatus") return true;
  return amf3 ? name == "onFCPublish" || name == "onFCUnpublish" : name == "_error";
}

// What a refusing answer said: its code and description.
std::string Answer(const ServerCommand& command) {
  // With both parts present, "NetStream.Publish.Denied" and "no access" give
  // "NetStream.Publish.Denied (no access)". With one part, that part stands alone.
  const std::string code = command.Information("code");
  const std::string description = command.Information("description");
  if (description.empty()) return code.empty() ? "no reason given" : code;
  return code.empty() ? description : code + " (" + description + ")";
}

}  // namespace

void CRTMPClient::OnReceive(const BYTE* data, int length, BYTE* /*reconnectOnClose*/) {
  // Held until all messages in these bytes are handled. Replies sent by the handlers find this
  // thread as the lock's owner, so AwaitSent returns without waiting for the send thread.
  COwnedLockGuard guard(GetSocketLock());
  orvaDbgLog(TRACE, 9, L"CRTMPClient::OnReceive data size %d", length);
  if (tunnelled_.load()) {
    ReceiveTunnelled(data, length);
  } else {
    ReceiveRtmp(data, length);
  }
}

// Shared by both transports: OnReceive passes TCP bytes straight in, TakeResponse passes an HTTP
// body without its first byte. One call may complete no message or several, so the loop runs until
// GetMessage needs more bytes.
void CRTMPClient::ReceiveRtmp(const BYTE* data, int length) {
  RTMPDataChunk.PutData(data, static_cast<std::size_t>(length));
  orvaDbgLog(TRACE, 9, L"CRTMPClient::OnReceive: after while / RTMPDataChunk.PutData");
  // Through a tunnel this counts only the RTMP bytes, not the HTTP headers or the poll-interval
  // byte.
  totalBytesReceived_.fetch_add(static_cast<ULONGLONG>(length));
  for (;;) {
    RtmpMessage message;
    // The phase is loaded anew on each pass, so a change made between two messages applies to the
    // next one.
    const ChunkResult result = RTMPDataChunk.GetMessage(phase_.load(), &message, std::time(nullptr));
    if (result == ChunkResult::kNeedMore) break;
    if (result == ChunkResult::kError) {
      CloseOnProtocolError(RTMPDataChunk.LastError());
      break;
    }
    orvaDbgLog(TRACE, 9, L"CRTMPClient::OnReceive(): RTMPDataChunk.GetMessage");
    if (message.handshakePart >= 0) {
      HandleHandshakePart(message);
      continue;
    }
    std::string error;
    if (!HandleMessage(message, &error)) {
      CloseOnProtocolError(error);
      break;
    }
  }
  orvaDbgLog(TRACE, 9, L"CRTMPClient::OnReceive: end");
}

// Malformed input, or more than a client holds: no later byte can be trusted, so the
// connection ends, and every wait for the server ends with it.
void CRTMPClient::CloseOnProtocolError(const std::string& error) {
  orvaDbgLogA(ERROR, 0,
              "CRTMPClient::OnReceive: Error: unacceptable data from the server (%s) - closing the connection",
              EscapeControls(error).c_str());
  // The reason is noted before Close, so it is in place when the waits that Close ends return.
  NoteFailure(error);
  Close();
}

void CRTMPClient::HandleHandshakePart(const RtmpMessage& message) {
  if (message.handshakePart == 0) {
    orvaDbgLog(TRACE, 3, L"CRTMPClient::OnReceive(): handshake message S0");
    s0Event_.Set();
  } else if (message.handshakePart == 1) {
    orvaDbgLog(TRACE, 3, L"CRTMPClient::OnReceive(): handshake message S1");
    // The payload is stored before the event is set, so the thread that s1Event_ wakes finds it
    // complete. The payloads of S0 and S2 are not kept.
    s1_ = message.payload;
    s1Event_.Set();
  } else {
    orvaDbgLog(TRACE, 3, L"CRTMPClient::OnReceive(): handshake message S2");
    s2Event_.Set();
  }
}

// Returning false makes ReceiveRtmp close the connection with *error as the reason, so it is kept
// for malformed input. A type the client has no use for returns true.
bool CRTMPClient::HandleMessage(const RtmpMessage& message, std::string* error) {
  const int type = message.header.type;
  orvaDbgLog(TRACE, 7, L"CRTMPClient::OnReceive(): message %d", type);
  if (type == kRtmpUserControl) return HandleUserControl(message, error);
  if (type == kRtmpAmf0Command || type == kRtmpAmf3Command) return HandleCommand(message, error);
  if (type == kRtmpAmf0Data) {
    AmfReader reader(message.payload.data(), message.payload.size());
    // Data messages are only logged. One that doesn't start with a string is logged with an empty
    // name and does not end the connection.
    orvaDbgLogA(TRACE, 3, "RTMP_PT_NOTIFY %s", EscapeControls(reader.ReadString().value_or("")).c_str());
    return true;
  }
  if (type != kRtmpSetChunkSize && type != kRtmpAcknowledgement && type != kRtmpWindowAckSize &&
      type != kRtmpSetPeerBandwidth) {
    return true;  // audio and video are for players; other types are not used
  }

  // The four types left all start with a number, so one read and one length check serve them all.
  const auto value = ControlValue(message.payload);
  if (!value) {
    *error =
        "protocol control message " + std::to_string(type) + " of " + std::to_string(message.payload.size()) + " bytes";
    return false;
  }
  if (type == kRtmpSetChunkSize) {
    // A refused size has to end the connection: without the right chunk size the next chunk
    // boundaries cannot be found.
    if (!RTMPDataChunk.SetIncomingChunkSize(*value)) {
      *error = "Set Chunk Size " + std::to_string(*value);
      return false;
    }
    // The announcement's four-byte payload fits into one chunk under the old and the new size, so
    // the server can read it either way. The socket lock keeps other threads from sending 256-byte
    // chunks ahead of it.
    RTMPDataChunk.SetOutgoingChunkSize(kClientChunkSize);
    SendControl(BuildSetChunkSize(kClientChunkSize), kRtmpSetChunkSize);
  } else if (type == kRtmpAcknowledgement) {
    serverBytesAcknowledged_.store(*value);
    orvaDbgLog(TRACE, 5, L"CRTMPClient::OnReceive(): RTMP_PT_BYTES_READ %d", *value);
  } else if (type == kRtmpWindowAckSize) {
    // This type and Set Peer Bandwidth write the same field, so the later one wins;
    // SetPeerBandwidth sends that value back.
    serverBandwidth_.store(*value);
    OnEvent("info1", "CRTMPClient::OnReceive: server_bw: %d", *value);
  } else {
    serverBandwidth_.store(*value);
    OnEvent("info1", "CRTMPClient::OnReceive: client_bw: %d", *value);
    // The server's limit is answered with a window of the same size: 2500000 received gives
    // 2500000 sent, each time, without comparing it to an earlier one.
    SendControl(BuildWindowAckSize(*value), kRtmpWindowAckSize);
  }
  return true;
}

bool CRTMPClient::HandleUserControl(const RtmpMessage& message, std::string* error) {
  const auto event = UserControlEvent(message.payload);
  if (!event) {
    *error = "user control message without an event type";
    return false;
  }
  static const wchar_t* const kNames[] = {L"Stream Begin", L"Stream End", L"Stream Dry", L"Set Buffer Length",
                                          L"Stream Recorded"};
  if (*event != kUserControlPingRequest) {
    // The table is indexed by event type, 0 to 4. Type 5, for example, lies outside it and is
    // logged by number alone.
    if (*event < std::size(kNames)) {
      orvaDbgLog(TRACE, 3, L"CRTMPClient::OnReceive: User Control Event: %d - %s", *event, kNames[*event]);
    } else {
      orvaDbgLog(TRACE, 3, L"CRTMPClient::OnReceive: User Control Event: %d", *event);
    }
    return true;
  }
  // The timestamp follows the two-byte event type, hence offset 2.
  const auto timestamp = ControlValue(message.payload, 2);
  if (!timestamp) {
    *error = "ping request without a timestamp";
    return false;
  }
  if (!IsConnected()) {
    orvaDbgLog(TRACE, 1, L"CRTMPClient::OnReceive: **inactive! ");
    return true;
  }
  orvaDbgLog(TRACE, 3, L"CRTMPClient::OnReceive: Sending Ping Response");
  MediaPacketPtr response = BuildPingResponse(*timestamp);
  if (response) {
    // The server's timestamp is echoed in the payload; the message itself takes the time of the
    // last one sent, which keeps it in line with the media.
    response->dts = response->pts = lastSentDts_.load();
    SendQueued(response.get(), kChunkStreamControl, kRtmpUserControl, 0, false);
  }
  return true;
}

bool CRTMPClient::HandleCommand(const RtmpMessage& message, std::string* error) {
  const bool amf3 = message.header.type == kRtmpAmf3Command;
  const std::optional<std::string> name = CommandName(message);
  if (!name) {
    orvaDbgLog(TRACE, 1, L"CRTMPClient::OnReceive: a command message without a name ignored");
    return true;
  }
  orvaDbgLogA(TRACE, 3, amf3 ? "RTMP_PT_FLEX_MESSAGE %s" : "RTMP_PT_INVOKE %s", EscapeControls(*name).c_str());
  if (!ActsOn(*name, amf3)) return true;
  ServerCommand command;
  // Parsing comes after the ActsOn test, so only a malformed command that the client waits for can
  // end the connection.
  if (!ParseServerCommand(message, &command, error)) return false;
  if (command.name == "_result") {
    HandleResult(command, amf3);
  } else if (command.name == "onStatus") {
    HandleStatus(command, amf3);
  } else if (command.name == "_error") {
    HandleError(command);
  } else {
    const int id = static_cast<int>(command.transactionId);
    if (command.name == "onFCPublish") {
      OnEvent("info1", "rtmp: onFCPublish %d", id);
      orvaDbgLog(TRACE, 3, L"RTMP_PT_FLEX_MESSAGE: onFCPublish %d", id);
    } else {
      OnEvent("info1", "rtmp: onFCUnpublish %d", id);
      orvaDbgLog(TRACE, 3, L"RTMP_PT_FLEX_MESSAGE: onFCUnpublish %d", id);
    }
    // HandleStatus sets the same event, so either answer ends the wait. This branch leaves
    // errorFlag_ as it was.
    streamStatusEvent_.Set();
  }
  return true;
}

void CRTMPClient::HandleResult(const ServerCommand& command, bool amf3) {
  const int id = static_cast<int>(command.transactionId);
  // Outside stream creation, a _result with any transaction id ends the status wait.
  if (streamCreating_.load()) {
    // Only the answer to createStream counts while the stream is being created.
    if (command.transactionId != kTransactionCreateStream) return;
    if (!IsPublishingStreamId(command.resultNumber)) {
      orvaDbgLog(ERROR, 0, L"CRTMPClient::OnReceive: Error: createStream answered without a usable stream id (%g)",
                 command.resultNumber.value_or(0.0));
      char text[96];
      std::snprintf(text, sizeof text, "createStream answered without a usable stream id (%g)",
                    command.resultNumber.value_or(0.0));
      NoteFailure(text);
      // The flag is set before the event, so the waiting thread wakes at once and sees a failure
      // instead of running into its timeout.
      errorFlag_.store(true);
      statusEvent_.Set();
      return;
    }
    // Stored before statusEvent_ is set, so the woken thread finds the new id. An answer of 1
    // makes streamId_ 1.
    streamId_.store(static_cast<DWORD>(*command.resultNumber));
  }
  if (!amf3) errorFlag_.store(false);
  OnEvent("info1", "rtmp: _result %d", id);
  orvaDbgLog(TRACE, 3, amf3 ? L"RTMP_PT_FLEX_MESSAGE: _result %d" : L"RTMP_PT_INVOKE: _result %d", id);
  statusEvent_.Set();
}

void CRTMPClient::HandleStatus(const ServerCommand& command, bool amf3) {
  const int id = static_cast<int>(command.transactionId);
  // An AMF3 onStatus ends the wait without its code or level being examined; badNameFlag_ and
  // errorFlag_ keep their values.
  if (amf3) {
    OnEvent("info1", "rtmp: onStatus %d", id);
    orvaDbgLog(TRACE, 3, L"RTMP_PT_FLEX_MESSAGE: onStatus %d", id);
  } else {
    const std::string code = command.Information("code");
    const bool badName = Holds(code, "BadName");
    if (badName) badNameFlag_.store(true);
    // A refusal other than a name in use (retried with a new stream) fails the wait it ends.
    const bool refused = !badName && command.Information("level") == "error";
    // Also clears an earlier error. Level "error" with "NetStream.Publish.BadName" leaves this
    // false and sets badNameFlag_; with "NetStream.Publish.Denied" it becomes true.
    errorFlag_.store(refused);
    if (refused) NoteFailure("the server refused the publish: " + Answer(command));
    OnEvent("info1", "onStatus %d", id);
    orvaDbgLog(TRACE, 3, L"RTMP_PT_INVOKE: onStatus %d", id);
    orvaDbgLogA(TRACE, 1, "RTMP_PT_INVOKE: onStatus %s %s", EscapeControls(command.Information("level")).c_str(),
                EscapeControls(code).c_str());
  }
  streamStatusEvent_.Set();
}

void CRTMPClient::HandleError(const ServerCommand& command) {
  const int id = static_cast<int>(command.transactionId);
  errorFlag_.store(true);
  OnEvent("error1", "_error %d", id);
  orvaDbgLog(TRACE, 0, L"RTMP_PT_INVOKE: _error %d", id);
  for (const auto& [name, value] : command.information) {
    orvaDbgLogA(TRACE, 0, "RTMP_PT_INVOKE: _error %s - %s", EscapeControls(name).c_str(),
                EscapeControls(value).c_str());
    if (name == "description") {
      OnErrorDescription(value);
    } else if (name == "code") {
      OnEvent("flashcode", "%s", EscapeControls(value).c_str());
    }
  }
  NoteFailure("the server refused: " + Answer(command));
  // Set last, once the state and authentication fields are filled in. While a stream is being
  // created, an _error for another transaction sets errorFlag_ but does not end the wait; an AMF0
  // createStream result that follows clears the flag again.
  if (!streamCreating_.load() || command.transactionId == kTransactionCreateStream) statusEvent_.Set();
}

void CRTMPClient::OnErrorDescription(const std::string& description) {
  // A description that mentions the application folder but also asks for authentication is no
  // invalid application; ReadAuthenticationRequest deals with it below.
  if (Holds(description, "Application folder") && !Holds(description, "need auth") &&
      !Holds(description, "?reason=needauth")) {
    state_.store(kClientInvalidApplication);
    orvaDbgLog(TRACE, 0, L"RTMP_PT_INVOKE: _error invalid application");
  }
  // Tested on its own, so it replaces the state set above when both texts occur. The
  // authentication request is read even after a rejection.
  if (Holds(description, "AccessManager.Reject")) state_.store(kClientRejected);
  ReadAuthenticationRequest(description);
}

// Under the socket lock (OnReceive holds it).
void CRTMPClient::ReadAuthenticationRequest(const std::string& description) {
  // ReadAuthRefusal works on a copy of the mode, which reaches authMode_ only if the server asked
  // for authentication. authChallenge_ is passed directly, which is why the lock is needed.
  int mode = authMode_.load();
  const AuthRequest request = ReadAuthRefusal(description, &mode, &authChallenge_);
  if (request.invalid) {
    orvaDbgLogA(ERROR, 0, "RTMP_PT_INVOKE: _error: an authentication challenge value %s - challenge ignored",
                request.invalid);
    NoteFailure(std::string("the server's authentication challenge has a value ") + request.invalid);
  }
  if (!request.asked) return;
  authMode_.store(mode);
  authInProgress_.store(true);
  authAsked_.store(true);
  // This flag and challengeFresh_ are only raised here; a refusal without a new mode or challenge
  // leaves them as they are.
  if (request.modeChanged) authModeChanged_.store(true);
  if (request.challenged) challengeFresh_.store(true);
}
