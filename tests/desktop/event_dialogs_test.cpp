// The event dialogs: the Create Event dialog's checks on its own, and the
// main dialog's event roads (new event, "Create A New Event", a running
// event) against the loopback event service.
#include <ctime>
#include <functional>
#include <optional>

#include "broadcast_fixture.h"
#include "dialog/create_event_dialog.h"
#include "dialog/event_running_dialog.h"
#include "service_desktop_fixture.h"
#include "ui/input.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

// An empty price counts as valid here; that a paid option needs a price is a separate check with
// its own message. "12.505" fails for its third digit after the dot, "1.2.3" for its second dot.
TEST(IsValidPriceTest, DigitsWithAtMostTwoAfterOneDot) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"12.5", true},    {L"12.50", true},  {L"", true},     {L"12", true},
      {L"12.505", false}, {L"1.2.3", false}, {L"12a", false}, {L"-1", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidPrice(text), valid) << testing::PrintToString(text);
}

// What the operator does in the Create Event dialog; list entries by index, -1 for none.
struct EventInput {
  // An index into the list as shown, not the service's number for the type: for an account with
  // video and audio, index 0 is sent as "3" and index 1, "Audio only", as "2".
  int broadcastType = 0;
  int eventType = 0;
  std::wstring title = L"Show";
  bool saveLocalCopy = false;
  const wchar_t* path = nullptr;        // null: the dialog's default
  int livePaid = -1, archivePaid = -1;  // 0 "FREE", 1 "PAID"
  std::wstring livePrice = L"", archivePrice = L"";
};

// Fills the dialog and presses OK; when it stays open, the refusal is left in
// `refused` and the dialog cancelled.
void FillAndConfirm(HWND dialog, const EventInput& input, bool* refused = nullptr) {
  // An index of -1 passed to CB_SETCURSEL clears the selection, which is how the cases leave a
  // list unchosen.
  SendDlgItemMessageW(dialog, id::kCreateBroadcastType, CB_SETCURSEL, static_cast<WPARAM>(input.broadcastType), 0);
  SendDlgItemMessageW(dialog, id::kCreateEventType, CB_SETCURSEL, static_cast<WPARAM>(input.eventType), 0);
  ui::input::ReplaceText(GetDlgItem(dialog, id::kCreateTitle), input.title);
  // A click toggles the box, so this relies on the dialog starting with it unchecked.
  if (input.saveLocalCopy) ui::input::Click(GetDlgItem(dialog, id::kCreateSaveLocal));
  if (input.path) ui::input::ReplaceText(GetDlgItem(dialog, id::kCreatePath), input.path);
  SendDlgItemMessageW(dialog, id::kCreateLivePaid, CB_SETCURSEL, static_cast<WPARAM>(input.livePaid), 0);
  SendDlgItemMessageW(dialog, id::kCreateArchivePaid, CB_SETCURSEL, static_cast<WPARAM>(input.archivePaid), 0);
  ui::input::ReplaceText(GetDlgItem(dialog, id::kCreateLivePrice), input.livePrice);
  ui::input::ReplaceText(GetDlgItem(dialog, id::kCreateArchivePrice), input.archivePrice);
  ui::input::Click(GetDlgItem(dialog, IDOK));
  // Has to be read before the cancel click below, because that ends the dialog as well and a
  // refusal could no longer be told from an accepted input.
  const bool open = !ui::DialogEnded(dialog);
  if (refused) *refused = open;
  if (open) ui::input::Click(GetDlgItem(dialog, IDCANCEL));
}

// Event type index 0, the default of EventInput, picks "Concert", the name the accepted cases
// expect in the settings.
const std::vector<EventType> kTypes = {{1, L"Concert", L"music", true}, {2, L"Lecture", L"talks", false}};

class CreateEventDialogTest : public DesktopTest {};

