// The main dialog's view of the engine's reports: a broadcast the engine gave
// up (its stop reason), the connection's state (on air, reconnecting behind
// the connection notice, disconnected), clip events, and everything else
// shown in the hidden last-event edit.
#include "app/app_tables.h"
#include "common/debuglog.h"
#include "common/log_mask.h"
#include "dialog/broadcast_texts.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/dispatch_client.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

constexpr int kAuthenticationFailure = 4;
constexpr int kLastStoppingReason = 64, kLastReconnectingReason = 128;
constexpr LONG kVideoTimedOut = static_cast<LONG>(0x80040701), kAudioTimedOut = static_cast<LONG>(0x80040702);
constexpr int kConnectionStatusEvent = 11, kClipEvent = 111;
constexpr const wchar_t* kReconnectingText = L"Connection interrupted. Attempting to reconnect...";

}  // namespace

void CMfcTestDlg::OnStreamingControlEvent(const std::wstring& reason) {
  int code = LeadingNumber(reason);
  std::wstring prefix;
  if (code % 64 == kAuthenticationFailure) {
    prefix = L"Authentication error. ";
    code = kAuthenticationFailure;
  }
  orvaDbgLog(TRACE, 1, L"OnStreamingControlEvent %s - %s\n", reason.c_str(), prefix.c_str());
  if (code <= kLastStoppingReason) {
    SetStaticText(id::kStatus, prefix + L"Encoding Interrupted - Stopped.");
    OnBnClickedStop();
    return;
  }
  if (code <= kLastReconnectingReason) {
    LONG lastError = 0;
    try {
      lastError = m_rtmpactivexdlg1.GetLastError();
    } catch (const ui::DispatchException&) {
      // Without the engine's last error this is a reconnection like any other.
    }
    if (lastError == kVideoTimedOut || lastError == kAudioTimedOut) {
      orvaDbgLog(TRACE, 1,
                 lastError == kVideoTimedOut ? L"OnStreamingControlEvent - Video timed out\n"
                                             : L"OnStreamingControlEvent - Audio timed out\n");
      MessageBoxW(m_hWnd,
                  L"Streaming stopped due to high CPU or disk load. Lowering settings could help to reduce CPU load.",
                  L"TCW4", MB_OK);
    } else {
      SetStaticText(id::kStatus, kReconnectingText);
    }
    return;
  }
  OnBnClickedStop();
  SetStaticText(id::kStatus, StartFailureText(E_FAIL, 1920));
}

void CMfcTestDlg::OnEventRtmpactivexdlg1(const std::wstring& type, const std::wstring& data) {
  // Events name their sink by the destination, whose query and stream name are the publishing key.
  const std::wstring logged = winbase::ToWide(MaskUrlsInText(winbase::ToNarrow(data)));
  orvaDbgLog(TRACE, 7, L"OnEventRtmpactivexdlg1 %s - %s\n", type.c_str(), logged.c_str());
  const std::wstring joined = type + L" - " + data;
  SetDlgItemTextW(m_hWnd, id::kLastEvent, joined.c_str());
  switch (LeadingNumber(joined)) {
    case kConnectionStatusEvent: OnConnectionReport(data); break;
    case kClipEvent: OnClipEvent(LeadingNumber(data)); break;  // it takes the clip locks after asking the engine
    default: break;
  }
}

// "disconnected" holds "connected": the words are tested in this order.
void CMfcTestDlg::OnConnectionReport(const std::wstring& data) {
  if (data.find(L"reconnecting") != std::wstring::npos) {
    SetStaticText(id::kStatus, kReconnectingText);
    m_nEncodingState = 2;
    SetStaticText(id::kOnAir, L"OFF AIR");
    if (!connectionDialog_) {
      connectionDialog_ = std::make_unique<CConnectionInterruptedDialog>(m_hWnd);
      m_pConnectionDialog = connectionDialog_.get();
      EnableWindow(m_hWnd, FALSE);
      connectionDialog_->Create(m_hWnd);
    }
  } else if (data.find(L"disconnected") != std::wstring::npos) {
    SetStaticText(id::kStatus, L"Disconnected - could not reconnect.");
    m_nEncodingState = 3;
    SetStaticText(id::kOnAir, L"OFF AIR");
  } else if (data.find(L"connected") != std::wstring::npos) {
    CloseConnectionDialog();
    SetStaticText(id::kStatus, L"Encoder Running.");
    m_nEncodingState = 1;
    SetStaticText(id::kOnAir, L"LIVE, ON AIR");
  }
}

void CMfcTestDlg::CloseConnectionDialog() {
  if (!connectionDialog_) return;
  connectionDialog_.reset();  // destroys its window when it still has one
  m_pConnectionDialog = nullptr;
  EnableWindow(m_hWnd, TRUE);
}

void CMfcTestDlg::OnConnectionStopRequest() {
  OnBnClickedStop();
  CloseConnectionDialog();
  EnableWindow(m_hWnd, TRUE);
}

}  // namespace tavoran
