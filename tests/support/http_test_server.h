// A loopback HTTP server for tests of HTTP clients (http_test_server.py, run
// with python3 in a temp folder on a free port of 127.0.0.1): it serves the
// files of its folder under /files/ and answers /answer with what the query
// asks for (status, headers, body, delay), and logs every request it gets.
// With TLS it speaks HTTPS with a self-signed certificate that openssl makes
// at start, which no client trusts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace orvatest {

class HttpTestServer {
 public:
  enum class Scheme { kHttp, kHttps };
  explicit HttpTestServer(Scheme scheme = Scheme::kHttp);
  // 0 when it did not start.
  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" and the path (which begins with '/').
  std::string Url(const std::string& path) const;
  // The folder whose files /files/NAME serves.
  std::filesystem::path Root() const { return dir_ / "root"; }
  // One line per request so far: "METHOD PATH | Name: value | ... | body N", a POST's form fields after it.
  std::vector<std::string> Requests() const;

 private:
  TempDir dir_{"orva-http"};
  Scheme scheme_;
  PeerProcess process_;
  int port_ = 0;
};

}  // namespace orvatest
