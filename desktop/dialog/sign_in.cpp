// Signing in to the event service and preparing the main dialog for the
// account: the sign-in dialog until it succeeds or is cancelled, the bitrate
// lists cut to the account's limits, the controls the account allows, the
// event's labels, the destination the engine publishes to.
#include <algorithm>
#include <filesystem>

#include "app/app_settings.h"
#include "app/app_tables.h"
#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "dialog/dialog_utils.h"
#include "dialog/login_dialog.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "winbase/folders.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

// EnableVideoControls switches this group and the overlay group separately: turning video off
// disables these settings in every case, but the overlays only when the video list stands at
// kNoVideo.
constexpr int kVideoSettingsGroup[] = {2021, 2037, 2022, 2025, 2032, 2033, 2034, 1514, 2040};
constexpr int kOverlayGroup[] = {2029, 2024, 2039, 1530, 2023, 20311, 1556, 1557, 1558, 1559};
constexpr int kAudioSettingsGroup[] = {2026, 2035};

void EnableGroup(HWND dialog, std::span<const int> group, bool enable) {
  for (const int control : group) EnableWindow(GetDlgItem(dialog, control), enable ? TRUE : FALSE);
}

// A level of 0 or below still gives one entry and a level above the table gives the whole table:
// with most = 8, 0 becomes 1, 5 stays 5 and 12 becomes 8. most must be at least 1, because
// std::clamp is undefined when the lower bound exceeds the upper.
int Clamped(int level, int most) { return std::clamp(level, 1, most); }

}  // namespace

void CMfcTestDlg::OnSignIn() {
  // Once ParseAccountInfo has set signedIn, further clicks do nothing.
  if (!m_account.signedIn) OnBnClickedButtonConnect();
}

// The program's and the engine's logs into the documents folder, at "LogLevel".
void CMfcTestDlg::StartDiagnosticLogs() {
  const DWORD level = static_cast<DWORD>(getRegistryKey(kAppRegistryKey, L"LogLevel", 7));
  const std::wstring folder = DocumentsFolder() + L"/tavoran";
  // The error_code overload keeps a folder that can't be created from throwing, so sign-in goes on
  // regardless.
  std::error_code ignored;
  std::filesystem::create_directories(winbase::ToNarrow(folder), ignored);
  orvaDbgSetLogFile((folder + L"/tavoran_gui.cw4.log").c_str(), level, m_csLogFile);
  orvaDbgLog(TRACE, 1, L"GetUserInfo: Adjust log settings\n");
  m_rtmpactivexdlg1.SetLog(folder + L"/tavoran.cw4.log", static_cast<LONG>(level));
}

// Makes one sign-in attempt and reports it in three ways: 0 for signed in, 1 for a cancelled
// dialog, a negative HRESULT for a failure the user has already been told about. SUCCEEDED(1) is
// true, so a caller has to test for 1 itself; OnBnClickedButtonConnect repeats the call for as
// long as the result is negative.
HRESULT CMfcTestDlg::GetUserInfo() {
  orvaDbgLog(TRACE, 1, L"GetUserInfo:+\n");
  orvaDbgLog(TRACE, 1, L"GetUserInfo: Display login dialog\n");
  CLoginDialog login(m_account);
  if (login.DoModal(m_hWnd) != IDOK) {
    orvaDbgLog(TRACE, 1, L"GetUserInfo:- User canceled login dialog\n");
    return 1;
  }
  if (m_account.createLogFile) StartDiagnosticLogs();
  SetStaticText(id::kStatus, L"Connecting. Please wait...");
  orvaDbgLog(TRACE, 1, L"GetUserInfo: Generating http request\n");
  std::wstring url;
  HRESULT hr = m_eventService.BuildServiceUrl(L"account.info", url);
  // With a fixed method name and no status argument, BuildServiceUrl fails here only when the
  // CastID or the password is empty, which is what the message says.
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"GetUserInfo: Please supply a CastID and a password\n");
    SetStaticText(id::kStatus, L"Preview running.");
    MessageBoxW(m_hWnd, L"Please supply a CastID and a password.", L"TCW4", MB_OK);
    orvaDbgLog(TRACE, 1, L"GetUserInfo:- failed 0x%x\n", static_cast<unsigned>(hr));
    return hr;
  }
  orvaDbgLog(TRACE, 1, L"GetUserInfo: Getting http response\n");
  std::wstring answer;
  hr = m_eventService.SendServiceRequest(url, answer);
  // Stands before the failure check so that, with debug XML switched on, the text of a failed
  // request is shown too.
  m_eventService.ShowDebugXml(answer);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"GetUserInfo:- Connect/Server request failed 0x%x\n", static_cast<unsigned>(hr));
    SetStaticText(id::kStatus, L"Connect failed.");
    return hr;
  }
  orvaDbgLog(TRACE, 1, L"GetUserInfo: Verifying credentials\n");
  hr = m_eventService.ParseAccountInfo(answer, m_account);
  if (SUCCEEDED(hr)) {
    orvaDbgLog(TRACE, 1, L"GetUserInfo:- succeeded\n");
    return 0;
  }
  // ParseAccountInfo sets publishDataComplete to true before it reads anything and clears it when
  // a publish element is missing or empty. Still true here therefore means another cause: no root
  // element, a status that isn't OK, or a CastID that doesn't match.
  if (m_account.publishDataComplete) {
    orvaDbgLog(TRACE, 1, L"GetUserInfo: Authentication failure. Incorrect CastID or password 0x%x\n",
               static_cast<unsigned>(hr));
    SetStaticText(id::kStatus, L"Authentication failure. Incorrect CastID or password.");
    MessageBoxW(m_hWnd, L"Verification of CastID and/or password failed. Please try again.", L"TCW4", MB_OK);
  } else {
    orvaDbgLog(TRACE, 1,
               L"GetUserInfo: Error obtaining streaming network access for this user. One or more publish parameters "
               L"are missing 0x%x\n",
               static_cast<unsigned>(hr));
    SetStaticText(id::kStatus, L"Error obtaining streaming network access for this user.");
    MessageBoxW(m_hWnd,
                L"Error obtaining streaming network access for this user. Contact Tavoran Support for assistance.",
                L"TCW4", MB_OK);
  }
  orvaDbgLog(TRACE, 1, L"GetUserInfo:- failed 0x%x\n", static_cast<unsigned>(hr));
  return hr;
}

