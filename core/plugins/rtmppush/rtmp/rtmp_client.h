// CRTMPClient: one RTMP connection to one server that publishes one stream,
// over the TCP client: the handshake, the command sequence that creates and
// publishes the stream, the handling of what the server sends, and the
// sending of messages through the chunk stream (RTMPDataChunk).
//
// Threads: the sink's threads call Connect, Close, the send operations and
// the waits; the TCP receive thread calls OnReceive and OnCloseConnection and
// answers the server's control messages through the same send paths; the
// idle thread (tunnelled, from a successful Connect to Close) sends idle polls.
// Locks: the base's socket lock (an owned lock) is taken by every send path,
// by OnReceive and by the resets of ConnectInternal and Close, so the chunk
// stream and the receive state change one step at a time; OnReceive's replies
// take it again on the receive thread. It comes after the TCP client's
// receive-pass lock (held around OnReceive) and before its buffer lock. No
// lock is held while a caller waits for an event: the events carry results
// from the receive thread, which the caller then reads from atomic members.
// Nor while it waits for the send buffer to empty: a message goes into the
// buffer under the socket lock and is waited for after it (a wait for room
// holds it, so the chunks go in in order; that wait ends once the send thread
// cannot send, see tcp_client.h). A tunnel sends without a send buffer.
// The idle thread takes the socket lock only to send a poll; Close waits for
// it only when the caller does not hold that lock (a close on the receive
// thread only tells it to end; the next Connect or the destructor joins it).
//
// Authentication: with a user name, the connect command carries the query
// of the current scheme; a server that asks for credentials (its refusal is
// read by OnErrorDescription on the receive thread) gets a new connection
// whose connect carries the response to its challenge. Connect makes at most
// three connections. The password is used only inside the digest and never
// logged.
//
// RTMPT (an rtmpt URL, the tunnel fallback): the same RTMP bytes travel in
// HTTP POST requests, directly or through the HTTP proxy FindProxy names.
// Every send path hands its bytes to the batch; the batch goes out as one
// "send" request while fewer requests are pending than "MaxPendingHttpRequests"
// allows, else it waits for an answer (the receive thread sends it then) or,
// at the flush limit, goes out forced. The waits poll with "idle" requests,
// whose answers carry the server's bytes; while publishing, the idle thread
// polls after each second without a "send" request, so the server's bytes (a
// ping request) come back while the source sends nothing. When an answer ends its HTTP
// connection ("Connection: close", HTTP/1.0, or a proxy that does not keep it
// alive), the receive thread puts a new TCP connection in place at once (the
// client stays connected meanwhile) and from then on sends one request per
// connection. Any other close of the HTTP connection is a lost connection:
// the sink's reconnection opens a new session and publishes again.
//
// Not built here: playing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/event_handle.h"
#include "common/worker_thread.h"
#include "core/plugins/rtmppush/net/tcp_client.h"
#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/proxy_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmp_auth.h"
#include "core/plugins/rtmppush/rtmp/rtmp_connection_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "core/plugins/rtmppush/rtmp/rtmpt_http.h"
#include "core/plugins/rtmppush/rtmp/server_command.h"
#include "writer/media_packet.h"
#include "writer/track_format.h"

// Where the client is; read by the sink after a failed Connect to word its error.
enum RTMPClientState : LONG {
  kClientStreaming = 0,          // connected and publishing, or idle before the first connect
  kClientTcpConnecting = 1,
  kClientHandshake = 2,
  kClientCommands = 3,
  kClientRejected = 4,            // the server's access control refused the client
  kClientInvalidApplication = 5,
};

enum RTMPConnectResult : int {
  kConnectUnusable = 0,     // not a usable RTMP URL, or the TCP connect failed otherwise
  kConnectPublished = 1,
  kConnectFailed = 2,       // handshake or command sequence failed
  kConnectNewConnection = 3,  // authentication asks for a new connection
  kConnectTimedOut = 4,     // the TCP connect timed out
  kConnectNoSocket = 5,     // TCP_NODELAY could not be set or no socket was created
};

