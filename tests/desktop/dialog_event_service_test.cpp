// The main dialog as the event service client's dialog: the client's answers
// change the dialog's own device lists, its "No Video" choice and its labels.
#include "broadcast_fixture.h"
#include "common/registry_settings.h"
#include "desktop/event_service/event_service_settings.h"
#include "service_desktop_fixture.h"
#include "ui/controls.h"
#include "ui/headless.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

// CB_GETCURSEL gives the negative CB_ERR when nothing is selected; that becomes an empty text here
// instead of an index into the entries.
std::wstring SelectedEntry(HWND dialog, int id) {
  const LRESULT selected = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  return selected < 0 ? L"" : ListEntries(dialog, id)[static_cast<size_t>(selected)];
}

class DialogEventServiceTest : public DesktopServiceTest {
 protected:
  // Puts a running event into the service's state, which the client's next query then finds. The
  // broadcast type travels as decimal text, not as a number.
  void StartEvent(int broadcastType) {
    Json::Value event;
    event["eventid"] = "77";
    event["event_name"] = "Show";
    event["event_type"] = "Concert";
    event["event_broadcast_type"] = std::to_string(broadcastType);
    service_.State()["active_event"] = event;
    service_.WriteState();
  }
};

TEST_F(DialogEventServiceTest, AnswersChangeTheDialogsListsChoiceAndLabels) {
  ScriptDevices(L"Camera", L"Tone");
  RecordingDialog& dialog = OpenDialog();
  HWND window = dialog.m_hWnd;
  dialog.Account().castId = eventservicetest::kCastId;
  dialog.Account().password = winbase::ToWide(eventservicetest::kPassword);
  EventServiceClient& client = dialog.m_eventService;

  // An audio-only event must add "No Video" to the video list and select it, while the audio list
  // must not offer "No Audio".
  StartEvent(kBroadcastAudioOnly);
  ASSERT_EQ(client.QueryLiveEvent(), 0);
  EXPECT_TRUE(dialog.m_event.active);
  EXPECT_EQ(dialog.m_newEvent.broadcastType, kBroadcastAudioOnly);
  EXPECT_EQ(ListEntries(window, id::kVideoDevice), (std::vector<std::wstring>{L"Camera", L"No Video"}));
  EXPECT_EQ(SelectedEntry(window, id::kVideoDevice), L"No Video");
  EXPECT_EQ(ListEntries(window, id::kAudioDevice), (std::vector<std::wstring>{L"Tone"}));
  EXPECT_EQ(SelectedEntry(window, id::kAudioDevice), L"Tone");

  // The flag is set by hand so that the check further down proves the answer cleared it. With
  // video and audio the lists change the other way: "No Video" goes, the camera is selected again,
  // and "No Audio" is offered.
  dialog.m_bNoVideo = true;
  StartEvent(kBroadcastVideoAndAudio);
  ASSERT_EQ(client.QueryLiveEvent(), 0);
  EXPECT_EQ(ListEntries(window, id::kVideoDevice), (std::vector<std::wstring>{L"Camera"}));
  EXPECT_EQ(SelectedEntry(window, id::kVideoDevice), L"Camera");
  EXPECT_FALSE(dialog.m_bNoVideo);
  EXPECT_EQ(ListEntries(window, id::kAudioDevice), (std::vector<std::wstring>{L"Tone", L"No Audio"}));

  // The labels are filled by hand first, otherwise finding them empty after the archive would
  // prove nothing.
  dialog.Account().signedIn = true;
  dialog.SetStaticText(id::kEventName, L"Show");
  dialog.SetStaticText(id::kEventType, L"Concert");
  ASSERT_GE(client.ArchiveEvent(), 0);
  EXPECT_EQ(ControlText(window, id::kEventName), L"");
  EXPECT_EQ(ControlText(window, id::kEventType), L"");
  // None of the three answers may have brought up a message box for the operator.
  EXPECT_TRUE(ui::HeadlessFrontEnd::Instance().Records().empty());
}

}  // namespace
}  // namespace desktoptest