// Runs the whole sign-in in a fixed order: credentials, bitrate lists, controls, live event,
// destination. The later steps use what the earlier ones stored in m_account and m_event. The
// early returns after ShowSignedInView leave the account signed in while the engine has not yet
// been given the new destination.
void CMfcTestDlg::OnBnClickedButtonConnect() {
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect:+\n");
  HRESULT hr = GetUserInfo();
  while (hr < 0) hr = GetUserInfo();
  // The loop above has used up the negative results, so only 0 and 1 can arrive here.
  if (hr == 1) {
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect:- GetUserInfo failed with 0x%x\n", static_cast<unsigned>(hr));
    return;
  }
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: GetUserInfo succeeded\n");
  // The account's levels count entries from the start of the bitrate tables; clamping them to the
  // table sizes keeps the index in FillBitrateLists within bounds.
  const int videoCount = Clamped(m_account.maxVideoLevel, static_cast<int>(kVideoBitrateChoices.size()));
  const int audioCount = Clamped(m_account.maxAudioLevel, static_cast<int>(kAudioBitrateChoices.size()));
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: max video level %d/%d\n", m_account.maxVideoLevel, videoCount);
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: max audio level %d/%d\n", m_account.maxAudioLevel, audioCount);
  FillBitrateLists(videoCount, audioCount);
  // CB_SETCURSEL sends the dialog no selection-change notification, so the bitrates
  // FillBitrateLists has just selected must be passed to the engine explicitly.
  ApplyBitrate(id::kVideoBitrate);
  ApplyBitrate(id::kAudioBitrate);
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Updating ui control status\n");
  ShowSignedInView();
  if (const int noAudio = m_audioSources.Find(kNoAudio); !m_account.audioEnabled && noAudio >= 0) {
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Setting option \"No Audio\" %d\n", noAudio);
    m_audioSources.Select(noAudio);
  }
  if (const int noVideo = m_videoSources.Find(kNoVideo); !m_account.videoEnabled && noVideo >= 0) {
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Setting option \"No Video\" %d\n", noVideo);
    m_videoSources.Select(noVideo);
  }
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Display user name\n");
  SetStaticText(id::kSignIn, L"Welcome, " + m_account.castId);
  // A result of 1 means no event is running. It doesn't count as FAILED, so the sign-in continues
  // with m_event.active false and goes straight on to the destination.
  hr = m_eventService.QueryLiveEvent();
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Checking connection and event status 0x%x\n",
             static_cast<unsigned>(hr));
  // Has to follow the query, which can replace the broadcast type with the running event's, and an
  // audio-only type turns the video controls off. It precedes the failure check so that the
  // controls match the account even when the query failed.
  UpdateControlsByAccount();
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect:- Event connection failed 0x%x\n", static_cast<unsigned>(hr));
    MessageBoxW(m_hWnd, L"Event Connection Failed.", L"TCW4", MB_OK);
    return;
  }
  SetStaticText(id::kEventName, m_event.name);
  SetStaticText(id::kEventType, m_event.eventType);
  if (m_event.active) {
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Event already running\n");
    // When the running event is not resumed, it is archived before a new one starts; if archiving
    // fails, no new event is started and the destination stays as it was.
    if (!ResumeRunningEvent(m_event.name, m_event.eventType)) {
      hr = m_eventService.ArchiveEvent();
      if (FAILED(hr)) {
        orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect:- Error - No event was archived 0x%x\n",
                   static_cast<unsigned>(hr));
        MessageBoxW(m_hWnd, L"No event was archived.", L"ERROR", MB_OK);
        return;
      }
      StartNewEvent();
    }
  }
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Composing URL\n");
  // Needs the publish fields from ParseAccountInfo and the event's wasArchived flag, so it can
  // only come after both requests and after the choice to resume or replace the event.
  m_eventService.ComposeDestinationUrl(m_account.castId, m_account.password);
  // The query carries the publish parameters: the log gets the address before it.
  const std::wstring shown = m_strDestinationUrl.substr(0, m_strDestinationUrl.find(L'?'));
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Setting URL %s\n", shown.c_str());
  m_rtmpactivexdlg1.SetDestinationURL(m_strDestinationUrl);
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Connect succeeded\n");
  SetStaticText(id::kStatus, L"Connect succeeded.");
  if (m_account.rememberMe) {
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Adding user to history\n");
    addHistoryValue(kHistoryUserKey, m_account.castId.c_str(), 0, nullptr);
  }
  // When sound or picture is ruled out, the preview is stopped before the clip list is emptied and
  // then started again, so that it runs with the sources selected above.
  if (m_newEvent.broadcastType == kBroadcastAudioOnly || !m_account.videoEnabled || !m_account.audioEnabled) {
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Stopping preview\n");
    m_rtmpactivexdlg1.StopPreview();
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Clearing file list due to account settings\n");
    ClearFileList();
    orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect: Starting preview\n");
    OnBnClickedPreview();
  }
  orvaDbgLog(TRACE, 1, L"OnBnClickedButtonConnect:-\n");
}

