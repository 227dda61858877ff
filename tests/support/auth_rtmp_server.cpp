/*
 * Runs a Python RTMP server as a child process and reads back what it logged. The constructor
 * starts the script and waits until its port can be read from a file; the log readers then open
 * the event log afresh on each call, so a later call can see more lines.
 */
#include "support/auth_rtmp_server.h"

#include <fstream>

namespace orvatest {

namespace {}  // namespace

AuthRtmpServer::AuthRtmpServer(const std::string& scheme, const std::string& user, const std::string& password,
                               const std::string& opaque) {
  const std::filesystem::path script = std::filesystem::path(ORVA_SOURCE_DIR) / "tests/support/auth_rtmp_server.py";
  const std::filesystem::path portFile = dir_ / "port";
  // The user name is quoted for the shell: it may hold '&' or blanks.
  const std::string commandLine = "python3 " + script.string() + " " + scheme + " '" + user + "' " + portFile.string() +
                                  " " + EventLog().string() + " " + opaque;
  if (!process_.Start(commandLine, kPeerLimitSeconds, {"ORVA_AUTH_PASSWORD=" + password})) return;
  // The condition stores the port as a side effect, so port_ stays 0 until a nonzero number was
  // read.
  WaitForPeer(process_, [&] { return (port_ = ReadPortFile(portFile)) != 0; });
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
    // Matches only at the start of a line; 10 is the prefix length with its blank, so "challenge
    // abc" gives "abc".
    if (line.rfind("challenge ", 0) == 0) values.push_back(line.substr(10));
  }
  return values;
}

}  // namespace orvatest