TEST_F(CreateEventDialogTest, StartsWithTheAccountsChoicesAndShowsThePathWithItsBox) {
  NewEventSettings settings;
  settings.title = L"Earlier";
  // Of the three flags the first allows audio and the second video, so only "Audio only" is
  // offered here; the third, paid content, is off and keeps the paid fields hidden.
  CCreateEventDialog dialog(nullptr, kTypes, settings, true, false, false);
  // The script runs inside DoModal, on the dialog that it opens, so it has to end that dialog
  // itself or DoModal would not return.
  ui::HeadlessFrontEnd::Instance().SetModalScript([](HWND d) {
    EXPECT_EQ(ListEntries(d, id::kCreateBroadcastType), std::vector<std::wstring>{L"Audio only"});
    EXPECT_EQ(ListEntries(d, id::kCreateEventType), (std::vector<std::wstring>{L"Concert", L"Lecture"}));
    EXPECT_EQ(ListEntries(d, id::kCreateLivePaid), (std::vector<std::wstring>{L"FREE", L"PAID"}));
    // Nothing is preselected even though the list has a single entry: the operator has to choose.
    EXPECT_EQ(SendDlgItemMessageW(d, id::kCreateBroadcastType, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(ControlText(d, id::kCreateTitle), L"Earlier");
    EXPECT_EQ(IsDlgButtonChecked(d, id::kCreateArchive), BST_CHECKED);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, id::kCreatePaidLabel)));  // no paid content
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, id::kCreatePath)));
    ui::input::Click(GetDlgItem(d, id::kCreateSaveLocal));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, id::kCreatePath)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, id::kCreateBrowse)));
    // Only the date part of the default file name is compared; what follows it is left open.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof(stamp), "tavoran-live-%Y%m%d-", std::localtime(&now));
    EXPECT_NE(ControlText(d, id::kCreatePath).find(winbase::ToWide(stamp)), std::wstring::npos)
        << testing::PrintToString(ControlText(d, id::kCreatePath));
    // The folder chooser's answer has to be waiting before Browse is clicked, because the click
    // opens the chooser and uses the answer at once. Choosing a folder replaces the directory and
    // keeps the generated file name.
    ui::HeadlessFrontEnd::Instance().ScriptChooser({true, L"/media/shows"});
    ui::input::Click(GetDlgItem(d, id::kCreateBrowse));
    EXPECT_TRUE(ControlText(d, id::kCreatePath).starts_with(L"/media/shows/tavoran-live-"));
    // The second click unchecks the box again, which must hide the path.
    ui::input::Click(GetDlgItem(d, id::kCreateSaveLocal));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, id::kCreatePath)));
    ui::input::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// Each refusal keeps the dialog open with its message; accepted input closes it with IDOK.