class CRTMPClient : public CTCPClient {
 public:
  CRTMPClient();
  ~CRTMPClient() override;

  using CTCPClient::Connect;
  using CTCPClient::Send;

  // Connects, shakes hands and publishes the settings' stream (mode as set by
  // SetPublishMode). `receiveThreadDelayMs` is the receive thread's pause while
  // not connected.
  RTMPConnectResult Connect(const RTMPConnectionSettings& settings, int receiveThreadDelayMs);
  // Closes the connection and forgets the connection's metadata state. Always true.
  bool Close() override;
  void OnReceive(const BYTE* data, int length, BYTE* reconnectOnClose) override;
  void OnCloseConnection() override;

  // 0 live, 1 record, 2 append: the next publish.
  void SetPublishMode(int mode) { publishMode_.store(mode); }
  // The stream time (ms) of the first sample, for absolute timestamps.
  void SetAbsoluteTimeBase(LONGLONG firstSampleMs);
  // Sends FCPublish / FCUnpublish and waits for the server's status answer;
  // true when it came.
  bool FCPublishAndWait(int transactionId);
  bool FCUnpublishAndWait(int transactionId, DWORD timeoutMs);

  // Sending. Nothing happens without a packet or a connection.
  // Bytes as they are (the handshake).
  void SendRaw(const std::vector<BYTE>& bytes, bool block);
  // One message at once, chunked; a due "onFI" timecode goes before a video message.
  void Send(const BS::MediaPacket* packet, int chunkStreamId, int type, DWORD streamId, bool block, bool fullHeader);
  // The path of media and data: through the send buffer when buffered sending
  // is on (dropped while the sink restarts the stream), the socket taking at
  // once what it can (SendBufferedNow), else as Send with block.
  void SendQueued(const BS::MediaPacket* packet, int chunkStreamId, int type, DWORD streamId, bool fullHeader);
  // True when SendQueued would take a message of `payloadBytes` without
  // waiting for the network: buffered sending on a direct connection, the
  // send buffer empty, and the chunked message (with a timecode message) in
  // half of it, so a data message the host sends meanwhile cannot take the
  // room away. A streaming thread sends itself only then.
  bool CanQueueWithoutWaiting(int payloadBytes) const;
  // A data or command message of the sink on the publishing stream, with a
  // full header; false (logged) for a missing or empty packet.
  bool SendCommandData(const BS::MediaPacket* packet, int chunkStreamId, int type);
  // Timecode messages: mode 0 off; start time in seconds and microseconds;
  // an interval (ms) above 0 replaces the current one. Always true.
  bool SetTimecode(LONGLONG startSeconds, LONGLONG startMicroseconds, int intervalMs, int mode);
  // Sends Set Peer Bandwidth with the last bandwidth value the server sent.
  void SetPeerBandwidth();
  // "onMetaData" from the track formats; with neither video nor audio only
  // when `sendEmpty`. `markSent` records that the metadata went out.
  void SendTrackMetadata(const BS::TrackFormat& video, const BS::TrackFormat& audio, bool sendEmpty, bool markSent);
  // Data rates (bit/s) that "onMetaData" announces instead of the formats'; 0: none.
  void SetVideoDataRateOverride(LONG bitsPerSecond) { videoDataRateOverride_.store(bitsPerSecond); }
  void SetAudioDataRateOverride(LONG bitsPerSecond) { audioDataRateOverride_.store(bitsPerSecond); }
  // While set, SendQueued drops what it is given (the sink restarts the stream).
  void SetRestarting(bool restarting) { restarting_.store(restarting); }

