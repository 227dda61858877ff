// RTMPT of CRTMPClient: the route (directly or through a proxy), opening the
// session, the batch of outgoing bytes and the "send" requests that carry
// it, idle polls, reading the HTTP responses that carry the server's bytes,
// and a new HTTP connection after an answer that ended one. Requests,
// responses and the batch are handled under the socket lock; see
// rtmp_client.h.
#include <string>

#include "common/debuglog.h"
#include "common/log_mask.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/proxy_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "core/plugins/rtmppush/rtmp/rtmpt_batch.h"

namespace {

constexpr BYTE kPollBody = 0x01;
constexpr int kProxyAuthenticationRequired = 407;

std::string Request(const std::string& header, const BYTE* body, std::size_t length) {
  std::string request = header;
  request.append(reinterpret_cast<const char*>(body), length);
  return request;
}

}  // namespace

// With "DirectlyUseProxyIfEnabled" (default 1) a tunnel looks for a proxy
// before it connects; without it, only after the direct connect failed. A
// proxy setting that cannot be used fails the connection: it never goes
// direct behind the user's back.
TcpStatus CRTMPClient::ConnectRoute(const RTMPConnectionSettings& settings, const std::string& host,
                                    TcpConnectParams* params) {
  const bool proxyFirst =
      settings.tunnel != 0 && getRegistryKey(kProxySettingsKey, L"DirectlyUseProxyIfEnabled", 1) != 0;
  ProxyAddress proxy;
  const ProxyLookup lookup = proxyFirst ? LookUpProxy(host, settings.port, &proxy) : ProxyLookup::kNone;
  if (lookup == ProxyLookup::kUnusable) return TCP_CONNECT_FAILED;
  SetTunnelRoute(settings, host, lookup == ProxyLookup::kFound ? &proxy : nullptr, params);
  const TcpStatus status = CTCPClient::Connect(*params);
  if (status == TCP_SUCCESS || settings.tunnel == 0 || proxyFirst) return status;
  const ProxyLookup second = LookUpProxy(host, settings.port, &proxy);
  if (second == ProxyLookup::kNone) return status;
  if (second == ProxyLookup::kUnusable) return TCP_CONNECT_FAILED;
  orvaDbgLog(TRACE, 1, L"RTMPClient::ConnectInternal: the direct connection failed (status %d) - trying the proxy",
             status);
  SetTunnelRoute(settings, host, &proxy, params);
  return CTCPClient::Connect(*params);
}

ProxyLookup CRTMPClient::LookUpProxy(const std::string& host, int port, ProxyAddress* proxy) {
  std::string problem;
  const ProxyLookup lookup = FindProxy(host, port, proxy, &problem);
  if (lookup == ProxyLookup::kUnusable) {
    orvaDbgLogA(ERROR, 0, "RTMPClient::ConnectInternal: Error: %s - not connecting directly instead", problem.c_str());
    NoteFailure(problem);
  } else if (lookup == ProxyLookup::kFound) {
    orvaDbgLogA(TRACE, 1, "RTMPClient::ConnectInternal: tunnelling through the proxy %s:%d", proxy->host.c_str(),
                proxy->port);
  }
  return lookup;
}

// The TCP target (the server, or `proxy`) and a fresh tunnel state.
void CRTMPClient::SetTunnelRoute(const RTMPConnectionSettings& settings, const std::string& host,
                                 const ProxyAddress* proxy, TcpConnectParams* params) {
  if (proxy != nullptr) {
    params->server = proxy->host;
    params->port = proxy->port;
  }
  const int maxPending = getRegistryKey(kRtmpSinkRegistryKey, L"MaxPendingHttpRequests", 1);
  COwnedLockGuard guard(GetSocketLock());
  tunnelled_.store(settings.tunnel != 0);
  tunnelTarget_ =
      RtmptTarget{host, settings.port, proxy != nullptr, proxy != nullptr ? ProxyAuthorization(*proxy) : std::string()};
  tunnelConnection_ = *params;
  sessionId_.clear();
  sequence_ = 0;
  pendingRequests_ = 0;
  maxPendingRequests_ = maxPending;
  oneRequestPerConnection_ = false;
  batch_.clear();
  httpReader_.Reset();
}

bool CRTMPClient::OpenTunnel(const std::string& host) {
  sessionEvent_.Reset();
  {
    COwnedLockGuard guard(GetSocketLock());
    const std::string request = Request(BuildRtmptRequestHeader(tunnelTarget_, "open", "", 1, 1), &kPollBody, 1);
    pendingRequests_ = 1;
    CTCPClient::Send(reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()), true);
  }
  orvaDbgLogA(TRACE, 1, "Opening RTMPT Tunneling Connection to %s", host.c_str());
  if (WaitPlain(sessionEvent_)) return true;
  if (IsConnected()) {
    orvaDbgLog(TRACE, 0, L"ERROR: Wait Timeout hWait, line %d ", __LINE__);
    NoteFailure("the tunnel did not answer \"open\" within " + std::to_string(WaitDelay()) + " ms");
  } else {
    NoteFailure("the tunnel closed the connection before it answered \"open\"");
  }
  Close();
  return false;
}

TcpStatus CRTMPClient::SendBytes(const BYTE* data, int length) {
  if (!tunnelled_.load()) return SendBuffered(data, length);
  return SendTunnelled(data, length);
}

