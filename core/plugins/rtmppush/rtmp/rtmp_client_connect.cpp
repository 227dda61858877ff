// Connecting CRTMPClient: the TCP connection, the handshake and the command
// sequence that creates and publishes the stream, and closing. Threads and
// locks: see rtmp_client.h.
#include <algorithm>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/handshake.h"
#include "common/log_mask.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"
#include "core/plugins/rtmppush/rtmp/rtmp_url.h"

namespace {

// Stands in when the registry holds no "WaitDelay", and is the value waitDelay_ starts with before
// the first connection attempt reads the registry.
constexpr DWORD kDefaultWaitDelayMs = 10000;
// The step is also the longest time before a wait notices that the connection is gone. With the
// default delay of 10000 ms, WaitPlain makes at most 20 checks.
constexpr DWORD kPlainWaitStepMs = 500;
constexpr DWORD kPollingWaitStepMs = 100;
// Rounds of createStream and publish that StartStream makes while the server answers with
// NetStream.Publish.BadName.
constexpr int kPublishAttempts = 5;
constexpr int kMaxConnectRuns = 3;  // the first connection and two for authentication

}  // namespace

// One value for the whole process: each ConnectInternal of any client overwrites it, and waits
// already running in other clients read the new value.
std::atomic<DWORD> CRTMPClient::waitDelay_{kDefaultWaitDelayMs};

// Any registry value other than kAuthLlnw falls back to kAuthAdobe, so the mode starts as one of
// the two known schemes.
CRTMPClient::CRTMPClient()
    : authMode_(getRegistryKey(kRtmpSinkRegistryKey, L"DefaultAuthMode", kAuthAdobe) == kAuthLlnw ? kAuthLlnw
                                                                                               : kAuthAdobe) {}

// Receiving is stopped here and not left to the base destructor: by then the members of this class
// are gone and its OnReceive and OnCloseConnection overrides are no longer reached.
CRTMPClient::~CRTMPClient() {
  StopReceiving();
  Close();
}

// Runs ConnectInternal until it gives a final result. The two flags are cleared once per Connect,
// not per run, because a challenge received in one run must reach AuthQuery in the next. Example
// with the mode at adobe and a server that wants llnw: run 1 announces adobe and is refused, run 2
// announces llnw and gets a challenge, run 3 sends the response.
RTMPConnectResult CRTMPClient::Connect(const RTMPConnectionSettings& settings, int receiveThreadDelayMs) {
  authInProgress_.store(false);
  challengeFresh_.store(false);
  for (int run = 1;; ++run) {
    const RTMPConnectResult result = ConnectInternal(settings, receiveThreadDelayMs);
    // Needed only once the stream is published: until then WaitPlain and WaitPolling send the idle
    // polls themselves.
    if (result == kConnectPublished && tunnelled_.load()) StartIdleThread();
    if (result != kConnectNewConnection) return result;
    // ConnectInternal raises no error event when it asks for a new connection, so the last refusal
    // has to be reported here.
    if (run == kMaxConnectRuns) {
      OnEvent("error", "Connection failed: %s", GetFailureReason().c_str());
      return kConnectFailed;
    }
    // The flag only picks the log text; both cases go into the next run.
    if (authModeChanged_.load()) {
      orvaDbgLog(TRACE, 1, L"RTMPClient::Connect: Wrong authentication mode - trying to reconnect");
    } else {
      orvaDbgLog(TRACE, 1, L"RTMPClient::Connect: Connection lost during authentication - trying to reconnect");
    }
  }
}

