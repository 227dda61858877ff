// The engine's remote-control server: starting and stopping it, and what the
// remote-control protocol asks of the engine (EngineRemote).
//
// Threads: the host's thread starts and stops the server; the server's
// serving thread posts key events, its command thread starts and stops the
// broadcast, reloads the profile and changes bitrates, each under the
// engine's own locks. m_keyServerLock guards the server's pointer and the
// profile loader only: a server is started and stopped outside it, so a
// command that reads the remote notify window never waits for a stop that
// waits for the command.
#include <arpa/inet.h>

#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/remote/remote_server.h"
#include "winbase/text.h"

namespace engine {

namespace {

constexpr int kRtmpSinkType = 1;
constexpr size_t kShortestRemoteAddress = 7;

bool IsLoopbackAddress(const std::string& address) {
  in_addr parsed{};
  return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

// The engine as the remote-control protocol sees it. It holds the engine
// weakly: a server thread that outlives the engine finds nothing to steer.
class EngineRemote final : public IRemoteEngine {
 public:
  explicit EngineRemote(std::weak_ptr<CGraphBuilder> engine) : engine_(std::move(engine)) {}

  void StartBroadcast() override {
    if (auto engine = engine_.lock()) engine->StartBroadcast(engine->GetRemoteNotifyWindow());
  }
  void StopBroadcast() override {
    if (auto engine = engine_.lock()) engine->StopBroadcast(engine->GetRemoteNotifyWindow());
  }
  void NotifyRemoteState(int state) override {
    if (auto engine = engine_.lock()) engine->NotifyRemoteState(state);
  }
  void RequestExit() override {
    if (auto engine = engine_.lock()) engine->PostToControlWindow(kRemoteExitMessage, 0);
  }
  void PostKey(int virtualKey, bool keyUp) override {
    if (auto engine = engine_.lock()) engine->PostToControlWindow(keyUp ? WM_KEYUP : WM_KEYDOWN, virtualKey);
  }
  std::wstring XmlPath() override {
    auto engine = engine_.lock();
    return engine ? engine->Settings().m_xmlPath : std::wstring();
  }
  void LoadSettingsFromXml(const std::wstring& profile) override {
    if (auto engine = engine_.lock()) engine->LoadProfileForRemote(profile);
  }
  void SetRtmpVideoBitrate(int bitsPerSecond) override {
    auto engine = engine_.lock();
    if (!engine) return;
    const std::vector<OutputConfiguration> outputs = engine->Outputs();
    for (size_t index = 0; index < outputs.size(); ++index) {
      if (outputs[index].sinkType == kRtmpSinkType) engine->SetVideoBitrate(static_cast<int>(index), bitsPerSecond);
    }
  }
  int GetAudioLevel(int channel) override {
    auto engine = engine_.lock();
    return engine ? engine->GetAudioLevel(channel) : 0;
  }
  int AudioLevelInterval() override {
    auto engine = engine_.lock();
    return engine ? engine->Settings().m_remoteSendAudioLevelInterval : 0;
  }

 private:
  std::weak_ptr<CGraphBuilder> engine_;
};

}  // namespace

HRESULT CGraphBuilder::StartKeyServer() {
  UpdateSettings([](EngineSettings& settings) { settings.m_keyServerEnabled = 1; });
  // A second activation restarts the server: one listening socket, one set of threads.
  std::shared_ptr<CServer> running;
  {
    std::lock_guard guard(m_keyServerLock);
    if (m_keyServer && m_keyServer->IsCommandThread()) {
      orvaDbgLog(TRACE, 1, L"StartKeyServer: refused on the remote-control command thread");
      return S_FALSE;
    }
    running = std::move(m_keyServer);
  }
  m_keyServerRunning = false;
  if (running) running->StopServer();

  const EngineSettings settings = Settings();
  const std::string address =
      settings.m_remoteIP.size() >= kShortestRemoteAddress ? winbase::ToNarrow(settings.m_remoteIP) : "127.0.0.1";
  auto server = std::make_shared<CServer>(kHeartbeatIntervalMs, std::make_shared<EngineRemote>(weak_from_this()));
  const bool ok = server->StartServer(address, settings.m_remoteControlPort);
  orvaDbgLog(TRACE, 1, L"StartKeyServer: ok=%d", ok ? 1 : 0);
  if (!ok) return S_FALSE;
  if (!IsLoopbackAddress(address)) {
    WarnHost(
        winbase::FormatW(L"The remote-control server listens on %hs, port %d: anyone who can reach it controls "
                         L"the engine",
                         address.c_str(), server->Port()));
  }
  {
    std::lock_guard guard(m_keyServerLock);
    m_keyServer = std::move(server);
  }
  m_keyServerRunning = true;
  return S_OK;
}

HRESULT CGraphBuilder::StopKeyServer() {
  std::shared_ptr<CServer> server;
  {
    std::lock_guard guard(m_keyServerLock);
    if (m_keyServer && m_keyServer->IsCommandThread()) {
      orvaDbgLog(TRACE, 1, L"StopKeyServer: refused on the remote-control command thread");
      return S_FALSE;
    }
    server = std::move(m_keyServer);
  }
  UpdateSettings([](EngineSettings& settings) { settings.m_keyServerEnabled = 0; });
  m_keyServerRunning = false;
  if (server) {
    orvaDbgLog(TRACE, 1, L"StopKeyServer");
    server->StopServer();
  }
  return S_OK;
}

int CGraphBuilder::KeyServerPort() {
  std::lock_guard guard(m_keyServerLock);
  return m_keyServer ? m_keyServer->Port() : -1;
}

HWND CGraphBuilder::GetRemoteNotifyWindow() {
  return m_keyServerRunning.load() ? m_controlWindow.load() : NotifyWindow();
}

void CGraphBuilder::SetProfileLoader(ProfileLoader loader) {
  std::lock_guard guard(m_keyServerLock);
  m_profileLoader = std::move(loader);
}

HRESULT CGraphBuilder::LoadProfileForRemote(const std::wstring& profile) {
  ProfileLoader loader;
  {
    std::lock_guard guard(m_keyServerLock);
    loader = m_profileLoader;
  }
  return loader ? loader(profile) : LoadSettingsFromXml(profile);
}

void CGraphBuilder::PostToControlWindow(UINT message, WPARAM wParam) {
  if (const HWND window = m_controlWindow.load()) PostMessageW(window, message, wParam, 0);
}

}  // namespace engine