// The bytes join the batch, which goes out as PlanRtmptBatch says.
TcpStatus CRTMPClient::SendTunnelled(const BYTE* data, int length) {
  COwnedLockGuard guard(GetSocketLock());
  const std::size_t size = static_cast<std::size_t>(length);
  const RtmptBatchStep step = PlanRtmptBatch(batch_.size(), size, RequestSlotFree(), oneRequestPerConnection_);
  if (step.overflow) {
    orvaDbgLog(ERROR, 0, L"CRTMPClient::Send: Error: the RTMPT batch has no room for %d more bytes - closing the "
                         L"connection", length);
    Close();
    return TCP_SHUTDOWN;
  }
  if (step.appendFirst) batch_.insert(batch_.end(), data, data + size);
  TcpStatus status = TCP_SUCCESS;
  if (step.send) {
    status = SendBatch(step.forced);
  } else {
    LogBatch("CRTMPClient::Send: RTMPT BUFFER: requests pend/max: %d/%d  data: %d/%d");
  }
  if (!step.appendFirst) batch_.insert(batch_.end(), data, data + size);
  return status;
}

TcpStatus CRTMPClient::SendBatch(bool forced) {
  LogBatch(forced ? "CRTMPClient::Send: RTMPT SEND FORCED: requests pend/max: %d/%d  data: %d/%d"
                  : "CRTMPClient::Send: RTMPT SEND: requests pend/max: %d/%d  data: %d/%d");
  idleSendAllowed_.Reset();
  const TcpStatus status = SendRequest("send", batch_.data(), batch_.size());
  batch_.clear();
  if (forced) pendingRequests_ = 0;
  return status;
}

void CRTMPClient::LogBatch(const char* format) const {
  orvaDbgLogA(TRACE, 7, format, pendingRequests_, oneRequestPerConnection_ ? 1 : maxPendingRequests_,
              static_cast<int>(batch_.size()), static_cast<int>(kRtmptBatchFlushLimit));
}

TcpStatus CRTMPClient::SendRequest(const char* command, const BYTE* body, std::size_t length) {
  const std::string request =
      Request(BuildRtmptRequestHeader(tunnelTarget_, command, sessionId_, sequence_++, length), body, length);
  ++pendingRequests_;
  return CTCPClient::Send(reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()), true);
}

bool CRTMPClient::RequestSlotFree() const {
  return RtmptRequestSlotFree(pendingRequests_, maxPendingRequests_, oneRequestPerConnection_);
}

void CRTMPClient::SendIdle() {
  if (!tunnelled_.load() || !IsConnected()) return;
  COwnedLockGuard guard(GetSocketLock());
  if (sessionId_.empty() || !batch_.empty() || !RequestSlotFree()) return;
  SendRequest("idle", &kPollBody, 1);
}

// Every answer frees a request slot, which the batch takes when it holds bytes.
void CRTMPClient::ReceiveTunnelled(const BYTE* data, int length) {
  if (!httpReader_.Put(data, static_cast<std::size_t>(length))) {
    CloseOnProtocolError("more than 1 MiB of unfinished HTTP responses");
    return;
  }
  RtmptResponse response;
  while (httpReader_.Next(&response)) {
    if (!TakeResponse(response)) return;
  }
  if (httpReader_.Failed()) {
    CloseOnProtocolError("an HTTP response that cannot be read");
    return;
  }
  if (IsConnected() && !batch_.empty() && RequestSlotFree()) SendBatch(false);
}

// The first response is the session's id; every other one is a poll-interval
// byte and the server's bytes. A status other than 200 means the session is
// gone: the connection closes, and the sink's reconnection opens a new one.
bool CRTMPClient::TakeResponse(const RtmptResponse& response) {
  if (pendingRequests_ > 0) --pendingRequests_;
  if (response.status != 200) {
    const std::string status = "(HTTP status " + std::to_string(response.status) + ")";
    if (response.status == kProxyAuthenticationRequired && tunnelTarget_.viaProxy) {
      CloseOnProtocolError("the proxy refused the tunnel without credentials it accepts " + status);
    } else {
      CloseOnProtocolError(sessionId_.empty() ? "the tunnel's answer to open holds no session " + status
                                              : "the tunnel answered " + status);
    }
    return false;
  }
  // A new connection first, so whatever the body makes the client send goes on it.
  if (!ReusesConnection(response, tunnelTarget_.viaProxy) && !ReopenHttpConnection()) return false;
  if (sessionId_.empty()) {
    sessionId_ = RtmptSessionId(response.body);
    if (sessionId_.empty()) {
      CloseOnProtocolError("the tunnel's answer to open holds no session");
      return false;
    }
    orvaDbgLogA(TRACE, 1, "CRTMPClient::OnReceive: RTMPT session %s", MaskSecret(sessionId_).c_str());
    sessionEvent_.Set();
    return true;
  }
  if (response.body.size() > 1) ReceiveRtmp(response.body.data() + 1, static_cast<int>(response.body.size() - 1));
  return IsConnected();
}

bool CRTMPClient::ReopenHttpConnection() {
  if (!oneRequestPerConnection_) {
    orvaDbgLog(TRACE, 1, L"CRTMPClient::OnReceive: the HTTP connection ends after each response - one request per "
                         L"connection from now on");
  }
  oneRequestPerConnection_ = true;
  // Nothing after the answer that ended the connection belongs to the tunnel.
  httpReader_.Reset();
  const TcpStatus status =
      ReplaceConnection(tunnelConnection_.server, tunnelConnection_.port, tunnelConnection_.connect_timeout_s);
  if (status == TCP_SUCCESS) return true;
  orvaDbgLogA(ERROR, 0, "CRTMPClient::OnReceive: Error: a new HTTP connection to %s:%d failed with status %d",
              tunnelConnection_.server.c_str(), tunnelConnection_.port, status);
  Close();
  return false;
}
