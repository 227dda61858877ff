/*
 * Accepts remote clients and carries out their commands on a thread of its own. Connections put
 * messages into a bounded queue from the serving thread, and CommandLoop takes them out one at a
 * time and runs them on the engine. The queue and the stop flag share one lock and one condition
 * variable. StartServer brings up the command thread before the listener, and StopServer ends them
 * in the opposite order.
 */
#include "engine/remote/remote_server.h"

#include "common/debuglog.h"
#include "engine/remote/monitored_connection.h"

namespace engine {

namespace {

// Stops the broadcast, loads the profile "XMLPath" names and starts again;
// without a profile only tells the host of a start.
void ReloadProfile(IRemoteEngine& engine) {
  const std::wstring path = engine.XmlPath();
  // A path shorter than five characters counts as no profile, and the running broadcast is then
  // left alone.
  if (path.size() >= 5) {
    engine.StopBroadcast();
    engine.NotifyRemoteState(1);
    engine.LoadSettingsFromXml(path);
    engine.StartBroadcast();
  }
  engine.NotifyRemoteState(0);
}

void RunCommand(IRemoteEngine& engine, const RemoteMessage& message) {
  orvaDbgLog(TRACE, 1, L"received commandCode %d %d", message.value, message.flags);
  switch (message.value) {
    case KN_JOB_START:
      orvaDbgLog(TRACE, 1, L"TODO: KN_JOB_START");
      engine.StartBroadcast();
      engine.NotifyRemoteState(0);
      return;
    case KN_JOB_STOP:
      orvaDbgLog(TRACE, 1, L"TODO: KN_JOB_STOP");
      engine.StopBroadcast();
      engine.NotifyRemoteState(1);
      return;
    case KN_EXIT:
      orvaDbgLog(TRACE, 1, L"KN_EXIT");
      engine.RequestExit();
      return;
    case KN_RELOAD_XML:
      orvaDbgLog(TRACE, 1, L"KN_RELOAD_XML");
      ReloadProfile(engine);
      return;
    default: orvaDbgLog(TRACE, 1, L"unknown commandCode %d %d", message.value, message.flags);
  }
}

void RunSetting(IRemoteEngine& engine, const RemoteMessage& message) {
  orvaDbgLog(TRACE, 1, L"received dynamic setting %d %d %d", message.value, message.flags, message.second);
  // The rate arrives in thousands of bits per second: 2500 becomes 2500000. The field has 16 bits,
  // so the largest product, 65535000, fits an int.
  const int bitsPerSecond = static_cast<int>(message.second) * 1000;
  if (message.value != KN_CHANGE_BITRATE) return;
  orvaDbgLog(TRACE, 1, L"KN_CHANGE_BITRATE");
  engine.SetRtmpVideoBitrate(bitsPerSecond);
}

}  // namespace

void RunRemoteCommand(IRemoteEngine& engine, const RemoteMessage& message) {
  if (message.type == kRemoteCommand) RunCommand(engine, message);
  if (message.type == kRemoteSetting) RunSetting(engine, message);
}

CServer::CServer(int heartbeatIntervalMs, std::shared_ptr<IRemoteEngine> owner)
    : heartbeatIntervalMs_(heartbeatIntervalMs), owner_(std::move(owner)) {}

bool CServer::StartServer(const std::string& address, int port) {
  // A running server is kept as it is, even if another address or port is asked for.
  if (IsRunning()) return true;
  {
    std::lock_guard guard(commandLock_);
    // An earlier StopServer leaves this flag set, and the new command thread would end at once if
    // it were not cleared before the start.
    commandsStopping_ = false;
    commands_.clear();
  }
  // The thread's function holds this reference, so the server outlives its command loop. It
  // requires that a shared_ptr already owns the server.
  auto self = std::static_pointer_cast<CServer>(shared_from_this());
  if (!commandThread_.Start([self](CEventHandle&) { self->CommandLoop(); })) return false;
  if (Start(address, port, 1)) return true;
  // The command thread is already running here, so a failed listener must take it down again.
  StopServer();
  return false;
}

bool CServer::StopServer() {
  // Serving stops first, so that connections do not refill the queue after it is cleared below.
  bool ended = Stop();
  {
    std::lock_guard guard(commandLock_);
    // Set under the lock, so the command thread cannot miss it between testing its condition and
    // going to sleep.
    commandsStopping_ = true;
    commands_.clear();
  }
  commandsWaiting_.notify_all();
  // The stop stands before the && so that the command thread is stopped even when ended is false.
  return commandThread_.Stop(kServerThreadStopTimeout, L"*** WARNING: RemoteCommandThread terminated.") && ended;
}

bool CServer::QueueCommand(const RemoteMessage& message) {
  {
    std::lock_guard guard(commandLock_);
    if (commands_.size() >= kCommandQueueLimit) {
      orvaDbgLog(TRACE, 1, L"CServer: %d commands waiting, command %d %d dropped", static_cast<int>(commands_.size()),
                 message.type, message.value);
      return false;
    }
    commands_.push_back(message);
  }
  commandsWaiting_.notify_one();
  return true;
}

void CServer::CommandLoop() {
  commandThreadId_.store(std::this_thread::get_id());
  for (;;) {
    RemoteMessage message;
    {
      std::unique_lock guard(commandLock_);
      commandsWaiting_.wait(guard, [&] { return commandsStopping_ || !commands_.empty(); });
      // Tested before the queue is read, because a stop can wake the loop with an empty queue;
      // commands still waiting are not run.
      if (commandsStopping_) break;
      message = commands_.front();
      commands_.pop_front();
    }
    // Runs outside the lock, so connections can go on queueing during a slow command. owner_ must
    // be set, which connections check before they queue.
    RunRemoteCommand(*owner_, message);
  }
  commandThreadId_.store(std::thread::id());
}

std::unique_ptr<CClientConnection> CServer::CreateConnection(SOCKET socket, const sockaddr_in& peer) {
  return std::make_unique<CMonitoredConnection>(socket, peer, heartbeatIntervalMs_, owner_, *this);
}

}  // namespace engine
