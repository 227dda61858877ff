#include "support/auth_rtmp_server.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvatest {

namespace {

constexpr int kStepMs = 20;
constexpr int kStartWaitMs = 10000;
constexpr int kPeerLimitSeconds = 300;

}  // namespace

AuthRtmpServer::AuthRtmpServer(const std::string& scheme, const std::string& user, const std::string& password,
                               const std::string& opaque) {
  const std::filesystem::path script = std::filesystem::path(ORVA_SOURCE_DIR) / "tests/support/auth_rtmp_server.py";
  const std::filesystem::path portFile = dir_ / "port";
  // The user name is quoted for the shell: it may hold '&' or blanks.
  const std::string commandLine = "python3 " + script.string() + " " + scheme + " '" + user + "' " + portFile.string() +
                                  " " + EventLog().string() + " " + opaque;
  if (!process_.Start(commandLine, kPeerLimitSeconds, {"ORVA_AUTH_PASSWORD=" + password})) return;
  for (int waited = 0; waited < kStartWaitMs && port_ == 0; waited += kStepMs) {
    std::ifstream file(portFile);
    if (!(file >> port_)) port_ = 0;
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

std::string AuthRtmpServer::Url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }

std::vector<std::string> AuthRtmpServer::Events() const {
  std::ifstream file(EventLog());
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> AuthRtmpServer::ClientChallenges() const {
  std::vector<std::string> values;
  for (const std::string& line : Events()) {
    if (line.rfind("challenge ", 0) == 0) values.push_back(line.substr(10));
  }
  return values;
}

}  // namespace orvatest
