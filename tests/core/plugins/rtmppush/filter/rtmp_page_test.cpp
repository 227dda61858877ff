// The RTMP writer's page over a recording object: the statistics texts and
// the connection state (also as the status thread sees them change), the
// write-only password, Connect and Disconnect, and every value written back
// with its VARIANT type.
#include <gtest/gtest.h>

#include "core/plugins/rtmppush/filter/rtmp_interfaces.h"
#include "core/plugins/rtmppush/filter/rtmp_properties.h"
#include "core/plugins/rtmppush/filter/rtmp_property_page.h"
#include "support/page_frame.h"
#include "support/wait_until.h"
#include "ui/control_state.h"
#include "ui/dialogs.h"
#include "ui/input.h"

namespace pages_test {
namespace {

// Shows the property page over a RecordingObject that stands in for the writer, and checks both
// what the page displays and what it writes back. MakeWriter gives the object a value for each
// readable property, a test adjusts some of them, and ShowPage runs a lambda against the open
// page. The lambda operates the controls, copies what it reads into locals and finishes with
// Cancel or Ok. The checks then follow on those locals and on the object's recorded SetValue
// calls, where LastSet gives null for a property that was not written.
const com::ClassEntry kRtmpPage = {CLSID_RTMPRendererPropertyPage, L"RTMP page", &CRTMPSinkProperties::CreateInstance};
// The order matters: the statistics test picks entries by index, 0 for the output buffer size, 3
// for the buffered video packets and 6 for the video bit rate.
constexpr int kStatisticTexts[] = {kRtmpStatOutputBufferSize, kRtmpStatOutputBufferFillness, kRtmpStatOutputBitrate,
                                   kRtmpStatBufferedVideo,    kRtmpStatBufferedAudio,        kRtmpStatAudioBitrate,
                                   kRtmpStatVideoBitrate};

GUID Id(const wchar_t* name) { return PropertyIdOf(kRTMPWriterProperties, name); }

// A stopped writer: every readable property 0 (texts empty), a destination.
void MakeWriter(RecordingObject& writer) {
  for (const CodecProperty& p : kRTMPWriterProperties) {
    if (p.output == VT_BSTR) writer.SetText(p.id, L"");
    // Each number is stored with its row's own output type. Rows of VT_EMPTY get nothing because
    // they cannot be read.
    if (p.output != VT_EMPTY && p.output != VT_BSTR) writer.SetNumber(p.id, p.output, 0);
  }
  writer.fileName = L"rtmp://127.0.0.1/live/stream";
}

class RtmpPageTest : public PageTest {};

TEST_F(RtmpPageTest, StatisticsShowNumbersNoValueAndTheConnectionState) {
  struct Case {
    const char* name;
    LONG buffered;
    bool connected;
    std::wstring bufferedText;
    std::wstring status;
  };
  // 2147483647, the largest LONG, stands for "no value yet" and must appear as N/A, while a real 0
  // appears as 0.
  for (const Case& c : {Case{"stopped", 0, false, L"0", L"Not Connected"},
                        Case{"before the first pass", 2147483647, true, L"N/A", L"Connected"}}) {
    SCOPED_TRACE(c.name);
    RecordingObject writer;
    MakeWriter(writer);
    writer.SetNumber(Id(L"PROPID_orvaRTMPWBufferedVideoPackets"), VT_I4, c.buffered);
    writer.SetNumber(Id(L"PROPID_orvaRTMPWConnected"), VT_BOOL, c.connected);
    std::vector<std::wstring> texts;
    std::wstring status;
    ShowPage(writer.Unknown(), kRtmpPage, [&](const PageWindows& w) {
      for (int id : kStatisticTexts) texts.push_back(Text(w.page, id));
      status = Text(w.page, kRtmpStatus);
      Cancel(w);
    });
    // Only the buffered video count differs between the cases; the two below show that other
    // numbers stay plain.
    EXPECT_EQ(texts[3], c.bufferedText);
    EXPECT_EQ(texts[0], L"0");
    EXPECT_EQ(texts[6], L"0");
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(RtmpPageTest, TheStatusThreadShowsWhatChanges) {
  RecordingObject writer;
  MakeWriter(writer);
  bool shown = false;
  ShowPage(writer.Unknown(), kRtmpPage, [&](const PageWindows& w) {
    // Changed only once the page is open, so the new texts cannot come from its first fill.
    writer.SetNumber(Id(L"PROPID_orvaRTMPWConnected"), VT_BOOL, 1);
    writer.SetNumber(Id(L"PROPID_orvaRTMPWVideoBitrate"), VT_I4, 2500000);
    shown = orvatest::WaitUntil([&] {
      // The lambda holds up the thread's message loop while it waits, so messages have to be
      // pumped here for the page to update.
      ui::PumpWaitingMessages();
      return Text(w.page, kRtmpStatus) == L"Connected" && Text(w.page, kRtmpStatVideoBitrate) == L"2500000";
    });
    Cancel(w);
  });
  EXPECT_TRUE(shown);
}

TEST_F(RtmpPageTest, ConnectAndDisconnectSetTheirActions) {
  struct Case {
    int button;
    const wchar_t* action;
  };
  for (const Case& c :
       {Case{kRtmpConnect, L"PROPID_orvaRTMPWConnect"}, Case{kRtmpDisconnect, L"PROPID_orvaRTMPWDisconnect"}}) {
    SCOPED_TRACE(winbase::ToNarrow(c.action));
    RecordingObject writer;
    MakeWriter(writer);
    // Starts as true so that the check below fails if the lambda does not get to set it.
    bool dirty = true;
    ShowPage(writer.Unknown(), kRtmpPage, [&](const PageWindows& w) {
      ui::input::Click(GetDlgItem(w.page, c.button));
      dirty = ApplyEnabled(w);
      Cancel(w);
    });
    const SetCall* call = writer.LastSet(Id(c.action));
    ASSERT_NE(call, nullptr);
    // The action carries no data: a VT_INT of 0 is just the form in which the button sends it.
    EXPECT_EQ(call->type, VT_INT);
    EXPECT_EQ(call->number, 0);
    EXPECT_FALSE(dirty);
    // The button's action is the only write, so Cancel adds none and the page does not count a
    // click on it as a change to apply.
    EXPECT_EQ(writer.sets.size(), 1u);
  }
}

TEST_F(RtmpPageTest, ApplyWritesEveryValueWithItsType) {
  RecordingObject writer;
  MakeWriter(writer);
  // Values other than 0 in controls the test does not touch show that the page writes back what it
  // loaded, not a default.
  writer.SetNumber(Id(L"PROPID_orvaRTMPWOutputBufferSize"), VT_I4, 4096);
  writer.SetNumber(Id(L"PROPID_orvaRTMPWTcpNoDelay"), VT_BOOL, 1);
  bool passwordMasked = false;
  ShowPage(writer.Unknown(), kRtmpPage, [&](const PageWindows& w) {
    passwordMasked = (ui::GetControlState(GetDlgItem(w.page, kRtmpPassword)).style & ES_PASSWORD) != 0;
    ui::input::ReplaceText(GetDlgItem(w.page, kRtmpUrl), L"rtmp://127.0.0.1/live/other");
    ui::input::ReplaceText(GetDlgItem(w.page, kRtmpReceiveTimeout), L"7000");
    // The live mode starts unset in the writer, so one click turns it on.
    ui::input::Click(GetDlgItem(w.page, kRtmpLiveMode));
    Ok(w);
  });
  EXPECT_TRUE(passwordMasked);
  EXPECT_EQ(writer.fileName, L"rtmp://127.0.0.1/live/other");
  EXPECT_TRUE(writer.live);
  struct Expected {
    const wchar_t* property;
    VARTYPE type;
    LONGLONG value;
  };
  // Only the receive timeout was edited, from 0 to 7000; the other rows must come back as loaded.
  // The password is written too because no user name is stored: with one, an untyped password is
  // not sent, as the credentials test shows. For the two texts the type is what matters, and their
  // number stays 0.
  const Expected expected[] = {
      {L"PROPID_orvaRTMPWOutputBufferSize", VT_I4, 4096},
      {L"PROPID_orvaRTMPWOutputPacketSize", VT_I4, 0},
      {L"PROPID_orvaRTMPWAllowBFrames", VT_BOOL, 0},
      {L"PROPID_orvaRTMPWWriteTimecode", VT_BOOL, 0},
      {L"PROPID_orvaRTMPWUseSystemTimeAsTimecode", VT_BOOL, 0},
      {L"PROPID_orvaRTMPWTcpNoDelay", VT_BOOL, 1},
      {L"PROPID_orvaRTMPWPassthroughPadding", VT_BOOL, 0},
      {L"PROPID_orvaRTMPWSocketBufferSize", VT_I4, 0},
      {L"PROPID_orvaRTMPWFirstTimecode", VT_I4, 0},
      {L"PROPID_orvaRTMPWReconnectAttempts", VT_I4, 0},
      {L"PROPID_orvaRTMPWReconnectInterval", VT_I4, 0},
      {L"PROPID_orvaRTMPWSendTimeout", VT_I4, 0},
      {L"PROPID_orvaRTMPWReceiveTimeout", VT_I4, 7000},
      {L"PROPID_orvaRTMPWUserName", VT_BSTR, 0},
      {L"PROPID_orvaRTMPWPassword", VT_BSTR, 0},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(winbase::ToNarrow(e.property));
    const SetCall* call = writer.LastSet(Id(e.property));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->type, e.type);
    EXPECT_EQ(call->number, e.value);
  }
}

TEST_F(RtmpPageTest, CredentialsFollowTheUserNameAndATypedPassword) {
  struct Case {
    const char* name;
    bool untick;
    std::wstring typedPassword;
    std::wstring userAfter;
    // An optional keeps "not written" apart from "written as an empty text".
    std::optional<std::wstring> passwordSent;  // none: the stored one stays
  };
  const Case cases[] = {
      {"unticked clears both", true, L"", L"", L""},
      {"kept without a typed password", false, L"", L"bob", std::nullopt},
      {"a typed password replaces it", false, L"secret2", L"bob", L"secret2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObject writer;
    MakeWriter(writer);
    // A stored user name is what makes the page open with authentication ticked.
    writer.SetText(Id(L"PROPID_orvaRTMPWUserName"), L"bob");
    bool ticked = false;
    // A placeholder the page would not show, so a lambda that did not run is noticed.
    std::wstring passwordShown = L"?";
    ShowPage(writer.Unknown(), kRtmpPage, [&](const PageWindows& w) {
      ticked = Checked(w.page, kRtmpUseAuthentication);
      passwordShown = Text(w.page, kRtmpPassword);
      // The box is ticked at this point, so a click clears it.
      if (c.untick) ui::input::Click(GetDlgItem(w.page, kRtmpUseAuthentication));
      if (!c.typedPassword.empty()) ui::input::ReplaceText(GetDlgItem(w.page, kRtmpPassword), c.typedPassword);
      // Edited in each case so that the second one, which touches nothing else, also has a change
      // to apply.
      ui::input::ReplaceText(GetDlgItem(w.page, kRtmpSendTimeout), L"1");
      Ok(w);
    });
    EXPECT_TRUE(ticked);
    EXPECT_EQ(passwordShown, L"");
    const SetCall* user = writer.LastSet(Id(L"PROPID_orvaRTMPWUserName"));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->text, c.userAfter);
    const SetCall* password = writer.LastSet(Id(L"PROPID_orvaRTMPWPassword"));
    // Compares presence first; once the two agree, a non-null call means the optional holds a
    // value and can be dereferenced.
    ASSERT_EQ(password != nullptr, c.passwordSent.has_value());
    if (password) EXPECT_EQ(password->text, *c.passwordSent);
  }
}

}  // namespace
}  // namespace pages_test