// One connection from URL to published stream. state_ moves along with the steps and a failing
// step returns without setting it back to kClientStreaming, so the sink can see how far the
// attempt came.
RTMPConnectResult CRTMPClient::ConnectInternal(const RTMPConnectionSettings& settings, int receiveThreadDelayMs) {
  orvaDbgLog(TRACE, 1, L"CRTMPClient::ConnectInternal");
  state_.store(kClientTcpConnecting);
  {
    // NoteFailure keeps the first reason it is given, so the reason of the previous run must go
    // before this one can record its own.
    COwnedLockGuard guard(GetSocketLock());
    failureReason_.clear();
  }
  authModeChanged_.store(false);
  // A negative registry value is raised to 0, since as a DWORD -1 would become a wait of
  // 4294967295 ms. With 0 the waits return false without looking at their event.
  waitDelay_.store(static_cast<DWORD>(
      std::max(0, getRegistryKey(kRtmpSinkRegistryKey, L"WaitDelay", static_cast<int>(kDefaultWaitDelayMs)))));

  std::string application;
  const std::string host = GetServerName(settings.tcUrl, &application);
  if (host.size() < 2) {
    orvaDbgLog(TRACE, 0, L"RTMPClient::ConnectInternal: Failed to parse rtmp url.");
    NoteFailure("the URL names no usable host");
    return kConnectUnusable;
  }
  {
    COwnedLockGuard guard(GetSocketLock());
    streamName_ = settings.streamName;
    lastTimecodeDts_ = BS::kNoTime;
  }
  // Set before the TCP connection exists, because the receive thread can deliver bytes as soon as
  // it stands and the first ones belong to the handshake.
  phase_.store(kPhaseHandshake);
  totalBytesReceived_.store(0);
  serverBytesAcknowledged_.store(0);

  RTMPConnectResult tcpFailure = kConnectUnusable;
  if (!ConnectTcp(settings, host, application, receiveThreadDelayMs, &tcpFailure)) return tcpFailure;
  {
    // Has to happen before Handshake sends C0 and C1, which the server's S0, S1 and S2 answer. A
    // signal left from an earlier connection would end a wait before this server has sent
    // anything.
    COwnedLockGuard guard(GetSocketLock());
    RTMPDataChunk.Reset();
    RTMPDataChunk.SetAbsoluteMode(settings.absoluteTimestamps != 0, settings.absoluteTimestamps);
    s0Event_.Reset();
    s1Event_.Reset();
    s2Event_.Reset();
  }

  // Handshake closes the connection itself when it fails; StartStream leaves that to the code
  // below.
  if (!Handshake()) return kConnectFailed;
  orvaDbgLog(TRACE, 1, L"Connection Events ok");
  state_.store(kClientCommands);
  if (!StartStream(settings, host, application)) {
    // Close leaves authAsked_, failureReason_ and the stored challenge alone; the lines below and
    // the next run still need them.
    Close();
    // A server asking for credentials is answered on a new connection.
    if (authAsked_.load() && !settings.userName.empty()) return kConnectNewConnection;
    OnEvent("error", "Connection failed: %s", GetFailureReason().c_str());
    return kConnectFailed;
  }
  state_.store(kClientStreaming);
  return kConnectPublished;
}

