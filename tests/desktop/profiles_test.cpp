// Settings profiles from the main dialog against the fake engine: saved
// without the destinations' queries, loaded with the controls following the
// engine's settings; the video mixing box and the media file chooser.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "broadcast_fixture.h"
#include "dialog/profile_text.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

using ProfilesTest = BroadcastTest;

// Queues one accepted answer for the file chooser, so it has to run before the command that opens
// the chooser: SendMessageW returns only once the handler is done. With no answer queued the
// chooser counts as cancelled, which the cancel tests rely on.
void AnswerChooser(const std::filesystem::path& path) {
  ui::ChooserAnswer answer;
  answer.ok = true;
  answer.path = winbase::ToWide(path.string());
  ui::HeadlessFrontEnd::Instance().ScriptChooser(answer);
}

// Binary mode keeps line ends and UTF-8 bytes exactly as they were written. A file that cannot be
// opened gives an empty string rather than an error, so a check that some text is absent needs a
// partner that finds text which must be there.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(ProfileTextTest, EveryAddressLosesItsQuery) {
  // Each pair is an input and its expected result. A query runs from the question mark to the
  // character that closes the address, "<" in element text or the quote in an attribute, so the
  // &amp; entities inside it go too. In the last pair the question mark belongs to a plain file
  // path without a scheme and has to stay.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"<rtmp><url>rtmp://h:1935/live?user=a&amp;pass=b&amp;recordstream=false</url><stream>s</stream></rtmp>",
       L"<rtmp><url>rtmp://h:1935/live</url><stream>s</stream></rtmp>"},
      {L"<URL>rtmp://h/live?key=1+stream</URL>\r\n<URL>udp://239.0.0.1:1234?ttl=1</URL>",
       L"<URL>rtmp://h/live</URL>\r\n<URL>udp://239.0.0.1:1234</URL>"},
      {L"<o v=\"http://h/p?q=1\" w=\"x\"/>", L"<o v=\"http://h/p\" w=\"x\"/>"},
      {L"<path>/tmp/what?.mp4</path><url>udp://239.0.0.1:1234</url>",
       L"<path>/tmp/what?.mp4</path><url>udp://239.0.0.1:1234</url>"},  // no address with a query
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(WithoutUrlQueries(text), expected) << winbase::ToNarrow(text);
}

// Saved as UTF-8 in the type "ProfileType" names (1 by default) after the
// video choice, with no publish parameters left in it.
TEST_F(ProfilesTest, ASavedProfileKeepsNoPublishParameters) {
  setRegistryDword(kAppRegistryKey, kProfile.name, 1);  // the profile buttons show
  Open();
  for (const int control : {id::kProfileText, id::kProfileLoad, id::kProfileSave}) {
    EXPECT_TRUE(IsShown(window, control)) << control;
  }
  const std::wstring engineText =
      L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<flashmedialiveencoder_profile><capture><video><device>"
      L"Kamera \u00fc</device></video></capture><output><rtmp><url>rtmp://pub.example.com:1935/live?"
      L"sid=S3CR3T&amp;token=T0K3N&amp;recordstream=false</url><stream>show</stream></rtmp></output>"
      L"</flashmedialiveencoder_profile>\r\n";
  // Drops the calls made while the dialog opened, so that the first and last calls checked below
  // belong to the save alone. The results are scripted after it for the same reason.
  fakeengine::Reset();
  fakeengine::ScriptResult(dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
  fakeengine::ScriptResult(dispid::kGetXmlProfile, DISPATCH_METHOD, CComVariant(engineText.c_str()));
  const std::filesystem::path saved = dir_.path() / "show.xml";
  AnswerChooser(saved);
  SendMessageW(window, WM_COMMAND, id::kProfileSave, 0);

  const std::string bytes = ReadBytes(saved);
  EXPECT_EQ(bytes.find("S3CR3T"), std::string::npos);
  EXPECT_EQ(bytes.find("T0K3N"), std::string::npos);
  // Also proves that the file was written at all; on an empty file the two checks above would pass
  // by themselves.
  EXPECT_NE(bytes.find("<url>rtmp://pub.example.com:1935/live</url><stream>show</stream>"), std::string::npos);
  EXPECT_NE(bytes.find("Kamera \xc3\xbc"), std::string::npos) << "UTF-8";
  // Masks out a single bit, the read right for others; the owner's and the group's rights are not
  // looked at.
  EXPECT_EQ((std::filesystem::status(saved).permissions() & std::filesystem::perms::others_read),
            std::filesystem::perms::none);
  const std::vector<std::wstring> calls = EngineCalls();
  // Stops the test here on an empty list, because front() and back() on an empty vector are
  // undefined.
  ASSERT_FALSE(calls.empty());
  // The 1 is the default profile type, not the 1 stored under kProfile.name above, which only
  // makes the buttons show.
  EXPECT_EQ(calls.back(), L"method GetXmlProfile 1");
  EXPECT_EQ(calls.front(), L"get NumberOfVideoSources") << "the video choice first";
  EXPECT_EQ(ui::HeadlessFrontEnd::Instance().Records().at(0).kind, L"save file");
}

TEST_F(ProfilesTest, ACancelledOrUnwritableSaveWritesNothingAndSaysSo) {
  Open();
  EXPECT_FALSE(IsShown(window, id::kProfileSave)) << "hidden without the \"Profile\" setting";
  fakeengine::Reset();
  // Open() ends by clearing the script and nothing is queued since, so the chooser is cancelled.
  // The command is handled even though its button is hidden, and the engine must not even be asked
  // for its profile.
  SendMessageW(window, WM_COMMAND, id::kProfileSave, 0);  // cancelled
  EXPECT_TRUE(EngineCalls().empty());

  // The folder "missing" is never created, so opening the file fails whatever rights the user
  // running the tests has.
  const std::filesystem::path unwritable = dir_.path() / "missing" / "show.xml";
  AnswerChooser(unwritable);
  SendMessageW(window, WM_COMMAND, id::kProfileSave, 0);
  EXPECT_FALSE(std::filesystem::exists(unwritable));
  // Compares the whole list of messages, so a second message box would fail the test as well.
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::wstring>{L"TCW4: The profile could not be saved to " +
                                                         winbase::ToWide(unwritable.string()) + L"."});
}

