/*
 * Gives the client tests their surroundings: connection settings for a server on the loopback
 * address, a wait delay written to the registry, and a recorder for named events. The recorder
 * registers its own address as the callback context, and the static callback turns that address
 * back into the object. Both the callback and Has take the same mutex, so an event may arrive on
 * another thread while a test is looking.
 */
#include "client_test_support.h"

#include "common/event_callback.h"
#include "common/registry_settings.h"
#include "common/string_utils.h"

namespace rtmptest {

RTMPConnectionSettings LoopbackSettings(int port, const std::string& streamName, const std::string& application) {
  RTMPConnectionSettings settings;
  settings.tcUrl = "rtmp://127.0.0.1:" + std::to_string(port) + "/" + application;
  settings.host = "127.0.0.1";
  settings.application = application;
  settings.streamName = streamName;
  settings.port = port;
  settings.outputBufferSize = 262144;
  settings.outputPacketSize = 1450;
  settings.sendTimeoutMs = 2000;
  settings.receiveTimeoutMs = 200;
  settings.connectTimeoutS = 2;
  settings.userAgent = "FMLE/3.0 (compatible; FMSc/1.0)";
  return settings;
}

void SetWaitDelay(int milliseconds) {
  setRegistryDword(L"SOFTWARE\\orvantis\\RtmpSink", L"WaitDelay", static_cast<DWORD>(milliseconds));
}

EventCapture::EventCapture() { RegisterEventCallback(reinterpret_cast<LONG_PTR>(this), &EventCapture::Callback); }

EventCapture::~EventCapture() {
  // The same context and function as in the constructor identify the registration to remove; a
  // callback left registered would write into a destroyed object.
  UnregisterEventCallback(reinterpret_cast<LONG_PTR>(this), &EventCapture::Callback);
}

bool EventCapture::Has(const std::string& name, const std::string& text) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& event : events_) {
    if (event.first == name && event.second == text) return true;
  }
  return false;
}

LONG EventCapture::Callback(LONG_PTR context, wchar_t* name, const wchar_t* text) {
  auto* capture = reinterpret_cast<EventCapture*>(context);
  std::lock_guard<std::mutex> guard(capture->lock_);
  capture->events_.emplace_back(WideToUtf8(name), WideToUtf8(text));
  return 0;
}

}  // namespace rtmptest