// True when the TCP connection stands, else the result that reports the failure.
bool CRTMPClient::ConnectTcp(const RTMPConnectionSettings& settings, const std::string& host, const std::string& application,
                             int receiveThreadDelayMs, RTMPConnectResult* failure) {
  // The registry value wins over the setting, here and for "SendBuffered".
  const int noDelay = getRegistryKey(kRtmpSinkRegistryKey, L"TcpNoDelay", settings.tcpNoDelay);
  // Without a registry value, buffering is on only when both sizes are nonzero: a buffer size of
  // 65536 with a packet size of 0 gives 0.
  const int buffered = getRegistryKey(kRtmpSinkRegistryKey, L"SendBuffered",
                                      settings.outputBufferSize != 0 && settings.outputPacketSize != 0 ? 1 : 0);
  if (buffered == 0) orvaDbgLog(TRACE, 1, L"RTMPClient::ConnectInternal Warning: buffered send is disabled");
  orvaDbgLogA(TRACE, 1, "RTMPClient::ConnectInternal %s %d %s %s %d %d %d %d", host.c_str(), settings.port,
              MaskUrl(application).c_str(), MaskSecret(settings.streamName).c_str(), settings.outputBufferSize,
              settings.outputPacketSize, noDelay, buffered);
  if (settings.secure) {
    // Not even a TCP connection: there is no TLS to put on it.
    orvaDbgLog(ERROR, 0, L"RTMPClient::ConnectInternal: Error: rtmps needs TLS, which this system does not have "
                         L"(TcpStatus %d)", TCP_SECURE_UNAVAILABLE);
    NoteFailure("rtmps needs TLS, which this system does not have");
    *failure = kConnectUnusable;
    return false;
  }
  TcpConnectParams params;
  params.server = host;
  params.port = settings.port;
  params.sleep_delay = receiveThreadDelayMs;
  // A tunnel sends its requests at once, from the receive thread too: it has no send buffer to wait for.
  params.send_buffer_size = buffered != 0 && settings.tunnel == 0 ? settings.outputBufferSize : 0;
  params.send_packet_size = settings.outputPacketSize;
  params.socket_buffer_size = settings.socketBufferSize;
  params.send_timeout_ms = settings.sendTimeoutMs;
  params.receive_timeout_ms = settings.receiveTimeoutMs;
  params.no_delay = noDelay;
  params.connect_timeout_s = settings.connectTimeoutS;
  // ConnectRoute may point params at a proxy, so the messages below take server and port from
  // params and name the address that was really tried.
  const TcpStatus status = ConnectRoute(settings, host, &params);
  if (status == TCP_SUCCESS) {
    // A direct connection is finished here and Handshake sets its state. A tunnel must first open
    // its session over HTTP, and a failure there counts as kConnectFailed, not as a failed TCP
    // connect.
    if (!settings.tunnel) return true;
    // The TCP connection stands: what fails from here on is the server's answer.
    state_.store(kClientHandshake);
    if (OpenTunnel(host)) return true;
    *failure = kConnectFailed;
    return false;
  }
  orvaDbgLogA(ERROR, 0, "RTMPClient::ConnectInternal: Error: TCP connect to %s:%d failed with status %d",
              params.server.c_str(), params.port, status);
  // If ConnectRoute has already noted an unusable proxy, that reason stays and this one is
  // dropped.
  NoteFailure("the TCP connect to " + params.server + ":" + std::to_string(params.port) +
              (status == TCP_TIMEOUT ? " timed out" : " failed") + " (TcpStatus " + std::to_string(status) + ")");
  if (status == TCP_TIMEOUT) {
    *failure = kConnectTimedOut;
  } else if (status == TCP_NODELAY_FAILED || status == TCP_NO_SOCKET) {
    *failure = kConnectNoSocket;
  } else {
    *failure = kConnectUnusable;
  }
  return false;
}

// C0 and C1 out, S0, S1 and S2 in, C2 out; the connection is closed when it fails.
bool CRTMPClient::Handshake() {
  state_.store(kClientHandshake);
  SendRaw(BuildC0C1(), true);

  struct Part {
    CEventHandle* event;
    bool polling;
    const wchar_t* waiting;
    const wchar_t* timeout;
    const char* name;
  };
  const Part parts[] = {{&s0Event_, false, L"Waiting for S0", L"ERROR: Wait Timeout S0, line %d ", "S0"},
                        {&s1Event_, false, L"Waiting for S1", L"ERROR: Wait Timeout S1, line %d ", "S1"},
                        {&s2Event_, true, L"Waiting for S2", L"ERROR: Wait Timeout S2, line %d ", "S2"}};
  // The parts are awaited in the order the server sends them; one that is already here ends its
  // wait at once. Each wait has the full WaitDelay, so with the default the three together can
  // take 30 seconds.
  for (const Part& part : parts) {
    orvaDbgLog(TRACE, 3, L"%s", part.waiting);
    const bool came = part.polling ? WaitPolling(*part.event, WaitDelay()) : WaitPlain(*part.event);
    if (!came) {
      // Asked before Close, after which a timeout could no longer be told from a connection the
      // server dropped.
      if (IsConnected()) {
        orvaDbgLog(TRACE, 0, part.timeout, __LINE__);
        NoteFailure(std::string("the server sent no handshake (") + part.name + ") within " +
                    std::to_string(WaitDelay()) + " ms");
      } else {
        orvaDbgLog(TRACE, 0, L"ERROR: !IsActive, line %d ", __LINE__);
        NoteFailure(std::string("the server closed the connection in the handshake (before ") + part.name + ")");
      }
      Close();
      return false;
    }
    orvaDbgLog(TRACE, 3, L"%s ok", part.waiting);
  }

  // S1 is moved out under the lock, because the receive thread shares it, and sent after the lock
  // is released. For an encrypted handshake c2 stays empty, which the check below takes as the
  // sign to give up.
  std::vector<BYTE> c2;
  {
    COwnedLockGuard guard(GetSocketLock());
    if (!RTMPDataChunk.IsRtmpe()) c2.swap(s1_);
    s1_.clear();
  }
  if (c2.empty()) {
    Close();
    NoteFailure("the server answered with an encrypted (RTMPE) handshake");
    OnEvent("error", "RTMPE protocol handshake failed");
    return false;
  }
  SendRaw(c2, true);
  // A server that rejects the handshake may simply close, so the connection is checked again
  // before any command goes out.
  if (!IsConnected()) {
    orvaDbgLog(TRACE, 0, L"ERROR: !IsActive, line %d ", __LINE__);
    NoteFailure("the server closed the connection in the handshake");
    Close();
    return false;
  }
  return true;
}

