// What the client makes of the service's answers: sign-in, the active event
// and the dialog's source lists, event types, archiving, the destination URL,
// and the messages the operator sees.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/log_capture.h"
#include "desktop/event_service/event_service_client.h"
#include "event_service_fixture.h"
#include "support/loopback.h"
#include "ui/headless.h"
#include "winbase/text.h"

namespace eventservicetest {
namespace {

class EventServiceAnswersTest : public testing::Test {
 protected:
  // A port of 0 means the service never came up. ASSERT_NE in SetUp then keeps the test body from
  // running, so no test waits on a dead server. The headless front end is one instance for the
  // whole process, so its records are cleared here or Shown() could return boxes from an earlier
  // test.
  void SetUp() override {
    ASSERT_NE(service_.Port(), 0) << "the event service did not start";
    headless().ClearScript();
    dialog_.account.castId = kCastId;
    dialog_.account.password = winbase::ToWide(kPassword);
  }
  void TearDown() override { headless().ClearScript(); }

  static ui::HeadlessFrontEnd& headless() { return ui::HeadlessFrontEnd::Instance(); }
  // The message boxes shown so far, as "title: text".
  static std::vector<std::wstring> Shown() {
    std::vector<std::wstring> shown;
    for (const auto& record : headless().Records()) shown.push_back(record.title + L": " + record.text);
    return shown;
  }

  // Runs the client's two steps of a sign-in. A request that fails is returned as it is and
  // nothing is parsed; otherwise ParseAccountInfo judges the answer and fills the dialog's
  // account, so the result can be a failure even though the request went through.
  HRESULT SignIn() {
    std::wstring answer;
    const HRESULT hr = SendMethod(client_, L"account.info", answer);
    return FAILED(hr) ? hr : client_.ParseAccountInfo(answer, dialog_.account);
  }

  // Puts an event straight into the service's state instead of creating it by a request. The name
  // and type are stored percent-escaped, so a test that reads "My Show" or "Concert/Live" also
  // proves that the client decodes them. The whole state file is rewritten from the fixture's
  // copy, which discards changes the service made itself.
  void StartEvent(int broadcastType) {
    Json::Value event;
    event["eventid"] = "77";
    event["event_name"] = "My%20Show";
    event["event_type"] = "Concert%2FLive";
    event["event_broadcast_type"] = std::to_string(broadcastType);
    event["event_was_archived"] = "Y";
    event["event_recorded_locally"] = "N";
    service_.State()["active_event"] = event;
    service_.WriteState();
  }

