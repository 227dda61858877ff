// The main dialog's broadcast road: what the engine is given, in order, when
// the operator starts a broadcast, how a failed start is reported, the
// preview, Stop, and the bandwidth check that proposes a video bitrate.
#include <algorithm>
#include <cwctype>
#include <filesystem>

#include "app/app_settings.h"
#include "app/app_tables.h"
#include "common/debuglog.h"
#include "dialog/broadcast_texts.h"
#include "dialog/dialog_utils.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "ui/common_dialogs.h"
#include "ui/dispatch_client.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

std::wstring Lowered(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// Checks the folder part of a file path; the file itself need not exist. A bare name such as
// "clip.mp4" has no folder part and gives false, and a file system error counts as missing instead
// of throwing.
bool FolderExists(const std::wstring& path) {
  const std::filesystem::path folder = std::filesystem::path(winbase::ToNarrow(path)).parent_path();
  std::error_code error;
  return !folder.empty() && std::filesystem::is_directory(folder, error);
}

}  // namespace

// The button and the accelerator share this handler; the command id decides only whether the
// shortcut is logged.
void CMfcTestDlg::OnBroadcast(WORD command) {
  if (command != id::kBroadcast) orvaDbgLog(TRACE, 1, L"CMfcTestDlg::OnAcceleratorRun: Starting Broadcast\n");
  OnBnClickedBroadcast();
}

void CMfcTestDlg::OnStopCommand(WORD command) {
  if (command != id::kStop) orvaDbgLog(TRACE, 1, L"CMfcTestDlg::OnAcceleratorStop: Stopping Broadcast\n");
  OnBnClickedStop();
}

void CMfcTestDlg::OnBnClickedBroadcast() {
  orvaDbgLog(TRACE, 1, L"Button Clicked. Broadcast()\n");
  // Signing in and having an active event come first; when either is lacking, this call starts
  // that step and returns without touching the engine.
  if (!m_account.signedIn) {
    OnBnClickedButtonConnect();
    return;
  }
  if (!m_event.active) {
    StartNewEvent();
    return;
  }
  // A running broadcast or preview is stopped before the engine gets new destinations and sources.
  m_rtmpactivexdlg1.StopBroadcast();
  m_rtmpactivexdlg1.StopPreview();
  m_eventService.ComposeDestinationUrl(m_account.castId, m_account.password);
  m_rtmpactivexdlg1.SetDestinationURL(m_strDestinationUrl);
  const std::wstring lowered = Lowered(m_strDestinationUrl);
  if (lowered.find(L"rtmp") != std::wstring::npos || lowered.find(L"mp4") != std::wstring::npos) {
    m_rtmpactivexdlg1.SetConfig(L"H264Profile", L"Main");
    m_rtmpactivexdlg1.SetConfig(L"H264Level", L"31");
  }
  ApplyResizeToOutput(0);
  PrepareLocalRecording();
  // PrepareLocalRecording leaves the path empty when no copy is wanted, and then the second output
  // gets neither an address nor a size.
  if (m_newEvent.localCopyPath.size() > 1) {
    m_rtmpactivexdlg1.SetDestinationURL2(m_newEvent.localCopyPath);
    ApplyResizeToOutput(1);
  }
  ApplyBitrate(id::kVideoBitrate);
  ApplyBitrate(id::kAudioBitrate);
  AddToDestinationHistory(m_strDestinationUrl);
  // With both lists on their "none" entry there is nothing to send, so the start ends before any
  // source is set.
  if (ListText(id::kVideoDevice) == kNoVideo && ListText(id::kAudioDevice) == kNoAudio) {
    MessageBoxW(m_hWnd, L"Neither Video nor Audio is enabled. Aborting.", L"TCW4", MB_OK);
    return;
  }
  ApplyVideoSource();
  try {
    m_rtmpactivexdlg1.SetVideoSource2(
        static_cast<LONG>(SendDlgItemMessageW(m_hWnd, id::kSecondVideo, CB_GETCURSEL, 0, 0)));
  } catch (const ui::DispatchException&) {
    // The engine refuses a second source such as the first one; the broadcast goes on with one.
  }
  ApplyAudioSource();
  HWND control = GetDlgItem(kEngineControlId);
  ShowWindow(control, SW_HIDE);
  orvaDbgLog(TRACE, 1, L"StartBroadcast\n");
  const HRESULT started = m_rtmpactivexdlg1.StartBroadcastChecked();
  // The control is shown again before the result is examined, so it is not left hidden behind the
  // message box of a failed start.
  ShowWindow(control, SW_SHOW);
  if (SUCCEEDED(started)) {
    ShowOnAir();
  } else {
    ReportStartFailure(started);
  }
}