// Sends connect, releaseStream and FCPublish, then createStream and publish. False leaves the
// connection open for ConnectInternal to close; authAsked_ tells it whether a new connection with
// credentials is worth trying.
bool CRTMPClient::StartStream(const RTMPConnectionSettings& settings, const std::string& host,
                              const std::string& application) {
  streamCreating_.store(false);
  metadataSent_.store(false);
  orvaDbgLog(TRACE, 1, L"RTMP Handshake: Trying to connect");
  phase_.store(kPhaseMessages);
  // Reset before the command is sent: the receive thread may signal the answer before WaitPolling
  // starts, and a later reset would wipe it out and turn it into a timeout. CreateStream and
  // Publish keep the same order.
  statusEvent_.Reset();

  ConnectCommand command;
  command.host = host;
  command.application = application;
  command.flashVersion = settings.userAgent;
  command.connectArgumentsJson = settings.connectArguments;
  command.query = AuthQuery(settings, application);
  // Cleared just before sending, so that when it is set after the wait, this connect command was
  // the one refused.
  authAsked_.store(false);
  if (!SendCommand(BuildConnect(command), kChunkStreamCommand, 0, false)) return false;
  if (!IsConnected()) {
    NoteFailure("the server closed the connection before connect");
    OnEvent("info1", "rtmp: ERROR: rtmp server disconnected.");
    return false;
  }
  OnEvent("info1", "rtmp: connect");
  const bool answered = WaitPolling(statusEvent_, WaitDelay());
  // Comes before the general error check because a request for credentials also arrives as an
  // error. No failure is reported here, since ConnectInternal may still go on with a new
  // connection.
  if (answered && authAsked_.load()) {
    OnEvent("info1", "rtmp: auth connect 2");
    return false;
  }
  if (!answered || !IsConnected() || errorFlag_.load()) {
    // A server that answered with an error, or closed the connection, did reply.
    NoteFailure(!IsConnected() ? "the server closed the connection after connect"
                               : "the server did not answer connect within " + std::to_string(WaitDelay()) + " ms");
    if (answered || !IsConnected()) {
      OnEvent("info1", "rtmp: ERROR: %s", GetFailureReason().c_str());
    } else {
      OnEvent("info1", "rtmp: ERROR: rtmp server does not reply.");
    }
    return false;
  }
  statusEvent_.Reset();

  const std::string streamName = StreamName();
  // Only a failure to send ends the sequence here; the answers to these two commands are not
  // waited for.
  if (!SendCommand(BuildReleaseStream(kTransactionReleaseStream, streamName), kChunkStreamCommand, 0, true) ||
      !SendCommand(BuildFCPublish(kTransactionFCPublish, streamName), kChunkStreamCommand, 0, true)) {
    return false;
  }

  // Each round repeats createStream and publishes live first. With publishMode_ 1 or 2 a second
  // publish asks for record or append, and its failure is only logged.
  for (int attempt = 0; attempt < kPublishAttempts; ++attempt) {
    if (!CreateStream()) return false;
    if (!Publish(kTransactionPublish, kPublishLive)) return false;
    orvaDbgLog(TRACE, 1, L"Publish OK");
    const int mode = publishMode_.load();
    if (mode == kPublishRecord || mode == kPublishAppend) {
      if (!Publish(kTransactionSecondPublish, mode)) orvaDbgLog(TRACE, 0, L"Record Failed");
    }
    // Publish returns true for a refused name too, since a status did arrive; the refusal shows
    // only in this flag. The exchange also clears it, so the next round starts without the old
    // refusal.
    if (!badNameFlag_.exchange(false)) {
      // The acknowledgement carries 32 bits, so the 64-bit count wraps: 4294967301 bytes are sent
      // as 5.
      MediaPacketPtr acknowledgement = BuildAcknowledgement(static_cast<DWORD>(totalBytesReceived_.load()));
      Send(acknowledgement.get(), kChunkStreamControl, kRtmpAcknowledgement, streamId_.load(), true, true);
      return true;
    }
    OnEvent("info1", "publish: publish failed with: NetStream.Publish.BadName");
  }
  // Every attempt was refused: the stream was never published.
  orvaDbgLogA(ERROR, 0, "ERROR: publish of %s refused %d times with NetStream.Publish.BadName",
              MaskSecret(streamName).c_str(), kPublishAttempts);
  NoteFailure("the server refused the stream name " + std::to_string(kPublishAttempts) +
              " times (NetStream.Publish.BadName)");
  return false;
}