// One or three video entries select the last one.
void CMfcTestDlg::FillBitrateLists(int videoCount, int audioCount) {
  // The old entries go first, since CB_ADDSTRING only adds and a second fill would list each
  // bitrate twice.
  SendDlgItemMessageW(m_hWnd, id::kVideoBitrate, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < videoCount; ++i) {
    SendDlgItemMessageW(m_hWnd, id::kVideoBitrate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kVideoBitrateChoices[i]));
  }
  // Four or more entries select the fourth, fewer select the last: a count of 6 gives index 3, a
  // count of 2 gives index 1.
  const int videoSelected = videoCount >= 4 ? 3 : videoCount - 1;
  SendDlgItemMessageW(m_hWnd, id::kVideoBitrate, CB_SETCURSEL, videoSelected, 0);
  SendDlgItemMessageW(m_hWnd, id::kAudioBitrate, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < audioCount; ++i) {
    SendDlgItemMessageW(m_hWnd, id::kAudioBitrate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kAudioBitrateChoices[i]));
  }
  SendDlgItemMessageW(m_hWnd, id::kAudioBitrate, CB_SETCURSEL, audioCount - 1, 0);
}

// Video needs both the account's permission and an event that isn't audio only. The device lists
// follow just these conditions and not their own selection; otherwise an operator who had chosen
// kNoVideo could not choose a device again.
void CMfcTestDlg::UpdateControlsByAccount() {
  const bool video = m_account.videoEnabled && m_newEvent.broadcastType != kBroadcastAudioOnly;
  EnableVideoControls(video);
  EnableWindow(GetDlgItem(id::kVideoDevice), video ? TRUE : FALSE);
  EnableAudioControls(m_account.audioEnabled);
  EnableWindow(GetDlgItem(id::kAudioDevice), m_account.audioEnabled ? TRUE : FALSE);
}

// With enable true, both groups follow the list: on for a source, off for kNoVideo. With enable
// false, the settings go off but the overlays keep their state unless the list stands at kNoVideo.
void CMfcTestDlg::EnableVideoControls(bool enable) {
  const bool noVideo = ListText(id::kVideoDevice) == kNoVideo;
  if (enable) {
    EnableGroup(m_hWnd, kVideoSettingsGroup, !noVideo);
    EnableGroup(m_hWnd, kOverlayGroup, !noVideo);
  } else {
    EnableGroup(m_hWnd, kVideoSettingsGroup, false);
    if (noVideo) EnableGroup(m_hWnd, kOverlayGroup, false);
  }
  // The scale lists depend on the scale box alone, so they are set after the groups, whatever
  // enable says.
  EnableWindow(GetDlgItem(id::kScaleWidth), Checked(id::kScale));
  EnableWindow(GetDlgItem(id::kScaleHeight), Checked(id::kScale));
  ShowOverlayControls();
  ApplyVideoMixing();
}

void CMfcTestDlg::EnableAudioControls(bool enable) {
  // Callers may pass true without looking at the list, because kNoAudio keeps the group disabled
  // anyway.
  EnableGroup(m_hWnd, kAudioSettingsGroup, enable && ListText(id::kAudioDevice) != kNoAudio);
}

}  // namespace tavoran
