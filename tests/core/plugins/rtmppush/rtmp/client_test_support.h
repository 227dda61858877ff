// Helpers of the client tests: connection settings for a loopback server,
// a short wait delay, and a capture of the named events the client raises.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/plugins/rtmppush/rtmp/rtmp_connection_settings.h"
#include "support/scripted_rtmp_server.h"

namespace rtmptest {

// Whether the bytes hold the text.
inline bool Contains(const std::vector<BYTE>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The scripted server and its helpers.
using namespace orvatest;  // NOLINT(google-build-using-namespace)

// Publishing settings for rtmp://127.0.0.1:PORT/APPLICATION with buffered sending.
RTMPConnectionSettings LoopbackSettings(int port, const std::string& streamName = "cam1secretkey",
                                        const std::string& application = "live");

// Sets "WaitDelay" (ms) for every client of the test process.
void SetWaitDelay(int milliseconds);

// Records every named event raised while it exists.
class EventCapture {
 public:
  EventCapture();
  ~EventCapture();
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  bool Has(const std::string& name, const std::string& text) const;

 private:
  static LONG Callback(LONG_PTR context, wchar_t* name, const wchar_t* text);

  mutable std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace rtmptest