// A challenge counts only if it came during this Connect; one left from an earlier Connect is
// ignored and the scheme's first query is sent again.
std::string CRTMPClient::AuthQuery(const RTMPConnectionSettings& settings, const std::string& application) {
  if (settings.userName.empty()) return {};
  const int mode = authMode_.load();
  if (!challengeFresh_.load()) return BuildAuthQuery(mode, settings.userName);
  AuthChallenge challenge;
  {
    // Copied under the lock, because the receive thread may replace the values; the digests are
    // then computed without holding it.
    COwnedLockGuard guard(GetSocketLock());
    challenge = authChallenge_;
  }
  return BuildAuthResponse(mode, application, settings.userName, settings.password, challenge,
                           RandomClientChallenge(mode));
}

bool CRTMPClient::CreateStream() {
  statusEvent_.Reset();
  // Marks the time in which a result belongs to createStream, so it is set before the command
  // leaves. A failed send returns with it still set; StartStream clears it on the next connection.
  streamCreating_.store(true);
  if (!SendCommand(BuildCreateStream(kTransactionCreateStream), kChunkStreamCommand, 0, true)) return false;
  OnEvent("info1", "rtmp: createStream");
  const bool answered = WaitPolling(statusEvent_, WaitDelay());
  streamCreating_.store(false);
  if (!answered || errorFlag_.load()) {
    // The connection decides the wording: still standing means the server stayed silent, gone
    // means it closed.
    NoteFailure(IsConnected() ? "the server did not answer createStream within " + std::to_string(WaitDelay()) + " ms"
                              : "the server closed the connection after createStream");
    if (answered) {
      OnEvent("error", "rtmp: createStream failed: %s", GetFailureReason().c_str());
    } else {
      OnEvent("error", "RTMP Wait Timeout statusEvent");
    }
    return false;
  }
  if (!IsConnected()) {
    orvaDbgLog(TRACE, 0, L"ERROR: !IsActive, line %d ", __LINE__);
    NoteFailure("the server closed the connection after createStream");
    return false;
  }
  return true;
}

// True means that a status came while the connection stood and no error was flagged, not that the
// name was accepted: StartStream checks badNameFlag_ for that.
bool CRTMPClient::Publish(int transactionId, int mode) {
  OnEvent("info1", "rtmp: publish");
  streamStatusEvent_.Reset();
  if (!SendCommand(BuildPublish(transactionId, StreamName(), mode), kChunkStreamMedia, streamId_.load(), false)) {
    return false;
  }
  OnEvent("info1", "publish: waiting for onStatus");
  if (!WaitPolling(streamStatusEvent_, WaitDelay()) || !IsConnected() || errorFlag_.load()) {
    orvaDbgLog(TRACE, 0, L"ERROR: Publish Timeout or !IsActive");
    NoteFailure(IsConnected() ? "the server did not answer publish within " + std::to_string(WaitDelay()) + " ms"
                              : "the server closed the connection after publish");
    return false;
  }
  return true;
}

