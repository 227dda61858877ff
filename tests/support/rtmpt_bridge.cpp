/*
 * Starts the two helper processes that RTMPT tests talk to on the loopback interface, a Python
 * bridge and tinyproxy. Each runs in its own temp folder, which also holds the files used to
 * exchange settings, port numbers and logs. A constructor waits for its peer and sets the port
 * once the peer is ready, so a port of 0 tells the test that the start failed.
 */
#include "support/rtmpt_bridge.h"

#include <fstream>
#include <sstream>

#include "support/loopback.h"

namespace orvatest {

namespace {

constexpr int kProxyStartAttempts = 10;

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

}  // namespace

RtmptBridge::RtmptBridge(int rtmpPort, int dropAfterBytes, bool chunked) {
  const std::filesystem::path script = std::filesystem::path(ORVA_SOURCE_DIR) / "tests/support/rtmpt_bridge.py";
  const std::filesystem::path portFile = dir_ / "port";
  std::string commandLine = "python3 " + script.string() + " " + std::to_string(rtmpPort) + " " + portFile.string() +
                            " " + (dir_ / "requests").string();
  // Zero adds no argument, so the script sees the byte count only when a cut is wanted.
  if (dropAfterBytes > 0) commandLine += " " + std::to_string(dropAfterBytes);
  if (chunked) commandLine += " --chunked";
  if (!process_.Start(commandLine, kPeerLimitSeconds)) return;
  // The condition stores the port as it polls, and port_ stays 0 until the script has written it.
  WaitForPeer(process_, [&] { return (port_ = ReadPortFile(portFile)) != 0; });
}

std::vector<std::string> RtmptBridge::Requests() const { return Lines(dir_ / "requests"); }

// tinyproxy cannot bind port 0: a free port is picked, and another one when
// something took it before tinyproxy bound it.
TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
  for (int attempt = 0; attempt < kProxyStartAttempts && port_ == 0; ++attempt) {
    const int port = PortCandidate();
    const std::filesystem::path config = dir_ / "tinyproxy.conf";
    // The temporary stream is closed at the end of this statement, so the settings are on disk
    // before tinyproxy reads them.
    std::ofstream(config) << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\nLogFile \""
                          << (dir_ / "tinyproxy.log").string() << "\"\nMaxClients 20\nAllow 127.0.0.1\n"
                          << (user.empty() ? "" : "BasicAuth " + user + " " + password + "\n");
    // A process that cannot be started is not a port conflict, so another port would not help.
    if (!process_.Start("tinyproxy -d -c " + config.string(), kPeerLimitSeconds)) return;
    if (WaitForPeer(process_, [port] { return Accepting(port); })) {
      port_ = port;
    } else {
      // Ends the failed instance before the next attempt rewrites the same settings file.
      process_.Stop(SIGTERM);
    }
  }
}

std::string TinyProxy::Log() const {
  std::ifstream file(dir_ / "tinyproxy.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace orvatest
