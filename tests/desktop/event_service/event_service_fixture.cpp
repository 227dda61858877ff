/*
 * Runs a Python event service in a process of its own and lets the tests steer and watch it
 * through files in a temporary directory. The constructor writes the state, starts the service
 * with a certificate made for the tests, and waits until the service has written its port. From
 * then on state_ is the tests' copy: each WriteState replaces the service's state file with it,
 * while ReadState and Requests read back what the service has changed or received. The rest is the
 * dialog's test source list and helpers that build a client's settings and send a request.
 */
#include "event_service_fixture.h"

#include <fstream>
#include <sstream>

#include "winbase/hresult.h"
#include "winbase/text.h"

namespace eventservicetest {
namespace {

// The tests' certificates, made once per process: the CA the client trusts,
// a CA nobody trusts, and server certificates signed by them.
class TestCertificates {
 public:
  // The CAs come first because the server certificates are signed with their keys; the chain stops
  // at the first command that fails. Each bad certificate has one thing wrong: "untrusted" has the
  // right address but the other CA, "other-host" has the trusted CA but a different name.
  TestCertificates() {
    ok_ = MakeCa("ca") && MakeCa("other-ca") && MakeServer("server", "ca", "IP:127.0.0.1") &&
          MakeServer("untrusted", "other-ca", "IP:127.0.0.1") && MakeServer("other-host", "ca", "DNS:other.test");
  }
  bool Ok() const { return ok_; }
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

 private:
  // With -nodes the keys are stored without a passphrase, so the service can load them with nobody
  // there to type one.
  static constexpr const char* kKeyOptions = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

  // The name serves as both the file name and the CN. The two extensions mark the certificate as a
  // CA that may sign others. The command is passed as one unquoted line, so names and paths must
  // not contain spaces.
  bool MakeCa(const std::string& name) {
    return orvatest::RunCommand("openssl req -x509 " + std::string(kKeyOptions) + " -days 2 -subj '/CN=" + name +
                                "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign"
                                " -keyout " +
                                Path(name + ".key").string() + " -out " + Path(name + ".pem").string() +
                                " 2>/dev/null") == 0;
  }

  bool MakeServer(const std::string& name, const std::string& ca, const std::string& altName) {
    const std::filesystem::path extensions = Path(name + ".ext");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before openssl reads it. The extensions are given at signing because openssl does not copy
    // them from the request by default.
    std::ofstream(extensions) << "subjectAltName=" << altName << "\nextendedKeyUsage=serverAuth\n";
    return orvatest::RunCommand("openssl req " + std::string(kKeyOptions) + " -subj /CN=server -keyout " +
                                Path(name + ".key").string() + " -out " + Path(name + ".csr").string() +
                                " 2>/dev/null") == 0 &&
           orvatest::RunCommand("openssl x509 -req -in " + Path(name + ".csr").string() + " -CA " +
                                Path(ca + ".pem").string() + " -CAkey " + Path(ca + ".key").string() +
                                " -CAcreateserial -days 2 -extfile " + extensions.string() + " -out " +
                                Path(name + ".pem").string() + " 2>/dev/null") == 0;
  }

  orvatest::TempDir dir_{"orva-certificates"};
  bool ok_ = false;
};

// Made on first use and kept until the process ends, so all fixtures share one set. A failure is
// kept too: it is not tried again for later fixtures.
const TestCertificates& Certificates() {
  static const TestCertificates certificates;
  return certificates;
}

// The names have to match those given to MakeServer, since the constructor turns them into the
// .pem and .key paths.
const char* ServerName(EventServiceFixture::Certificate certificate) {
  switch (certificate) {
    case EventServiceFixture::Certificate::kTrusted: return "server";
    case EventServiceFixture::Certificate::kUntrustedCa: return "untrusted";
    case EventServiceFixture::Certificate::kOtherHost: return "other-host";
  }
  return "server";
}

Json::Value Elements(std::initializer_list<std::pair<const char*, std::string>> children) {
  Json::Value element(Json::objectValue);
  for (const auto& [name, text] : children) element[name] = text;
  return element;
}

// The state each fixture starts from: one account, an active and an inactive event type, no event
// and no faults. Numbers and flags are held as text. Tests compare against these values, for
// example account number 1001 and level 8, so a change here has to be made there too.
Json::Value DefaultState() {
  Json::Value state;
  Json::Value account;
  account["castid"] = winbase::ToNarrow(kCastId);
  account["password"] = kPassword;
  account["account"] = Elements({{"evrcastid", "1001"},
                                 {"evrorg_name", "Test Org"},
                                 {"audio_enabled", "Y"},
                                 {"max_audio_level", "9"},
                                 {"video_enabled", "Y"},
                                 {"max_video_level", "8"},
                                 {"using_paid_content", "N"},
                                 {"publish_host", "127.0.0.1"},
                                 {"publish_port", "1935"},
                                 {"publish_app", "live"},
                                 {"publish_parameters", kPublishParameters},
                                 {"publish_stream", "alice_stream"}});
  state["accounts"].append(account);
  state["event_types"].append(Elements({{"event_type_id", "1"},
                                        {"event_type_name", "Concert"},
                                        {"event_type_table", "music"},
                                        {"event_type_active", "Y"}}));
  state["event_types"].append(Elements({{"event_type_id", "2"},
                                        {"event_type_name", "Lecture"},
                                        {"event_type_table", "talks"},
                                        {"event_type_active", "N"}}));
  state["active_event"] = Json::Value::null;
  state["faults"] = Json::Value(Json::objectValue);
  return state;
}

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream stream(text);
  Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, nullptr);
  return value;
}

}  // namespace