// The command is sent without blocking. Any signal of streamStatusEvent_ after the reset ends the
// wait, so true says that a status came, not what it said.
bool CRTMPClient::FCPublishAndWait(int transactionId) {
  streamStatusEvent_.Reset();
  return SendCommand(BuildFCPublish(transactionId, StreamName()), kChunkStreamCommand, streamId_.load(), false,
                     false) &&
         WaitPolling(streamStatusEvent_, WaitDelay());
}

// Works as FCPublishAndWait, but the caller sets the time limit. With a limit of 0 the command
// still goes out and the result is false at once.
bool CRTMPClient::FCUnpublishAndWait(int transactionId, DWORD timeoutMs) {
  streamStatusEvent_.Reset();
  return SendCommand(BuildFCUnpublish(transactionId, StreamName()), kChunkStreamCommand, streamId_.load(), false,
                     false) &&
         WaitPolling(streamStatusEvent_, timeoutMs);
}

// Returns a copy made under the lock, as the receive thread may be noting a reason at the same
// moment.
std::string CRTMPClient::GetFailureReason() {
  COwnedLockGuard guard(GetSocketLock());
  return failureReason_;
}

void CRTMPClient::NoteFailure(const std::string& reason) {
  COwnedLockGuard guard(GetSocketLock());
  // Escaping happens on storing, so every reader of the reason gets text without raw control
  // characters from the server.
  if (failureReason_.empty()) failureReason_ = EscapeControls(reason);
}

std::string CRTMPClient::StreamName() {
  COwnedLockGuard guard(GetSocketLock());
  return streamName_;
}

// Checks the event every 500 ms for at most the wait delay (polling a tunnel
// before each check); gives up when the connection is gone.
bool CRTMPClient::WaitPlain(CEventHandle& event) {
  // The last step is cut to what is left: a delay of 1200 ms is waited as 500, 500 and 200.
  for (DWORD waited = 0; waited < WaitDelay(); waited += kPlainWaitStepMs) {
    SendIdle();
    // The event is looked at before the connection, so an answer followed at once by a close still
    // counts as received. Callers that go on using the connection therefore check IsConnected
    // themselves.
    if (event.Wait(std::min(kPlainWaitStepMs, WaitDelay() - waited))) return true;
    if (!IsConnected()) return false;
  }
  return false;
}

// Waits in steps of at most 100 ms until `milliseconds` are used up (polling a
// tunnel before each step); gives up when the connection is gone.
bool CRTMPClient::WaitPolling(CEventHandle& event, DWORD milliseconds) {
  // A limit of 250 ms is waited as 100, 100 and 50, with up to one idle poll before each step.
  for (DWORD waited = 0; waited < milliseconds; waited += kPollingWaitStepMs) {
    SendIdle();
    if (event.Wait(std::min(kPollingWaitStepMs, milliseconds - waited))) return true;
    if (!IsConnected()) return false;
  }
  return false;
}

bool CRTMPClient::Close() {
  // Comes first so that no poll goes out on a connection being closed, and outside the lock below,
  // which the idle thread needs to finish a poll.
  StopIdleThread();
  const bool result = CTCPClient::Close();
  orvaDbgLog(TRACE, 3, L"CRTMPClient::Close(): after super::Close");
  {
    // What is left of S1 and of the unsent tunnel batch belongs to the old connection and must not
    // reach the next one.
    COwnedLockGuard guard(GetSocketLock());
    metadataSent_.store(false);
    s1_.clear();
    batch_.clear();
  }
  orvaDbgLog(TRACE, 3, L"CRTMPClient::Close(): leave %d", result ? 1 : 0);
  return result;
}

void CRTMPClient::OnCloseConnection() {
  {
    // Chunk headers and half-received messages mean nothing on another connection. The lock keeps
    // the reset from falling into the middle of a message that another thread is chunking.
    COwnedLockGuard guard(GetSocketLock());
    RTMPDataChunk.Reset();
  }
  orvaDbgLog(TRACE, 1, L"Close Connection");
}

void CRTMPClient::SetAbsoluteTimeBase(LONGLONG firstSampleMs) {
  // Senders on other threads use the chunk stream under this lock, so the base cannot change while
  // a message is being chunked.
  COwnedLockGuard guard(GetSocketLock());
  RTMPDataChunk.SetAbsoluteTimeBase(firstSampleMs);
}