// One set of answers the engine gives after a load. Properties left out of `values` stay
// unscripted, which is how the missing settings are tested; `name` only marks the round in failure
// messages.
struct EngineState {
  const char* name;
  std::vector<std::pair<DISPID, CComVariant>> values;
};

// After a load each control shows the entry the dialog makes for the engine's value.
TEST_F(ProfilesTest, ALoadedProfileBringsTheControlsInLine) {
  // The variant types matter as well as the values: the L suffix makes a 32-bit integer, while the
  // frame rate is a double so that it can also hold 29.97.
  const EngineState onState = {"everything on",
                               {{dispid::kAudioBitrate, CComVariant(64000L)},
                                {dispid::kAudioSource, CComVariant(0L)},
                                {dispid::kDestinationURL, CComVariant(L"rtmp://h.example.com/live")},
                                {dispid::kEnableResize, CComVariant(1L)},
                                {dispid::kVideoResizeWidth, CComVariant(640L)},
                                {dispid::kVideoResizeHeight, CComVariant(360L)},
                                {dispid::kOutputFormat, CComVariant(8L)},
                                {dispid::kTextOverlayText, CComVariant(L"Hello")},
                                {dispid::kVideoBitrate, CComVariant(2000000L)},
                                {dispid::kVideoFrameRate, CComVariant(25.0)},
                                {dispid::kVideoWidth, CComVariant(1280L)},
                                {dispid::kVideoHeight, CComVariant(720L)},
                                {dispid::kVideoMixer, CComVariant(26L)},
                                {dispid::kVideoSource, CComVariant(101L)},
                                {dispid::kFileSourceFilename, CComVariant(L"/media/clip.mp4")}}};
  // Leaves out the size, scaling, overlay, mixer and source. Apart from the capture size, the
  // controls for these must fall back to off or to the camera.
  const EngineState offState = {"everything off",
                                {{dispid::kAudioBitrate, CComVariant(24000L)},
                                 {dispid::kOutputFormat, CComVariant(0L)},
                                 {dispid::kVideoBitrate, CComVariant(512000L)},
                                 {dispid::kVideoFrameRate, CComVariant(29.97)}}};
  Open();
  const std::filesystem::path profile = dir_.path() / "in.xml";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the load reads it.
  std::ofstream(profile) << "<flashmedialiveencoder_profile/>\n";
  // The order matters: the first round leaves the boxes ticked and the extra controls shown, so
  // the second proves that a load also clears them. Run the other way round, the off state could
  // pass on untouched controls.
  for (const EngineState* state : {&onState, &offState}) {
    fakeengine::Reset();
    for (const auto& [id, value] : state->values) fakeengine::ScriptResult(id, DISPATCH_PROPERTYGET, value);
    AnswerChooser(profile);
    SendMessageW(window, WM_COMMAND, id::kProfileLoad, 0);
    ASSERT_FALSE(EngineCalls().empty());
    // The trailing line break is the one written to the file, so the text reaches the engine
    // unaltered, and before any setting is read back.
    EXPECT_EQ(EngineCalls().front(), L"method SetXmlProfile 0 <flashmedialiveencoder_profile/>\n") << state->name;
    const bool on = state == &onState;
    EXPECT_EQ(dialog->ListText(id::kAudioBitrate), on ? L"64 K" : L"24 K") << state->name;
    EXPECT_EQ(dialog->ListText(id::kVideoBitrate), on ? L"2 M" : L"512 K") << state->name;
    EXPECT_EQ(dialog->ListText(id::kFrameRate), on ? L"25" : L"29.97") << state->name;
    // 1280x720 comes from the first round's width and height; the second round scripts neither, so
    // the same entry must still be selected.
    EXPECT_EQ(dialog->ListText(id::kCaptureSize), L"1280x720") << state->name << " (a missing size leaves it)";
    // The engine's number is not the position in the list: 8 selects this entry, and 0 leaves the
    // list without a text.
    EXPECT_EQ(dialog->ListText(id::kOutputFormat), on ? L"MPEG-2 TS UDP Stream" : L"") << state->name;
    EXPECT_EQ(IsDlgButtonChecked(window, id::kOverlay) == BST_CHECKED, on) << state->name;
    EXPECT_EQ(IsShown(window, id::kOverlayText), on) << state->name;
    EXPECT_EQ(dialog->ListText(id::kOverlayText), on ? L"Hello" : L"") << state->name;
    EXPECT_EQ(IsDlgButtonChecked(window, id::kScale) == BST_CHECKED, on) << state->name;
    EXPECT_EQ(IsEnabledControl(window, id::kScaleWidth), on) << state->name;
    EXPECT_EQ(IsDlgButtonChecked(window, id::kVideoMixing) == BST_CHECKED, on) << state->name;
    EXPECT_EQ(IsShown(window, 1552), on) << state->name;
    EXPECT_EQ(IsShown(window, id::kSecondVideo), on) << state->name;
    // When a file name is reported with source 101, the list shows the file. Without them it
    // returns to the camera that Open() listed.
    EXPECT_EQ(dialog->ListText(id::kVideoDevice), on ? L"/media/clip.mp4" : L"Camera") << state->name;
    // The off state scripts none of these values, so what the lists keep then is deliberately not
    // checked.
    if (on) {
      EXPECT_EQ(dialog->ListText(id::kDestinationHistory), L"rtmp://h.example.com/live");
      EXPECT_EQ(dialog->ListText(id::kScaleWidth), L"640");
      EXPECT_EQ(dialog->ListText(id::kScaleHeight), L"360");
      EXPECT_EQ(dialog->ListText(id::kMixingMode), L"Picture-in-Picture");
    }
  }
}