  // Declared first, so it captures from before the service and client are built until after they
  // are destroyed.
  commontest::LogCapture log_{9};
  EventServiceFixture service_;
  TestDialog dialog_;
  // Has to stay below dialog_ and service_: it is built from both, and the host in its settings
  // contains the port that the service's constructor found.
  tavoran::EventServiceClient client_{dialog_, SettingsFor(service_)};
};

// Each case signs in with a reset account and one fault in the answer. The account number checks
// after the loop read what the last case left behind, so that case has to be one that succeeds.
TEST_F(EventServiceAnswersTest, SignInFollowsStatusCastIdAndPublishData) {
  struct Case {
    const char* name;
    std::wstring enteredCastId;
    Json::Value fault;
    HRESULT result;
    bool publishDataComplete;
  };
  // The first case enters "alice" and gets "ALICE" back, which passes because the castids are
  // compared without regard to case. "Bob" fails even though the status and publish data are good.
  // A status of "OK" in capitals counts as success.
  const Case cases[] = {
      {"the service's castid in another case", L"alice", Fault("castid", "ALICE"), S_OK, true},
      {"another castid", kCastId, Fault("castid", "Bob"), E_FAIL, true},
      {"status fail", kCastId, Fault("status", "fail"), E_FAIL, true},
      {"no publish_stream", kCastId, Fault("omit", Json::Value(Json::arrayValue).append("publish_stream")), E_FAIL,
       false},
      {"no account element", kCastId, Fault("omit_account", true), E_FAIL, false},
      {"status OK", kCastId, Fault("status", "OK"), S_OK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_.account = {};
    dialog_.account.castId = c.enteredCastId;
    dialog_.account.password = winbase::ToWide(kPassword);
    // Set by a sign-in, cleared by missing publish data, else left as it was.
    dialog_.account.signedIn = c.result != S_OK;
    service_.SetFault("account.info", c.fault);
    EXPECT_EQ(SignIn(), c.result);
    // The flag starts as the opposite of a success, so a change can be seen. For "another castid"
    // it starts true and stays true, since the publish data is complete; for "no publish_stream"
    // it starts true and must end false; for a success it starts false and must end true.
    EXPECT_EQ(dialog_.account.signedIn, c.result == S_OK || c.publishDataComplete);
    EXPECT_EQ(dialog_.account.publishDataComplete, c.publishDataComplete);
  }
  // A successful answer fills the account's record.
  EXPECT_EQ(dialog_.account.accountNumber, L"1001");
  // The service sends these values as text, so they also check the conversions: "8" and "1935"
  // become numbers, "Y" becomes true and "N" false.
  EXPECT_EQ(dialog_.account.maxVideoLevel, 8);
  EXPECT_EQ(dialog_.account.publishPort, 1935);
  EXPECT_TRUE(dialog_.account.videoEnabled);
  EXPECT_FALSE(dialog_.account.paidContent);
  EXPECT_EQ(dialog_.account.publishStream, L"alice_stream");
}

// Walks one dialog through a refused query, no event, an audio-only event and a video event. The
// steps depend on each other, because the later ones check that the client undoes what the earlier
// ones did to the source lists.
TEST_F(EventServiceAnswersTest, LiveInfoFollowsTheActiveEvent) {
  service_.SetFault("live.info", Fault("status", "fail"));
  // A refusal by the service gives 1, not E_FAIL. As 1 is not a negative HRESULT, a FAILED() test
  // would not catch it; callers have to compare the value.
  EXPECT_EQ(client_.QueryLiveEvent(), 1);
  EXPECT_FALSE(dialog_.event.active);
  // An empty object replaces the earlier fault, so the service answers normally again.
  service_.SetFault("live.info", Json::Value(Json::objectValue));
  EXPECT_EQ(client_.QueryLiveEvent(), 0);  // "ok" without an event
  EXPECT_FALSE(dialog_.event.active);

  // Both are set beforehand so that the checks below show the event's "N" clearing them, not just
  // values that were empty from the start.
  dialog_.newEvent.saveLocalCopy = true;
  dialog_.newEvent.localCopyPath = L"/tmp/show.mp4";
  StartEvent(tavoran::kBroadcastAudioOnly);
  EXPECT_EQ(client_.QueryLiveEvent(), 0);
  EXPECT_TRUE(dialog_.event.active);
  EXPECT_EQ(dialog_.event.name, L"My Show");
  EXPECT_EQ(dialog_.event.eventType, L"Concert/Live");
  EXPECT_EQ(dialog_.newEvent.broadcastType, tavoran::kBroadcastAudioOnly);
  EXPECT_FALSE(dialog_.newEvent.saveLocalCopy);  // the event is not recorded locally
  EXPECT_EQ(dialog_.newEvent.localCopyPath, L"");
  // An audio-only event appends "No Video" to the video list and selects it, while the audio list
  // offers no "No Audio", since such an event needs its sound.
  EXPECT_EQ(dialog_.videoSources.Entries(), (std::vector<std::wstring>{L"Test Pattern", L"Camera", L"No Video"}));
  EXPECT_EQ(dialog_.videoSources.SelectedText(), L"No Video");
  EXPECT_EQ(dialog_.audioSources.Entries(), (std::vector<std::wstring>{L"Tone"}));
  EXPECT_EQ(dialog_.audioSources.SelectedText(), L"Tone");

  // The same lists now have to swap their extra entries: "No Video" goes, the selection moves back
  // to the first video source, and "No Audio" appears in the audio list.
  StartEvent(tavoran::kBroadcastVideoAndAudio);
  EXPECT_EQ(client_.QueryLiveEvent(), 0);
  EXPECT_EQ(dialog_.videoSources.Entries(), (std::vector<std::wstring>{L"Test Pattern", L"Camera"}));
  EXPECT_EQ(dialog_.videoSources.SelectedText(), L"Test Pattern");
  EXPECT_FALSE(dialog_.noVideoChosen);
  EXPECT_EQ(dialog_.audioSources.Entries(), (std::vector<std::wstring>{L"Tone", L"No Audio"}));
  // Neither the refused query nor the answer without an event puts up a message box.
  EXPECT_TRUE(Shown().empty());
}

// The third type has an id but an empty name and is dropped. "Lecture" is inactive, yet it stays
// in the list with its flag false, so callers have to look at the flag themselves. A refused
// request gives an empty list.
TEST_F(EventServiceAnswersTest, EventTypesKeepOnlyNamedEntriesInOrder) {
  Json::Value unnamed;
  unnamed["event_type_id"] = "3";
  unnamed["event_type_name"] = "";
  service_.State()["event_types"].append(unnamed);
  service_.WriteState();
  EXPECT_EQ(client_.GetEventTypes(),
            (std::vector<tavoran::EventType>{{1, L"Concert", L"music", true}, {2, L"Lecture", L"talks", false}}));
  service_.SetFault("event.types", Fault("status", "fail"));
  EXPECT_TRUE(client_.GetEventTypes().empty());
}

// Takes archiving through its three outcomes in order: refused by the client before sign-in,
// refused by the service, and accepted. Only the last may clear the event in the dialog.
TEST_F(EventServiceAnswersTest, ArchiveEndsTheEvent) {
  StartEvent(tavoran::kBroadcastVideoAndAudio);
  ASSERT_EQ(client_.QueryLiveEvent(), 0);
  EXPECT_EQ(client_.ArchiveEvent(), E_FAIL);  // not signed in: nothing sent
  EXPECT_TRUE(service_.ReadState()["active_event"].isObject());
  ASSERT_EQ(SignIn(), S_OK);

  // The request is sent but turned down, so the dialog has to keep showing the event as running.
  service_.SetFault("live.modify", Fault("status", "refused"));
  EXPECT_EQ(client_.ArchiveEvent(), E_FAIL);
  EXPECT_TRUE(dialog_.event.active);
  EXPECT_EQ(dialog_.eventLabels, L"Concert");

  // Replaces the "refused" fault. Writing it also rewrites the active event from the fixture's
  // state, so the service still has an event to archive.
  service_.SetFault("live.modify", Fault("status", "OK"));
  EXPECT_EQ(client_.ArchiveEvent(), S_OK);
  EXPECT_FALSE(dialog_.event.active);
  EXPECT_EQ(dialog_.event.name, L"");
  EXPECT_EQ(dialog_.eventLabels, L"");
  EXPECT_TRUE(service_.ReadState()["active_event"].isNull());
  EXPECT_EQ(service_.Requests().back()["params"]["status"].asString(), "A");
}

// Here the service creates the event from the client's own request, and QueryLiveEvent reads it
// back, so saveLocalCopy makes the full trip and returns as recordedLocally.
TEST_F(EventServiceAnswersTest, CreatingAnEventWhileOneRunsIsRefused) {
  tavoran::NewEventSettings event;
  event.title = L"First";
  event.eventTypeName = L"Concert";
  event.broadcastType = tavoran::kBroadcastAudioOnly;
  event.saveLocalCopy = true;
  std::wstring url;
  std::wstring answer;
  ASSERT_EQ(client_.BuildLiveAddUrl(event, url), S_OK);
  ASSERT_EQ(client_.SendServiceRequest(url, answer), S_OK);
  ASSERT_EQ(client_.QueryLiveEvent(), 0);
  EXPECT_EQ(dialog_.event.name, L"First");
  EXPECT_TRUE(dialog_.event.recordedLocally);
  EXPECT_EQ(dialog_.event.broadcastType, tavoran::kBroadcastAudioOnly);
  // The second request still returns S_OK, because the service gave a well-formed answer. The
  // refusal is found only in the answer's error_reason, so a caller has to read the answer as well
  // as the result.
  ASSERT_EQ(client_.SendServiceRequest(url, answer), S_OK);
  EXPECT_NE(answer.find(L"<error_reason>existing live event</error_reason>"), std::wstring::npos);
}

TEST_F(EventServiceAnswersTest, PaidContentAddsThePricesWithTwoDecimals) {
  // Set by hand, as the fixture's account has paid content switched off.
  dialog_.account.paidContent = true;
  tavoran::NewEventSettings event;
  event.title = L"Gala";
  event.eventTypeName = L"Concert";
  event.paidLive = true;
  event.livePrice = 12.5;
  event.archivePrice = 0;
  std::wstring url;
  ASSERT_EQ(client_.BuildLiveAddUrl(event, url), S_OK);
  // A price of 12.5 is written as "12.50" and 0 as "0.00". The archive price is sent even though
  // paid_archived is 0.
  EXPECT_TRUE(url.ends_with(L"&paid_live=1&paid_rate_live=12.50&paid_archived=0&paid_rate_archived=0.00"));
  EXPECT_TRUE(url.starts_with(L"https://" + service_.Host() + L"/castid/manager/manager.php?castid=Alice&"));
  // Without a password no URL is built, whatever the event holds.
  dialog_.account.password.clear();
  EXPECT_EQ(client_.BuildLiveAddUrl(event, url), E_FAIL);
}

// The URL is put together from the account's publish host, port, app, parameters and stream, so
// the sign-in has to come before ComposeDestinationUrl.
TEST_F(EventServiceAnswersTest, DestinationUrlComesFromThePublishData) {
  ASSERT_EQ(SignIn(), S_OK);
  StartEvent(tavoran::kBroadcastVideoAndAudio);
  ASSERT_EQ(client_.QueryLiveEvent(), 0);
  client_.ComposeDestinationUrl(kCastId, winbase::ToWide(kPassword));
  EXPECT_EQ(dialog_.destinationUrl,
            L"rtmp://127.0.0.1:1935/live?" + winbase::ToWide(kPublishParameters) + L"&recordstream=true+alice_stream");
  client_.ComposeDestinationUrl(kCastId, L"");
  EXPECT_EQ(dialog_.destinationUrl,
            L"rtmp://127.0.0.1:1935/live?" + winbase::ToWide(kPublishParameters) + L"&recordstream=true+alice_stream");
  // A marker that the client would never compose, so the last check can tell a URL left alone from
  // one composed again. An empty castid leaves it alone.
  dialog_.destinationUrl = L"rtmp://before";
  client_.ComposeDestinationUrl(L"", winbase::ToWide(kPassword));
  EXPECT_EQ(dialog_.destinationUrl, L"rtmp://before");
}

TEST_F(EventServiceAnswersTest, FailuresShowTheirMessages) {
  struct Case {
    const char* name;
    // Brings about the failure, either in the dialog or in the service's answer, after the loop
    // has put both back in order.
    std::function<void(TestDialog&, EventServiceFixture&)> arrange;
    std::vector<std::wstring> shown;
    // An empty text is found in any log, so a case with "" makes no demand on the log.
    std::string logLine;
  };
  // Text that is not XML and XML with the wrong root end the same way, with one box for the
  // loading and one for the request. The 404 box has an empty text, so its entry ends right after
  // the separator that Shown() adds.
  const Case cases[] = {
      {"no credentials",
       [](TestDialog& dialog, EventServiceFixture&) { dialog.account.password.clear(); },
       {L"TCW4: Please supply a username and a password."},
       ""},
      {"not XML",
       [](TestDialog&, EventServiceFixture& service) { service.SetFault("live.info", Fault("body", "<html>down")); },
       {L"Tavoran: Error loading xml response from server.", L"Tavoran: Server request: no XML ?"},
       "***Error: incorrect XML"},
      {"another root",
       [](TestDialog&, EventServiceFixture& service) {
         service.SetFault("live.info", Fault("body", "<other><status>ok</status></other>"));
       },
       {L"Tavoran: Error loading xml response from server.", L"Tavoran: Server request: no XML ?"},
       "***Error: incorrect XML"},
      {"404",
       [](TestDialog&, EventServiceFixture& service) { service.SetFault("live.info", Fault("http_status", 404)); },
       {L"Network Request Error: "},
       "Server request failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless().ClearScript();
    // Undoes the previous case: the first one clears the password and the others leave a fault
    // behind. This has to happen before arrange, or it would wipe out the failure being set up.
    dialog_.account.password = winbase::ToWide(kPassword);
    service_.SetFault("live.info", Json::Value(Json::objectValue));
    c.arrange(dialog_, service_);
    EXPECT_EQ(client_.QueryLiveEvent(), E_FAIL);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_NE(log_.Text().find(c.logLine), std::string::npos);
  }
}

TEST_F(EventServiceAnswersTest, NetworkFailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::wstring host;
    std::string caFile;
    std::wstring shown;
  };
  // Stays in scope for the whole loop, so the port is held while the client tries to connect to
  // it.
  orvatest::RefusingPort refusing;
  // The second case uses the running service with its proper certificate and leaves out only the
  // CA file, so the missing trust alone causes the failure.
  const Case cases[] = {
      {"refused port", L"127.0.0.1:" + std::to_wstring(refusing.Port()), EventServiceFixture::CaFile(),
       L"Network Request Error: Network Error - please check your network connection"},
      {"untrusted certificate", service_.Host(), "",
       L"Network Request Error: Network Error - the server's certificate could not be verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless().ClearScript();
    tavoran::EventServiceSettings settings;
    settings.host = c.host;
    settings.requests.caFile = c.caFile;
    tavoran::EventServiceClient client(dialog_, settings);
    // The caller gets just an empty list, the same as for a refused request; the cause shows only
    // in the message box.
    EXPECT_FALSE(client.GetEventTypes().size());
    EXPECT_EQ(Shown(), std::vector<std::wstring>{c.shown});
  }
}

// The DebugXml box shows the answer, its publish parameters masked.
TEST_F(EventServiceAnswersTest, DebugXmlMasksThePublishParameters) {
  tavoran::EventServiceSettings settings = SettingsFor(service_);
  // The fixture's client is built without this setting, so the test needs a client of its own.
  settings.debugXml = true;
  tavoran::EventServiceClient client(dialog_, settings);
  std::wstring answer;
  ASSERT_EQ(SendMethod(client, L"account.info", answer), S_OK);
  client.ShowDebugXml(answer);
  const auto shown = Shown();
  ASSERT_EQ(shown.size(), 1u);
  // The first four characters stay readable and the rest becomes "****". The next check makes sure
  // the full value does not appear elsewhere in the box.
  EXPECT_NE(shown[0].find(L"<publish_parameters>toke****</publish_parameters>"), std::wstring::npos);
  EXPECT_EQ(shown[0].find(winbase::ToWide(kPublishParameters)), std::wstring::npos);
}

}  // namespace
}  // namespace eventservicetest
