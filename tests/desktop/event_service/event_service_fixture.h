// The loopback event service (tests/support/event_service.py) on a free port
// of 127.0.0.1, speaking HTTPS with a certificate made at test time, its state
// a JSON file the test writes, and every request it got readable back. Also a
// main dialog of the tests' own for the client, with plain source lists.
#pragma once

#include <json/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/event_service/event_service_client.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace eventservicetest {

inline constexpr const wchar_t* kCastId = L"Alice";
// Every character the query's escapes must protect, and a blank.
inline constexpr const char* kPassword = "a&b=c%20 d;";
inline constexpr const char* kPublishParameters = "token=S3cretPublishKey";

// A fault of one field ({"status": "fail"}).
inline Json::Value Fault(const char* name, const Json::Value& value) {
  Json::Value fault;
  fault[name] = value;
  return fault;
}

class EventServiceFixture {
 public:
  // The server's certificate: for 127.0.0.1 by the tests' CA (trusted with
  // CaFile), the same by a CA nobody trusts, or by the tests' CA for another host.
  enum class Certificate { kTrusted, kUntrustedCa, kOtherHost };

  explicit EventServiceFixture(Certificate certificate = Certificate::kTrusted);

  int Port() const { return port_; }
  // "127.0.0.1:PORT", as the "EventServiceHost" setting names it.
  std::wstring Host() const;
  // The tests' CA bundle.
  static std::string CaFile();

  // The state the next requests are answered from (a default account Alice
  // with kPassword and full publish data, two event types, no active event).
  Json::Value& State() { return state_; }
  void WriteState() const;
  // The state as the service left it (live.add and live.modify change it).
  Json::Value ReadState() const;
  // One fault for every answer to `method`.
  void SetFault(const std::string& method, const Json::Value& fault);
  // Every request so far: {"path": ..., "params": {...}}.
  std::vector<Json::Value> Requests() const;

 private:
  orvatest::TempDir dir_{"orva-events"};
  orvatest::PeerProcess process_;
  Json::Value state_;
  int port_ = 0;
};

// A main dialog with two plain source lists.
class TestSourceList : public tavoran::SourceList {
 public:
  explicit TestSourceList(std::vector<std::wstring> entries) : entries_(std::move(entries)) {}
  int Find(const std::wstring& text) const override;
  void Append(const std::wstring& text) override { entries_.push_back(text); }
  void Remove(int index) override;
  int Selected() const override { return selected_; }
  void Select(int index) override { selected_ = index >= 0 && index < static_cast<int>(entries_.size()) ? index : -1; }
  const std::vector<std::wstring>& Entries() const { return entries_; }
  std::wstring SelectedText() const { return selected_ < 0 ? L"" : entries_[selected_]; }

 private:
  std::vector<std::wstring> entries_;
  int selected_ = 0;
};

class TestDialog : public tavoran::EventServiceDialog {
 public:
  tavoran::AccountInfo& Account() override { return account; }
  tavoran::EventInfo& Event() override { return event; }
  tavoran::NewEventSettings& NewEvent() override { return newEvent; }
  std::wstring& DestinationUrl() override { return destinationUrl; }
  HWND Window() override { return nullptr; }
  tavoran::SourceList& VideoSources() override { return videoSources; }
  tavoran::SourceList& AudioSources() override { return audioSources; }
  void ClearNoVideoChoice() override { noVideoChosen = false; }
  void ClearEventLabels() override { eventLabels.clear(); }

  tavoran::AccountInfo account;
  tavoran::EventInfo event;
  tavoran::NewEventSettings newEvent;
  std::wstring destinationUrl;
  TestSourceList videoSources{{L"Test Pattern", L"Camera"}};
  TestSourceList audioSources{{L"Tone", L"No Audio"}};
  bool noVideoChosen = true;
  std::wstring eventLabels = L"Concert";
};

// Builds the request of `method` and sends it: the first failure, or S_OK with the answer.
HRESULT SendMethod(const tavoran::EventServiceClient& client, const std::wstring& method, std::wstring& answer);

// The client's settings for the fixture: its host and the tests' CA.
tavoran::EventServiceSettings SettingsFor(const EventServiceFixture& service);

}  // namespace eventservicetest