// The first load is cancelled for want of a queued answer, the second names a file that was never
// created. One check at the end covers both, since the calls are not reset in between.
TEST_F(ProfilesTest, ACancelledOrMissingProfileLoadsNothing) {
  Open();
  fakeengine::Reset();
  SendMessageW(window, WM_COMMAND, id::kProfileLoad, 0);
  AnswerChooser(dir_.path() / "none.xml");
  SendMessageW(window, WM_COMMAND, id::kProfileLoad, 0);
  EXPECT_TRUE(EngineCalls().empty());
}

// Mixing on puts the picture-in-picture mixer and shows its layout buttons and the second camera.
TEST_F(ProfilesTest, TheVideoMixingBoxPutsTheMixerAndShowsItsControls) {
  Open();
  for (const bool on : {true, false}) {
    fakeengine::Reset();
    fakeengine::ScriptResult(dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
    Press(window, id::kVideoMixing, on);
    const std::vector<std::wstring> calls = EngineCalls();
    // The two directions differ in order: switching on stops the preview before the mixer is put,
    // switching off begins with mixer 0. Both must end by starting the preview again.
    EXPECT_EQ(calls.front(), on ? L"method StopPreview" : L"put VideoMixer 0");
    EXPECT_EQ(Called(L"put VideoMixer 24"), on);
    EXPECT_EQ(calls.back(), L"method StartPreview");
    for (const int control : {1550, 1555, id::kSecondVideo, id::kSecondVideoLabel}) {
      EXPECT_EQ(IsShown(window, control), on) << control;
    }
  }
}

// A chosen media file joins the video list once and becomes the source.
TEST_F(ProfilesTest, AChosenMediaFileBecomesTheVideoSource) {
  Open();
  // The second round picks the same file again, which must still put the source but must not add
  // another entry; the count after the loop would then be 2.
  for (int round = 0; round < 2; ++round) {
    fakeengine::Reset();
    fakeengine::ScriptResult(dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
    AnswerChooser("/media/clip.mp4");
    // No check state is passed, so only the click is sent and the handler opens the chooser with
    // the answer queued above.
    Press(window, id::kFileSource);
    EXPECT_EQ(dialog->ListText(id::kVideoDevice), L"/media/clip.mp4");
    EXPECT_TRUE(Called(L"put VideoSource 101"));
    EXPECT_TRUE(Called(L"put FileSourceFilename /media/clip.mp4"));
    EXPECT_EQ(EngineCalls().back(), L"method StartPreview");
  }
  const std::vector<std::wstring> entries = ListEntries(window, id::kVideoDevice);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), L"/media/clip.mp4"), 1);
}

}  // namespace
}  // namespace desktoptest
