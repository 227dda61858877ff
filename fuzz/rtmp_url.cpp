// The RTMP URL parser and the client's reading of the server name. A parsed
// URL must give a port from 1 to 65535.
#include "core/plugins/rtmppush/rtmp/rtmp_url.h"

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool split = input.ConsumeBool();
  const std::string delimiter(input.ConsumeIntegralInRange(0, 2), input.ConsumeIntegral<char>());
  const std::string url = input.ConsumeRemainingBytesAsString();
  RtmpUrlParts parts;
  if (ParseRtmpUrl(url, delimiter, split, &parts) == kRtmpUrlParsed && (parts.port < 1 || parts.port > 65535)) {
    std::abort();
  }
  std::string application;
  GetServerName(url, &application);
  return 0;
}