TEST_F(CreateEventDialogTest, OkChecksTheInputInOrder) {
  // An input that names only some fields keeps the defaults of EventInput for the rest, so a row
  // differs from a valid event just in what it tests.
  struct Case {
    const char* name;
    EventInput input;
    bool paidContent;
    const wchar_t* message;  // "title: text", null when accepted
    bool noSources = false;  // an account that may send neither video nor audio
  };
  // The longest title allowed; the row after it adds one character and must be refused.
  const std::wstring fifty(kMaxEventTitle, L'x');
  // ".MP4" passes, so the extension is compared without regard to case. In the row with the paid
  // list not chosen, Live is FREE but Archive is still -1, and one open choice is enough to
  // refuse. "0.00" is a well-formed price but amounts to nothing, so it gets the same message as a
  // missing one.
  const Case cases[] = {
      {"title of 50", {.title = fifty}, false, nullptr},
      {"title of 51",
       {.title = fifty + L"x"},
       false,
       L"Invalid Name/Title for event: The Name/Title of an event has to be at least one character and at most 50 "
       L"characters long."},
      {"empty title",
       {.title = L""},
       false,
       L"Invalid Name/Title for event: The Name/Title of an event has to be at "
       L"least one character and at most 50 characters long."},
      {"no broadcast type",
       {.broadcastType = -1},
       false,
       L"Tavoran: Please choose a Broadcast Type, a Type of Event and supply a Name/Title for the Event."},
      {"no event type",
       {.eventType = -1},
       false,
       L"Tavoran: Please choose a Broadcast Type, a Type of Event and supply a Name/Title for the Event."},
      {"local copy .MP4", {.saveLocalCopy = true, .path = L"/tmp/show.MP4"}, false, nullptr},
      {"local copy .mp",
       {.saveLocalCopy = true, .path = L"/tmp/show.mp"},
       false,
       L"Invalid file name: Illegal file name. mp4 files only."},
      {"local copy empty",
       {.saveLocalCopy = true, .path = L""},
       false,
       L"Invalid file path for local copy: \"Save local Copy\" is checked. You have to supply a path to a file."},
      {"neither video nor audio",
       {},
       false,
       L"Tavoran: Please choose a Broadcast Type, a Type of Event and supply a Name/Title for the Event.",
       true},
      {"paid list not chosen", {.livePaid = 0}, true, L"No option choosen for paid content: Choose FREE or PAID."},
      {"paid live 12.505",
       {.livePaid = 1, .archivePaid = 0, .livePrice = L"12.505"},
       true,
       L"Invalid Dollar Price: The dollar price for Live is invalid."},
      {"paid archive 1.2.3",
       {.livePaid = 0, .archivePaid = 1, .archivePrice = L"1.2.3"},
       true,
       L"Invalid Dollar Price: The dollar price for Archive is invalid."},
      {"paid live without a price",
       {.livePaid = 1, .archivePaid = 0},
       true,
       L"Invalid price specified: You have choosen the PAID option for Live. Please specify a price."},
      {"paid archive 0.00",
       {.livePaid = 0, .archivePaid = 1, .archivePrice = L"0.00"},
       true,
       L"Invalid price specified: You have choosen the PAID option for Archive. Please specify a price."},
      {"paid live 12.5", {.livePaid = 1, .archivePaid = 0, .livePrice = L"12.5"}, true, nullptr},
  };
  for (const Case& c : cases) {
    // Drops the boxes of the case before, so that the exact comparison below sees only this one's.
    ui::HeadlessFrontEnd::Instance().ClearScript();
    NewEventSettings settings;
    // Without video and audio the broadcast type list has nothing at index 0 to select, so the
    // input is refused just like one with no type chosen.
    CCreateEventDialog dialog(nullptr, kTypes, settings, !c.noSources, !c.noSources, c.paidContent);
    bool refused = false;
    // Capturing by reference is fine here, because the script runs during DoModal, while the case
    // and `refused` still exist.
    ui::HeadlessFrontEnd::Instance().SetModalScript([&](HWND d) { FillAndConfirm(d, c.input, &refused); });
    const INT_PTR result = dialog.DoModal();
    // A refused dialog was closed with Cancel by FillAndConfirm, so its result is IDCANCEL; IDOK
    // comes only from accepted input.
    EXPECT_EQ(result, refused ? IDCANCEL : IDOK) << c.name;
    EXPECT_EQ(refused, c.message != nullptr) << c.name;
    const std::vector<std::wstring> shown = MessageBoxTexts();
    // The lists must be equal, so a refusal shows exactly one message: checking stops at the first
    // failure. Accepted input shows none.
    EXPECT_EQ(shown, c.message ? std::vector<std::wstring>{c.message} : std::vector<std::wstring>{}) << c.name;
    // The dialog writes the choices into the caller's settings object, which is why they can be
    // read here after it has closed.
    if (!refused) {
      EXPECT_EQ(settings.title, c.input.title) << c.name;
      EXPECT_EQ(settings.eventTypeName, L"Concert") << c.name;
      EXPECT_EQ(settings.broadcastType, kBroadcastVideoAndAudio) << c.name;
      EXPECT_TRUE(settings.archiveOnServer) << c.name;
      EXPECT_EQ(settings.saveLocalCopy, c.input.saveLocalCopy) << c.name;
      // Rows without a local copy leave the path pointer null, and a string must not be compared
      // with a null pointer.
      if (c.input.saveLocalCopy) {
        EXPECT_EQ(settings.localCopyPath, c.input.path) << c.name;
      }
      // The one accepted row with a paid Live choice uses "12.5", hence the fixed 12.5; with no
      // paid choice the price has to be 0.
      EXPECT_EQ(settings.paidLive, c.input.livePaid == 1) << c.name;
      EXPECT_EQ(settings.livePrice, c.input.livePaid == 1 ? 12.5 : 0) << c.name;
    }
  }
}

// The main dialog signed in by the test (no sign-in at its first showing); the clip list only counted.
class EventRoadDialog : public CMfcTestDlg {
 public:
  using CMfcTestDlg::ListText;
  using CMfcTestDlg::OnCreateNewEvent;
  using CMfcTestDlg::ResumeRunningEvent;
  using CMfcTestDlg::StartNewEvent;
  // Counts the clears with a message, which lets a test tell a change of broadcast type from an
  // ordinary start.
  int clearedClipLists = 0;

 protected:
  void OnBnClickedButtonConnect() override {}
  // Only the clears the operator is told of: loading the clip list file at start clears silently.
  void ClearFileList(bool showMessage) override { clearedClipLists += showMessage ? 1 : 0; }
};

class EventRoadTest : public DesktopServiceTest {
 protected:
  // The dialog has to go before the base class takes down what it was built on.
  void TearDown() override {
    dialog.reset();
    DesktopServiceTest::TearDown();
  }

  EventRoadDialog& Open() {
    // The devices are scripted before the dialog is created, because it fills its device lists
    // from them.
    ScriptDevices(L"Camera", L"Microphone");
    dialog = std::make_unique<EventRoadDialog>();
    EXPECT_TRUE(dialog->Create());
    // Lets the dialog finish its start while still signed out; the account is filled in by hand
    // afterwards.
    ui::PumpWaitingMessages();
    window = dialog->m_hWnd;
    dialog->Account().castId = eventservicetest::kCastId;
    dialog->Account().password = winbase::ToWide(eventservicetest::kPassword);
    dialog->Account().signedIn = true;
    // Clears what the start left behind, so that a test's messages begin empty. Anything scripted
    // before Open is lost here, so tests set their answers after it.
    ui::HeadlessFrontEnd::Instance().ClearScript();
    return *dialog;
  }

  // Every modal dialog's caption is recorded; the Create Event dialog gets `input`, or is cancelled without.
  void AnswerCreateEvent(std::optional<EventInput> input) {
    // The input is captured by value because the script is kept and runs later, when
    // AnswerCreateEvent has long returned.
    ui::HeadlessFrontEnd::Instance().SetModalScript([this, input](HWND d) {
      modalCaptions.push_back(ui::TemplateOf(d)->caption);
      if (input) {
        FillAndConfirm(d, *input);
      } else {
        ui::input::Click(GetDlgItem(d, IDCANCEL));
      }
    });
  }

  // The running event differs from what the tests create: its type is "Lecture", while a new event
  // gets "Concert". Broadcast type "3" is video and audio, the same as the default input, so
  // taking it over does not change the type.
  void StartRunningEvent(const char* name) {
    Json::Value event;
    event["eventid"] = "77";
    event["event_name"] = name;
    event["event_type"] = "Lecture";
    event["event_broadcast_type"] = "3";
    service_.State()["active_event"] = event;
    service_.WriteState();
  }

  // The methods asked for so far.
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    // The service's requests add up over a whole test; tests with several passes note the count
    // beforehand and cut off the earlier ones.
    for (const Json::Value& request : service_.Requests()) methods.push_back(request["params"]["method"].asString());
    return methods;
  }

  // Copied when the fixture is built, before a test touches the state, so that a table of cases
  // can put it back for each pass.
  const Json::Value defaultState_ = service_.State();
  std::unique_ptr<EventRoadDialog> dialog;
  HWND window = nullptr;
  std::vector<std::wstring> modalCaptions;
};

using Strings = std::vector<std::string>;
using Texts = std::vector<std::wstring>;

// Follows one new event all the way: from the dialog's input to the service's request, from the
// answer to the labels, and from the settings to the engine.
TEST_F(EventRoadTest, ANewEventWithALocalCopyReachesTheServiceTheLabelsAndTheBroadcast) {
  EventRoadDialog& d = Open();
  AnswerCreateEvent(EventInput{.title = L"Spring Show", .saveLocalCopy = true});
  d.StartNewEvent();
  EXPECT_EQ(MessageBoxTexts(), Texts{});
  // The types come first because the dialog needs them for its list; live.info follows live.add
  // and reads back the event just created.
  EXPECT_EQ(Methods(), (Strings{"event.types", "live.add", "live.info"}));
  // Request 1 is live.add, as the order checked above shows.
  const Json::Value add = service_.Requests()[1]["params"];
  EXPECT_EQ(add["event_name"].asString(), "Spring Show");
  EXPECT_EQ(add["event_type"].asString(), "Concert");
  EXPECT_EQ(add["br_type"].asString(), "3");
  EXPECT_EQ(add["was_archived"].asString(), "Y");
  EXPECT_EQ(add["recorded_locally"].asString(), "Y");
  EXPECT_TRUE(d.m_event.active);
  EXPECT_EQ(ControlText(window, id::kEventName), L"Spring Show");
  EXPECT_EQ(ControlText(window, id::kEventType), L"Concert");
  EXPECT_TRUE(d.m_newEvent.saveLocalCopy);
  // The input gave no path, so this is the default one that the dialog made up.
  EXPECT_NE(d.m_newEvent.localCopyPath.find(L"/tavoran-live-"), std::wstring::npos);
  EXPECT_EQ(d.clearedClipLists, 0) << "the broadcast type stayed";
  // Leaves only the calls of the broadcast itself in the record. The source count has to be
  // scripted after the reset.
  fakeengine::Reset();
  fakeengine::ScriptResult(dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
  SendMessageW(window, WM_COMMAND, id::kBroadcast, 0);
  const std::vector<std::wstring> calls = EngineCalls();
  // The local copy is a second destination of the same broadcast, so its path goes to
  // DestinationURL2.
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"put DestinationURL2 " + d.m_newEvent.localCopyPath), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"method StartBroadcast"), calls.end());
}

TEST_F(EventRoadTest, TheRoadsThatCreateNoEventOrUseTheRunningOne) {
  struct Case {
    // `prepare` changes the service's state for the case, `confirm` chooses between OK and Cancel
    // in the Create Event dialog, and an empty `eventName` means that no event may be active at
    // the end.
    const char* name;
    std::function<void(eventservicetest::EventServiceFixture&)> prepare;
    bool confirm;
    Texts messages;
    Strings methods;
    const wchar_t* eventName;
  };
  const std::wstring noEvent = L"TCW4: No event was created. Aborting.";
  // A service refusal and a server error both end without an event, but only the server error adds
  // a network message. When the account already has a live event, live.add does not end the road:
  // the dialog tells the operator and takes the running event over through live.info.
  const Case cases[] = {
      {"cancelled", [](auto&) {}, false, {noEvent}, {"event.types"}, L""},
      {"no event types",
       [](auto& service) { service.State()["event_types"] = Json::Value(Json::arrayValue); },
       true,
       {L"Error: There are no event types available! Aborting.", noEvent},
       {"event.types"},
       L""},
      {"refused for another reason",
       [](auto& service) {
         // The inner lambda is called on the spot by the trailing parentheses, so SetFault
         // receives the finished answer and not a function.
         service.SetFault("live.add", []() {
           Json::Value fault;
           fault["status"] = "fail";
           fault["error_reason"] = "quota";
           return fault;
         }());
       },
       true,
       {noEvent},
       {"event.types", "live.add"},
       L""},
      {"live.add fails at the server",
       [](auto& service) { service.SetFault("live.add", eventservicetest::Fault("http_status", 500)); },
       true,
       {L"Network Request Error: ", noEvent},  // the client shows the answer's text: none here
       {"event.types", "live.add"},
       L""},
      {"existing live event",
       [this](auto&) { StartRunningEvent("Running Show"); },
       true,
       {L"TCW4: You already have a live event running in your account. We will now connect you with that event."},
       {"event.types", "live.add", "live.info"},
       L"Running Show"},
  };
  for (const Case& c : cases) {
    // Starting from the saved state removes the faults and the running event of the case before;
    // the case's own changes are then written before the dialog opens.
    service_.State() = defaultState_;
    c.prepare(service_);
    service_.WriteState();
    // Counted before Open, so the comparison of methods also shows that opening the dialog asks
    // the service nothing.
    const size_t before = service_.Requests().size();
    EventRoadDialog& d = Open();
    AnswerCreateEvent(c.confirm ? std::optional<EventInput>(EventInput{}) : std::nullopt);
    d.StartNewEvent();
    EXPECT_EQ(MessageBoxTexts(), c.messages) << c.name;
    Strings methods = Methods();
    methods.erase(methods.begin(), methods.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(methods, c.methods) << c.name;
    EXPECT_EQ(ControlText(window, id::kEventName), c.eventName) << c.name;
    // The dialog must hold an active event exactly when the case expects a name on the label.
    EXPECT_EQ(d.m_event.active, *c.eventName != L'\0') << c.name;
    dialog.reset();
  }
}

TEST_F(EventRoadTest, AnotherBroadcastTypeRestartsThePreviewWithAnEmptyClipList) {
  EventRoadDialog& d = Open();
  // The start has its own engine calls; resetting after Open keeps them out of the order checked
  // below.
  fakeengine::Reset();
  // Index 1 is sent as type "2". This differs from the type the dialog had, so the video list must
  // go to "No Video", the clip list must be emptied once with a message, and the preview must
  // restart.
  AnswerCreateEvent(EventInput{.broadcastType = 1});  // "Audio only"
  d.StartNewEvent();
  EXPECT_EQ(service_.Requests()[1]["params"]["br_type"].asString(), "2");
  EXPECT_EQ(d.ListText(id::kVideoDevice), kNoVideo);
  EXPECT_EQ(d.clearedClipLists, 1);
  const std::vector<std::wstring> calls = EngineCalls();
  const auto stop = std::find(calls.begin(), calls.end(), L"method StopPreview");
  ASSERT_NE(stop, calls.end());
  // The search begins at StopPreview, so a StartPreview that came before it would not count.
  EXPECT_NE(std::find(stop, calls.end(), L"method StartPreview"), calls.end());
}

TEST_F(EventRoadTest, CreateANewEventAsksToArchiveOnlyARunningEvent) {
  // `answer` matters only in cases that reach the archive question. The last request in `methods`
  // tells how far the road went: "event.types" means it got to creating a new event.
  struct Case {
    const char* name;
    bool signedIn, active;
    int answer;  // to the archive question
    bool archiveFails;
    Texts messages;
    Strings methods;
  };
  const std::wstring question = L"Archive Event: Do you want to finish and archive the current event?";
  const std::wstring noEvent = L"TCW4: No event was created. Aborting.";
  const Case cases[] = {
      {"signed out",
       false,
       false,
       IDYES,
       false,
       {L"Not logged in: You are required to login for switching to a new event."},
       {}},
      {"no active event", true, false, IDYES, false, {noEvent}, {"event.types"}},
      {"active, No", true, true, IDNO, false, {question}, {}},
      {"active, Yes", true, true, IDYES, false, {question, noEvent}, {"live.modify", "event.types"}},
      {"active, Yes, archive fails",
       true,
       true,
       IDYES,
       true,
       {question, L"ERROR: No event was archived."},
       {"live.modify"}},
  };
  for (const Case& c : cases) {
    // Removes the fault that an earlier case may have set. StartRunningEvent below writes the
    // state out, so both changes take effect together.
    service_.State()["faults"] = Json::Value(Json::objectValue);
    if (c.archiveFails) service_.SetFault("live.modify", eventservicetest::Fault("status", "fail"));
    StartRunningEvent("Old Show");
    const size_t before = service_.Requests().size();
    EventRoadDialog& d = Open();
    // Both are set after Open, which itself always signs the dialog in; the running event at the
    // service is not known to the dialog until a test says so.
    d.Account().signedIn = c.signedIn;
    d.m_event.active = c.active;
    modalCaptions.clear();
    // The Create Event dialog is cancelled whenever it opens, so the road ends with "No event was
    // created" and live.add is not reached.
    AnswerCreateEvent(std::nullopt);
    // Has to follow Open, whose ClearScript would drop the answer.
    ui::HeadlessFrontEnd::Instance().ScriptAnswer(c.answer);
    d.OnCreateNewEvent();
    EXPECT_EQ(MessageBoxTexts(), c.messages) << c.name;
    Strings methods = Methods();
    methods.erase(methods.begin(), methods.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(methods, c.methods) << c.name;
    // The Create Event dialog may open only where the types were asked for. After No, or after a
    // failed archive, the current event stays and no dialog appears.
    const bool created = !c.methods.empty() && c.methods.back() == "event.types";
    EXPECT_EQ(modalCaptions, created ? Texts{L"Create Event"} : Texts{}) << c.name;
    // Here the first request of the pass is the archive, sent as live.modify with status "A".
    if (c.methods == Strings{"live.modify", "event.types"}) {
      EXPECT_EQ(service_.Requests()[before]["params"]["status"].asString(), "A");
    }
    dialog.reset();
  }
}

// Exit asks the same question; an archive the service refuses keeps the window open.
TEST_F(EventRoadTest, ExitArchivesTheRunningEventAtTheService) {
  // The accepted pass runs first and the fault is set only for the second one.
  for (const bool refused : {false, true}) {
    service_.State()["faults"] = Json::Value(Json::objectValue);
    if (refused) service_.SetFault("live.modify", eventservicetest::Fault("status", "fail"));
    StartRunningEvent("Old Show");
    const size_t before = service_.Requests().size();
    EventRoadDialog& d = Open();
    d.m_event.active = true;
    ui::HeadlessFrontEnd::Instance().ScriptAnswer(IDYES);
    // SendMessageW returns after the command is handled, so the question, the request and the
    // closing are all done when the checks begin.
    SendMessageW(window, WM_COMMAND, id::kExit, 0);
    // Stops the test if the request is missing, because the lines below index it.
    ASSERT_EQ(service_.Requests().size(), before + 1) << refused;
    EXPECT_EQ(service_.Requests()[before]["params"]["method"].asString(), "live.modify");
    EXPECT_EQ(service_.Requests()[before]["params"]["status"].asString(), "A");
    EXPECT_EQ(ui::DialogEnded(window), !refused) << refused;
    if (!refused) {
      // Reads the state back from the service: a successful archive leaves it without an active
      // event.
      EXPECT_TRUE(service_.ReadState()["active_event"].isNull());
    }
    // A refused archive adds the error after the question, and the window stays open.
    const Texts expected = refused ? Texts{L"Archive Event: Do you want to finish and archive the current event?",
                                           L"ERROR: No event was archived."}
                                   : Texts{L"Archive Event: Do you want to finish and archive the current event?"};
    EXPECT_EQ(MessageBoxTexts(), expected) << refused;
    dialog.reset();
  }
}

TEST_F(EventRoadTest, TheRunningEventIsResumedOrArchived) {
  EventRoadDialog& d = Open();
  // The cancel button is the one labelled "Resume Event", so IDCANCEL goes with true, and IDOK,
  // which gives the event up, with false.
  for (const auto& [button, resumed] : {std::pair{IDCANCEL, true}, std::pair{IDOK, false}}) {
    ui::HeadlessFrontEnd::Instance().SetModalScript([button](HWND running) {
      EXPECT_EQ(ui::TemplateOf(running)->caption, L"Live Event Already In Progress");
      EXPECT_EQ(ControlText(running, id::kRunningEventName), L"Old Show");
      EXPECT_EQ(ControlText(running, id::kRunningEventType), L"Lecture");
      // The focus starts on the button that keeps the event running.
      EXPECT_EQ(GetFocus(), GetDlgItem(running, IDCANCEL));
      EXPECT_EQ(ControlText(running, IDCANCEL), L"Resume Event");
      ui::input::Click(GetDlgItem(running, button));
    });
    EXPECT_EQ(d.ResumeRunningEvent(L"Old Show", L"Lecture"), resumed);
  }
}

}  // namespace
}  // namespace desktoptest