// A constructor cannot return a failure, so each problem just ends it early and tests have to
// check Port() for 0 before using the service. The state file is written before the process
// starts, so the service finds it in place.
EventServiceFixture::EventServiceFixture(Certificate certificate) : state_(DefaultState()) {
  const TestCertificates& certificates = Certificates();
  if (!certificates.Ok()) return;
  WriteState();
  const std::string server = ServerName(certificate);
  const std::filesystem::path script = std::filesystem::path(ORVA_SOURCE_DIR) / "tests/support/event_service.py";
  const std::filesystem::path portFile = dir_ / "port";
  const std::string commandLine = "python3 " + script.string() + " " + (dir_ / "state.json").string() + " " +
                                  portFile.string() + " " + (dir_ / "requests").string() + " " +
                                  certificates.Path(server + ".pem").string() + " " +
                                  certificates.Path(server + ".key").string();
  if (!process_.Start(commandLine, orvatest::kPeerLimitSeconds)) return;
  // Each poll stores the port it read; the wait goes on while that is 0.
  orvatest::WaitForPeer(process_, [&] { return (port_ = orvatest::ReadPortFile(portFile)) != 0; });
}

std::wstring EventServiceFixture::Host() const { return L"127.0.0.1:" + std::to_wstring(port_); }

// Only the first CA is handed out, which is why a server with the "untrusted" certificate is
// rejected.
std::string EventServiceFixture::CaFile() { return Certificates().Path("ca.pem").string(); }

// The text goes to a second file that is then renamed over the first, so a service reading at that
// moment gets the old state or the new one, never half of it.
void EventServiceFixture::WriteState() const {
  const std::filesystem::path path = dir_ / "state.json";
  std::ofstream(path.string() + ".tmp") << Json::writeString(Json::StreamWriterBuilder(), state_);
  std::filesystem::rename(path.string() + ".tmp", path);
}

// Reads the file and not state_, so it shows changes made by the service, such as an archived
// event.
Json::Value EventServiceFixture::ReadState() const { return ParseJson(orvatest::ReadFileText(dir_ / "state.json")); }

// Replaces any earlier fault for the method; an empty object removes it. Since the whole of state_
// is written, an event that the service created by itself is lost here.
void EventServiceFixture::SetFault(const std::string& method, const Json::Value& fault) {
  state_["faults"][method] = fault;
  WriteState();
}

// The log holds one JSON object per line in order of arrival, so back() is the latest request.
std::vector<Json::Value> EventServiceFixture::Requests() const {
  std::istringstream text(orvatest::ReadFileText(dir_ / "requests"));
  std::vector<Json::Value> requests;
  for (std::string line; std::getline(text, line);) requests.push_back(ParseJson(line));
  return requests;
}

int TestSourceList::Find(const std::wstring& text) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i] == text) return static_cast<int>(i);
  }
  return -1;
}

// The index has to be a valid one, so a -1 from Find must not be passed on. The selection stays on
// the same entry: with entry 2 selected, removing entry 0 makes it 1. Removing the selected entry
// leaves nothing selected.
void TestSourceList::Remove(int index) {
  entries_.erase(entries_.begin() + index);
  if (selected_ == index) selected_ = -1;
  if (selected_ > index) --selected_;
}

// If the URL cannot be built, nothing is sent and the answer is left as it was.
HRESULT SendMethod(const tavoran::EventServiceClient& client, const std::wstring& method, std::wstring& answer) {
  std::wstring url;
  const HRESULT hr = client.BuildServiceUrl(method, url);
  return FAILED(hr) ? hr : client.SendServiceRequest(url, answer);
}

// Call this only once the service has started, because the port becomes part of the host.
tavoran::EventServiceSettings SettingsFor(const EventServiceFixture& service) {
  tavoran::EventServiceSettings settings;
  settings.host = service.Host();
  settings.requests.caFile = EventServiceFixture::CaFile();
  return settings;
}

}  // namespace eventservicetest
