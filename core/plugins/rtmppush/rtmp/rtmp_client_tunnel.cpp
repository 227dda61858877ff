// RTMPT of CRTMPClient: the route (directly or through a proxy), opening the
// session, wrapping sent bytes into "send" requests, idle polls, and reading
// the HTTP responses that carry the server's bytes. Requests and responses
// are handled under the socket lock; see rtmp_client.h.
#include <string>

#include "common/debuglog.h"
#include "common/log_mask.h"
#include "core/plugins/rtmppush/rtmp/proxy_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"

namespace {

constexpr BYTE kPollBody = 0x01;

std::string Request(const std::string& header, const BYTE* body, int length) {
  std::string request = header;
  request.append(reinterpret_cast<const char*>(body), static_cast<std::size_t>(length));
  return request;
}

}  // namespace

void CRTMPClient::ChooseTunnelRoute(const RTMPConnectionSettings& settings, const std::string& host,
                                    TcpConnectParams* params) {
  RtmptTarget target{host, settings.port, false};
  ProxyAddress proxy;
  if (settings.tunnel && FindProxy(host, settings.port, &proxy)) {
    orvaDbgLogA(TRACE, 1, "RTMPClient::ConnectInternal: tunnelling through the proxy %s:%d", proxy.host.c_str(),
                proxy.port);
    params->server = proxy.host;
    params->port = proxy.port;
    target.viaProxy = true;
  }
  COwnedLockGuard guard(GetSocketLock());
  tunnelled_.store(settings.tunnel != 0);
  tunnelTarget_ = target;
  sessionId_.clear();
  sequence_ = 0;
  httpReader_.Reset();
}

bool CRTMPClient::OpenTunnel(const std::string& host) {
  sessionEvent_.Reset();
  {
    COwnedLockGuard guard(GetSocketLock());
    const std::string request = Request(BuildRtmptRequestHeader(tunnelTarget_, "open", "", 1, 1), &kPollBody, 1);
    CTCPClient::Send(reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()), true);
  }
  orvaDbgLogA(TRACE, 1, "Opening RTMPT Tunneling Connection to %s", host.c_str());
  if (WaitPlain(sessionEvent_)) return true;
  orvaDbgLog(TRACE, 0, L"ERROR: Wait Timeout hWait, line %d ", __LINE__);
  Close();
  return false;
}

TcpStatus CRTMPClient::SendBytes(const BYTE* data, int length, bool block) {
  if (!tunnelled_.load()) return CTCPClient::Send(data, length, block);
  COwnedLockGuard guard(GetSocketLock());
  const std::string request =
      Request(BuildRtmptRequestHeader(tunnelTarget_, "send", sessionId_, sequence_++, static_cast<std::size_t>(length)),
              data, length);
  return CTCPClient::Send(reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()), block);
}

void CRTMPClient::SendIdle() {
  if (!tunnelled_.load() || !IsConnected()) return;
  COwnedLockGuard guard(GetSocketLock());
  if (sessionId_.empty()) return;
  const std::string request =
      Request(BuildRtmptRequestHeader(tunnelTarget_, "idle", sessionId_, sequence_++, 1), &kPollBody, 1);
  CTCPClient::Send(reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()), true);
}

// The first response is the session's id; every other one is a poll-interval
// byte and the server's bytes. A status other than 200 means the session is
// gone: the connection closes, and the sink's reconnection opens a new one.
void CRTMPClient::ReceiveTunnelled(const BYTE* data, int length) {
  if (!httpReader_.Put(data, static_cast<std::size_t>(length))) {
    CloseOnProtocolError("more than 1 MiB of unfinished HTTP responses");
    return;
  }
  RtmptResponse response;
  while (httpReader_.Next(&response)) {
    if (sessionId_.empty()) {
      if (response.status == 200) sessionId_ = RtmptSessionId(response.body);
      if (sessionId_.empty()) {
        CloseOnProtocolError("the tunnel's answer to open holds no session (HTTP status " +
                             std::to_string(response.status) + ")");
        return;
      }
      orvaDbgLogA(TRACE, 1, "CRTMPClient::OnReceive: RTMPT session %s", MaskSecret(sessionId_).c_str());
      sessionEvent_.Set();
      continue;
    }
    if (response.status != 200) {
      CloseOnProtocolError("the tunnel answered HTTP status " + std::to_string(response.status));
      return;
    }
    if (response.body.size() > 1) ReceiveRtmp(response.body.data() + 1, static_cast<int>(response.body.size() - 1));
    if (!IsConnected()) return;
  }
  if (httpReader_.Failed()) CloseOnProtocolError("an HTTP response that cannot be read");
}
