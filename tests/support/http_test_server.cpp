/*
 * Runs a Python HTTP or HTTPS server as a child process. The constructor makes the served folder
 * and, for HTTPS, a key and certificate, then starts the script and waits for its port; Requests
 * reads the script's log afresh on each call.
 */
#include "support/http_test_server.h"

#include <sstream>

namespace orvatest {

HttpTestServer::HttpTestServer(Scheme scheme) : scheme_(scheme) {
  std::filesystem::create_directory(Root());
  const std::filesystem::path script = std::filesystem::path(ORVA_SOURCE_DIR) / "tests/support/http_test_server.py";
  const std::filesystem::path portFile = dir_ / "port";
  std::string commandLine = "python3 " + script.string() + " " + Root().string() + " " + portFile.string() + " " +
                            (dir_ / "requests").string();
  if (scheme == Scheme::kHttps) {
    const std::filesystem::path certificate = dir_ / "cert.pem";
    const std::filesystem::path key = dir_ / "key.pem";
    // The address is also a subject alternative name, since clients check an IP host against that.
    // If openssl fails, the server is not started and port_ stays 0.
    if (RunCommand(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout " +
            key.string() + " -out " + certificate.string() + " 2>/dev/null") != 0) {
      return;
    }
    commandLine += " " + certificate.string() + " " + key.string();
  }
  if (!process_.Start(commandLine, kPeerLimitSeconds)) return;
  // The condition assigns port_ itself, so a nonzero port means that the script has reported it.
  WaitForPeer(process_, [&] { return (port_ = ReadPortFile(portFile)) != 0; });
}

std::string HttpTestServer::Url(const std::string& path) const {
  return std::string(scheme_ == Scheme::kHttps ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpTestServer::Requests() const {
  std::istringstream text(ReadFileText(dir_ / "requests"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvatest
