// The event dialogs: the Create Event dialog's checks on its own, and the
// main dialog's event roads (new event, "Create A New Event", a running
// event) against the loopback event service.
#include <ctime>

#include "broadcast_fixture.h"
#include "desktop/event_service/event_service_settings.h"
#include "dialog/create_event_dialog.h"
#include "dialog/event_running_dialog.h"
#include "event_service_fixture.h"
#include "ui/input.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

TEST(IsValidPriceTest, DigitsWithAtMostTwoAfterOneDot) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"12.5", true},    {L"12.50", true},  {L"", true},     {L"12", true},
      {L"12.505", false}, {L"1.2.3", false}, {L"12a", false}, {L"-1", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidPrice(text), valid) << testing::PrintToString(text);
}

// What the operator does in the Create Event dialog; list entries by index, -1 for none.
struct EventInput {
  int broadcastType = 0;
  int eventType = 0;
  std::wstring title = L"Show";
  bool saveLocalCopy = false;
  const wchar_t* path = nullptr;        // null: the dialog's default
  int livePaid = -1, archivePaid = -1;  // 0 "FREE", 1 "PAID"
  std::wstring livePrice, archivePrice;
};

// Fills the dialog and presses OK; when it stays open, the refusal is left in
// `refused` and the dialog cancelled.
void FillAndConfirm(HWND dialog, const EventInput& input, bool* refused = nullptr) {
  SendDlgItemMessageW(dialog, id::kCreateBroadcastType, CB_SETCURSEL, static_cast<WPARAM>(input.broadcastType), 0);
  SendDlgItemMessageW(dialog, id::kCreateEventType, CB_SETCURSEL, static_cast<WPARAM>(input.eventType), 0);
  ui::input::ReplaceText(GetDlgItem(dialog, id::kCreateTitle), input.title);
  if (input.saveLocalCopy) ui::input::Click(GetDlgItem(dialog, id::kCreateSaveLocal));
  if (input.path) ui::input::ReplaceText(GetDlgItem(dialog, id::kCreatePath), input.path);
  SendDlgItemMessageW(dialog, id::kCreateLivePaid, CB_SETCURSEL, static_cast<WPARAM>(input.livePaid), 0);
  SendDlgItemMessageW(dialog, id::kCreateArchivePaid, CB_SETCURSEL, static_cast<WPARAM>(input.archivePaid), 0);
  ui::input::ReplaceText(GetDlgItem(dialog, id::kCreateLivePrice), input.livePrice);
  ui::input::ReplaceText(GetDlgItem(dialog, id::kCreateArchivePrice), input.archivePrice);
  ui::input::Click(GetDlgItem(dialog, IDOK));
  const bool open = !ui::DialogEnded(dialog);
  if (refused) *refused = open;
  if (open) ui::input::Click(GetDlgItem(dialog, IDCANCEL));
}

const std::vector<EventType> kTypes = {{1, L"Concert", L"music", true}, {2, L"Lecture", L"talks", false}};

class CreateEventDialogTest : public DesktopTest {};

TEST_F(CreateEventDialogTest, StartsWithTheAccountsChoicesAndShowsThePathWithItsBox) {
  NewEventSettings settings;
  settings.title = L"Earlier";
  CCreateEventDialog dialog(nullptr, kTypes, settings, true, false, false);
  ui::HeadlessFrontEnd::Instance().SetModalScript([](HWND d) {
    EXPECT_EQ(ListEntries(d, id::kCreateBroadcastType), std::vector<std::wstring>{L"Audio only"});
    EXPECT_EQ(ListEntries(d, id::kCreateEventType), (std::vector<std::wstring>{L"Concert", L"Lecture"}));
    EXPECT_EQ(ListEntries(d, id::kCreateLivePaid), (std::vector<std::wstring>{L"FREE", L"PAID"}));
    EXPECT_EQ(SendDlgItemMessageW(d, id::kCreateBroadcastType, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(ControlText(d, id::kCreateTitle), L"Earlier");
    EXPECT_EQ(IsDlgButtonChecked(d, id::kCreateArchive), BST_CHECKED);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, id::kCreatePaidLabel)));  // no paid content
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, id::kCreatePath)));
    ui::input::Click(GetDlgItem(d, id::kCreateSaveLocal));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, id::kCreatePath)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, id::kCreateBrowse)));
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof(stamp), "tavoran-live-%Y%m%d-", std::localtime(&now));
    EXPECT_NE(ControlText(d, id::kCreatePath).find(winbase::ToWide(stamp)), std::wstring::npos)
        << testing::PrintToString(ControlText(d, id::kCreatePath));
    ui::HeadlessFrontEnd::Instance().ScriptChooser({true, L"/media/shows"});
    ui::input::Click(GetDlgItem(d, id::kCreateBrowse));
    EXPECT_TRUE(ControlText(d, id::kCreatePath).starts_with(L"/media/shows/tavoran-live-"));
    ui::input::Click(GetDlgItem(d, id::kCreateSaveLocal));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, id::kCreatePath)));
    ui::input::Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// Each refusal keeps the dialog open with its message; accepted input closes it with IDOK.
TEST_F(CreateEventDialogTest, OkChecksTheInputInOrder) {
  struct Case {
    const char* name;
    EventInput input;
    bool paidContent;
    const wchar_t* message;  // "title: text", null when accepted
    bool noSources = false;  // an account that may send neither video nor audio
  };
  const std::wstring fifty(kMaxEventTitle, L'x');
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
    ui::HeadlessFrontEnd::Instance().ClearScript();
    NewEventSettings settings;
    CCreateEventDialog dialog(nullptr, kTypes, settings, !c.noSources, !c.noSources, c.paidContent);
    bool refused = false;
    ui::HeadlessFrontEnd::Instance().SetModalScript([&](HWND d) { FillAndConfirm(d, c.input, &refused); });
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(result, refused ? IDCANCEL : IDOK) << c.name;
    EXPECT_EQ(refused, c.message != nullptr) << c.name;
    const std::vector<std::wstring> shown = MessageBoxTexts();
    EXPECT_EQ(shown, c.message ? std::vector<std::wstring>{c.message} : std::vector<std::wstring>{}) << c.name;
    if (!refused) {
      EXPECT_EQ(settings.title, c.input.title) << c.name;
      EXPECT_EQ(settings.eventTypeName, L"Concert") << c.name;
      EXPECT_EQ(settings.broadcastType, kBroadcastVideoAndAudio) << c.name;
      EXPECT_TRUE(settings.archiveOnServer) << c.name;
      EXPECT_EQ(settings.saveLocalCopy, c.input.saveLocalCopy) << c.name;
      if (c.input.saveLocalCopy) EXPECT_EQ(settings.localCopyPath, c.input.path) << c.name;
      EXPECT_EQ(settings.paidLive, c.input.livePaid == 1) << c.name;
      EXPECT_EQ(settings.livePrice, c.input.livePaid == 1 ? 12.5 : 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace desktoptest