// The local copy: kept only when the event or the operator asks for one,
// in its folder when that exists, else under the default name in My Videos.
void CMfcTestDlg::PrepareLocalRecording() {
  // A reference: changes here alter m_newEvent itself, where OnBnClickedBroadcast reads the path
  // right afterwards.
  std::wstring& path = m_newEvent.localCopyPath;
  if (!m_event.recordedLocally && !m_newEvent.saveLocalCopy) {
    path.clear();
    return;
  }
  // Clearing a path whose folder is missing leads into the default name below, the same way as a
  // path that was never given.
  if (!FolderExists(path)) path.clear();
  if (path.empty()) {
    path = DefaultLocalCopyPath(MyVideosFolder(), std::time(nullptr));
    orvaDbgLog(TRACE, 1, L"Local File: %s\n", path.c_str());
  }
}

void CMfcTestDlg::ShowOnAir() {
  SetStaticText(id::kStatus, L"Encoder Running.");
  // The device groups are switched off first and single controls on again afterwards; in the
  // reverse order the bitrate and mute controls could end up disabled while on air.
  EnableVideoControls(false);
  EnableWindow(GetDlgItem(id::kVideoDevice), FALSE);
  EnableAudioControls(false);
  EnableWindow(GetDlgItem(id::kAudioDevice), FALSE);
  if (m_account.videoEnabled && m_newEvent.broadcastType != kBroadcastAudioOnly) {
    EnableWindow(GetDlgItem(id::kVideoBitrate), TRUE);
    if (Checked(id::kOverlay)) ShowOverlayControls();
  }
  if (m_account.audioEnabled) {
    EnableWindow(GetDlgItem(id::kAudioBitrate), TRUE);
    EnableWindow(GetDlgItem(id::kMute), TRUE);
  }
  SetStaticText(id::kOnAir, L"LIVE, ON AIR");
  // Either the event's own setting or the operator's choice is enough for each half of the label.
  const std::wstring archiving = ArchivingLabel(m_event.wasArchived || m_newEvent.archiveOnServer,
                                                m_event.recordedLocally || m_newEvent.saveLocalCopy);
  if (!archiving.empty()) SetStaticText(id::kArchiving, archiving);
  // Both buttons stay off until OnBnClickedStop enables them, which prevents a second start during
  // a broadcast.
  EnableWindow(GetDlgItem(id::kBroadcast), FALSE);
  EnableWindow(GetDlgItem(id::kNewEvent), FALSE);
}

void CMfcTestDlg::ReportStartFailure(HRESULT code) {
  // Stays 0 when the engine cannot answer, so StartFailureText still has a defined value to work
  // with.
  LONG lastError = 0;
  try {
    lastError = m_rtmpactivexdlg1.GetLastError();
  } catch (const ui::DispatchException&) {
    // Without the engine's last error the code's own text is shown.
  }
  const std::wstring text = StartFailureText(code, lastError);
  MessageBoxW(m_hWnd, text.c_str(), L"TCW4", MB_OK);
  SetStaticText(id::kStatus, text);
  // Clears away what the failed start may have left running, then brings the preview back. This
  // happens after the message box closes, and the preview's own result is not reported.
  m_rtmpactivexdlg1.StopBroadcast();
  m_rtmpactivexdlg1.StopPreview();
  m_rtmpactivexdlg1.StartPreviewChecked();
}

void CMfcTestDlg::ApplyResizeToOutput(LONG output) {
  // Output 0 is the main destination and 1 the local copy. The enable switch takes no output
  // number, while the sizes are set for each output; switching off also resets this output's size
  // to 0.
  if (!Checked(id::kScale)) {
    m_rtmpactivexdlg1.SetEnableResize(0);
    m_rtmpactivexdlg1.SetVideoResizeWidth(0, output);
    m_rtmpactivexdlg1.SetVideoResizeHeight(0, output);
    return;
  }
  m_rtmpactivexdlg1.SetEnableResize(1);
  const int width = LeadingNumber(ListText(id::kScaleWidth));
  const int height = LeadingNumber(ListText(id::kScaleHeight));
  // Both numbers must exceed 16, so 16 itself is refused; otherwise resizing is on but the engine
  // keeps the sizes it had.
  if (width > 16 && height > 16) {
    m_rtmpactivexdlg1.SetVideoResizeWidth(width, output);
    m_rtmpactivexdlg1.SetVideoResizeHeight(height, output);
  }
}