  RTMPClientState GetState() const { return static_cast<RTMPClientState>(state_.load()); }
  // Why the last connection attempt failed, in words for the user: what the
  // server answered or did ("the tunnel's answer to open holds no session
  // (HTTP status 403)"), or what it did not do in time. Control characters of
  // the server's texts are escaped. Empty once an attempt succeeded.
  std::string GetFailureReason();
  DWORD GetStreamId() const { return streamId_.load(); }
  LONGLONG GetLastSentDts() const { return lastSentDts_.load(); }
  ULONGLONG GetTotalBytesReceived() const { return totalBytesReceived_.load(); }
  // The byte count of the server's last Acknowledgement on this connection; 0 before one.
  DWORD GetServerBytesAcknowledged() const { return serverBytesAcknowledged_.load(); }
  bool IsMetadataSent() const { return metadataSent_.load(); }
  // The time every wait for the server is bounded by ("WaitDelay", ms), for every client.
  static DWORD WaitDelay() { return waitDelay_.load(); }

 private:
  RTMPConnectResult ConnectInternal(const RTMPConnectionSettings& settings, int receiveThreadDelayMs);
  bool ConnectTcp(const RTMPConnectionSettings& settings, const std::string& host, const std::string& application,
                  int receiveThreadDelayMs, RTMPConnectResult* failure);
  bool Handshake();
  bool StartStream(const RTMPConnectionSettings& settings, const std::string& host, const std::string& application);
  // The query of the connect command: none without a user name, the response
  // to a challenge of this Connect, else the scheme's first query.
  std::string AuthQuery(const RTMPConnectionSettings& settings, const std::string& application);
  bool CreateStream();
  bool Publish(int transactionId, int mode);
  bool WaitPlain(CEventHandle& event);
  bool WaitPolling(CEventHandle& event, DWORD milliseconds);

  void HandleHandshakePart(const RtmpMessage& message);
  bool HandleMessage(const RtmpMessage& message, std::string* error);
  bool HandleUserControl(const RtmpMessage& message, std::string* error);
  bool HandleCommand(const RtmpMessage& message, std::string* error);
  void HandleResult(const ServerCommand& command, bool amf3);
  void HandleStatus(const ServerCommand& command, bool amf3);
  void HandleError(const ServerCommand& command);
  // The description of an "_error": the server's reasons for refusing.
  void OnErrorDescription(const std::string& description);
  // Takes what a refusal asks for: a scheme, a challenge.
  void ReadAuthenticationRequest(const std::string& description);
  void CloseOnProtocolError(const std::string& error);
  // Keeps the first reason of a connection attempt: the later ones follow from it.
  void NoteFailure(const std::string& reason);

  // RTMPT (rtmp_client_tunnel.cpp). The TCP connection: to the server, or
  // for a tunnel through a proxy before or after a direct attempt.
  TcpStatus ConnectRoute(const RTMPConnectionSettings& settings, const std::string& host, TcpConnectParams* params);
  // FindProxy for host:port; an unusable proxy is logged and noted as the failure.
  ProxyLookup LookUpProxy(const std::string& host, int port, ProxyAddress* proxy);
  // Points `params` at the proxy when there is one.
  void SetTunnelRoute(const RTMPConnectionSettings& settings, const std::string& host, const ProxyAddress* proxy,
                      TcpConnectParams* params);
  bool OpenTunnel(const std::string& host);
  // The bytes into the send buffer (or to the socket), or into the batch
  // while tunnelled; under the socket lock.
  TcpStatus SendBytes(const BYTE* data, int length);
  // After SendBytes, outside the socket lock: lets the bytes leave and waits
  // for them as WaitForSend does, unless the caller holds the socket lock.
  void AwaitSent(bool block);
  TcpStatus SendTunnelled(const BYTE* data, int length);
  // One request with the session id and the next sequence number; one more pending.
  TcpStatus SendRequest(const char* command, const BYTE* body, std::size_t length);
  TcpStatus SendBatch(bool forced);
  void LogBatch(const char* format) const;
  bool RequestSlotFree() const;
  // One "idle" request while tunnelled with an open session, a free request
  // slot and nothing batched, so the server's bytes come back.
  void SendIdle();
  // The idle thread (rtmp_client_idle.cpp).
  static void IdleThreadMain(void* context, const WorkerRun& run);
  void IdleLoop(const WorkerRun& run);
  void StartIdleThread();
  void StopIdleThread();
  void ReceiveTunnelled(const BYTE* data, int length);
  // False when the response closed the connection.
  bool TakeResponse(const RtmptResponse& response);
  // A new TCP connection for the next request; false (closed) when it fails.
  bool ReopenHttpConnection();
  void ReceiveRtmp(const BYTE* data, int length);

  // An AMF0 command; false when it could not be built.
  bool SendCommand(const MediaPacketPtr& command, int chunkStreamId, DWORD streamId, bool fullHeader,
                   bool block = true);
  // A protocol control message on the control chunk stream, message stream 0, full header.
  void SendControl(const MediaPacketPtr& packet, int type);
  std::vector<BYTE> DueTimecodeChunks(const BS::MediaPacket& video, DWORD streamId);
  // The message's chunks, and in `timecode` those of a timecode due before a
  // video message; under the socket lock.
  std::vector<BYTE> Chunked(const BS::MediaPacket& packet, int chunkStreamId, int type, DWORD streamId, bool fullHeader,
                            std::vector<BYTE>* timecode);
  std::string StreamName();

  AMF3 RTMPDataChunk;       // under the socket lock
  std::string streamName_;  // under the socket lock
  std::vector<BYTE> s1_;    // the server's S1, echoed as C2; under the socket lock
  std::string failureReason_;  // under the socket lock

  std::atomic<int> phase_{kPhaseHandshake};
  std::atomic<LONG> state_{kClientStreaming};
  std::atomic<DWORD> streamId_{0};
  std::atomic<bool> errorFlag_{false};
  std::atomic<bool> badNameFlag_{false};
  std::atomic<bool> streamCreating_{false};
  std::atomic<DWORD> serverBandwidth_{0};
  std::atomic<ULONGLONG> totalBytesReceived_{0};
  std::atomic<DWORD> serverBytesAcknowledged_{0};
  std::atomic<LONGLONG> lastSentDts_{0};
  std::atomic<int> publishMode_{0};
  std::atomic<LONG> videoDataRateOverride_{0};
  std::atomic<LONG> audioDataRateOverride_{0};
  std::atomic<bool> metadataSent_{false};
  std::atomic<bool> restarting_{false};

  // RTMPT; under the socket lock unless atomic.
  std::atomic<bool> tunnelled_{false};
  RtmptTarget tunnelTarget_;
  TcpConnectParams tunnelConnection_;  // the TCP target: the server or the proxy
  std::string sessionId_;
  int sequence_ = 0;
  int pendingRequests_ = 0;
  int maxPendingRequests_ = 1;  // "MaxPendingHttpRequests"; 0 or less: no limit
  bool oneRequestPerConnection_ = false;
  std::vector<BYTE> batch_;
  RtmptResponseReader httpReader_;
  CEventHandle sessionEvent_{true};

  // Authentication. The mode lives as long as the client (a server may switch
  // it); the challenge is under the socket lock.
  std::atomic<int> authMode_;
  AuthChallenge authChallenge_;
  std::atomic<bool> authInProgress_{false};  // the server asked for credentials during this Connect
  std::atomic<bool> challengeFresh_{false};  // authChallenge_ came during this Connect
  std::atomic<bool> authAsked_{false};       // the last connect's refusal asked for credentials
  std::atomic<bool> authModeChanged_{false};

  // Timecodes; under the socket lock.
  int timecodeMode_ = 0;
  LONGLONG timecodeStartSeconds_ = 0;
  LONGLONG timecodeStartMicroseconds_ = 0;
  int timecodeIntervalMs_ = 1000;
  LONGLONG lastTimecodeDts_ = BS::kNoTime;

  CEventHandle statusEvent_{true};        // _result and _error
  CEventHandle streamStatusEvent_{true};  // onStatus (and AMF3 onFCPublish, onFCUnpublish)
  CEventHandle s0Event_{true};
  CEventHandle s1Event_{true};
  CEventHandle s2Event_{true};

  CEventHandle idleSendAllowed_{true};  // reset by every "send" request
  CEventHandle idleStop_{true};

  static std::atomic<DWORD> waitDelay_;

  // Last, so it ends before anything it uses goes.
  CWorkerThread idleThread_;
};