void CMfcTestDlg::OnBnClickedPreview() {
  ApplyVideoSource();
  const LRESULT second = SendDlgItemMessageW(m_hWnd, id::kSecondVideo, CB_GETCURSEL, 0, 0);
  // The same position in both lists means the same choice, so the second source is then not sent
  // at all.
  if (SendDlgItemMessageW(m_hWnd, id::kVideoDevice, CB_GETCURSEL, 0, 0) != second) {
    try {
      m_rtmpactivexdlg1.SetVideoSource2(static_cast<LONG>(second));
    } catch (const ui::DispatchException&) {
      // A second source the engine refuses leaves the preview with one.
    }
  }
  ApplyAudioSource();
  SetStaticText(id::kStatus,
                SUCCEEDED(m_rtmpactivexdlg1.StartPreviewChecked()) ? L"Preview Running" : L"Preview Failed");
  Show(id::kStatus, true);
  // The settings button appears only for the first name in kCardVideoNames.
  Show(id::kDeviceSettings, ListText(id::kVideoDevice) == kCardVideoNames[0]);
}

// Stops the engine and resets the state but leaves buttons and lists alone; OnBnClickedStop adds
// those for the operator's Stop.
void CMfcTestDlg::OnStop() {
  orvaDbgLog(TRACE, 1, L"CMfcTestDlg::OnStop: enter\n");
  m_rtmpactivexdlg1.StopBroadcast();
  m_rtmpactivexdlg1.StopPreview();
  m_nEncodingState = 0;
  SetStaticText(id::kStatus, L"Stopped.");
  orvaDbgLog(TRACE, 1, L"CMfcTestDlg::OnStop: leave\n");
}

void CMfcTestDlg::OnBnClickedStop() {
  OnStop();
  OnBnClickedButtonStopFile();
  EnableWindow(GetDlgItem(id::kBroadcast), TRUE);
  EnableWindow(GetDlgItem(id::kNewEvent), TRUE);
  // The same conditions as in ShowOnAir, so stopping does not enable controls for a medium the
  // account or the event excludes.
  if (m_account.videoEnabled && m_newEvent.broadcastType != kBroadcastAudioOnly) {
    EnableVideoControls(true);
    EnableWindow(GetDlgItem(id::kVideoDevice), TRUE);
  }
  if (m_account.audioEnabled) {
    EnableAudioControls(true);
    EnableWindow(GetDlgItem(id::kAudioDevice), TRUE);
  }
  SetStaticText(id::kOnAir, L"OFF AIR");
  SetStaticText(id::kArchiving, L"");
  // A negative m_nPlayingClip means no clip is playing; only then does the preview restart, and
  // its status text replaces "Stopped.".
  if (m_nPlayingClip < 0) OnBnClickedPreview();
}

void CMfcTestDlg::OnBandwidthCheck() {
  m_rtmpactivexdlg1.StartBandwidthChecker();
  SetStaticText(id::kStatus, L"Encoder Running with Bandwidth Check. ");
  // Remembered now because the operator may change the list while the check runs; the result is
  // judged against the rate in force at its start.
  m_nCheckedBitrate = CheckedBitrate(ListText(id::kVideoBitrate));
  // Returns at once: the worker waits out the check time and posts the answer to this window.
  m_bandwidthWorker.Start(m_rtmpactivexdlg1.Dispatch(), m_hWnd, m_dwBandwidthCheckTime);
}

// A proposal not above the checked rate is no estimate: the bitrate stays.
void CMfcTestDlg::OnBandwidthResult(LONG recommended) {
  std::wstring text = L"Resulting Bandwidth =  " + std::to_wstring(recommended);
  const LONG proposed = ProposedBitrate(recommended, m_nCheckedBitrate);
  // A recommendation of 0, which the worker also posts after a failed query, ends here like a
  // proposal below 1. The number still appears in the message and the status line.
  if (recommended < 1 || proposed < 1) {
    text = L"Could not estimate bandwidth - " + text;
    MessageBoxW(m_hWnd, text.c_str(), L"TCW4", MB_OK);
  } else {
    // ApplyBitrate receives only the list's id, so the new rate has to be selected before it is
    // called.
    SelectListText(id::kVideoBitrate, BitrateText(proposed));
    ApplyBitrate(id::kVideoBitrate);
  }
  SetStaticText(id::kStatus, text);
}

}  // namespace tavoran
