// The main dialog's message routing, look, closing and end.
#include <algorithm>

#include "app/app_tables.h"
#include "app/auto_proxy.h"
#include "common/debuglog.h"
#include "dialog/about_dialog.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/shell.h"

namespace tavoran {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
// A COLORREF keeps red in its lowest byte, so 0x0000FF is pure red, not blue.
constexpr COLORREF kOnAirRed = 0x0000FF;
// These are the values of the Windows messages WM_CTLCOLORMSGBOX and, below, WM_CTLCOLORLISTBOX.
constexpr UINT kCtlColorMessageBox = 0x0132;
constexpr UINT kCtlColorListBox = 0x0134;

}  // namespace

CMfcTestDlg::~CMfcTestDlg() {
  DestroyWindow();  // a window still open (a modeless dialog) goes while this object is whole
  orvaDbgLog(TRACE, 1, L"App Exit\n");
  // Both polling threads end before the locks are deleted and the members they work with are
  // destroyed. The clip time lock is missing from the deletes below because it is part of
  // m_clipPosition.
  m_audioLevels.Stop();
  m_clipPosition.Stop();
  if (m_brBackground) DeleteObject(m_brBackground);
  // The proxy may outlive the dialog, so its pointer back is cleared here rather than left
  // dangling.
  if (m_pAutoProxy) m_pAutoProxy->m_pDialog = nullptr;
  orvaDbgLog(TRACE, 1, L"App: Exit...\n");
  delete m_csClipList;
  delete m_csLogFile;
  for (HIMAGELIST images : {m_clipImages, m_playingMarkImages}) {
    if (images) ImageList_Destroy(images);
  }
  if (m_hAccel) DestroyAcceleratorTable(m_hAccel);
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(m_hIcon), static_cast<HGDIOBJ>(m_boldFont), static_cast<HGDIOBJ>(moveUp_),
                         static_cast<HGDIOBJ>(moveDown_)}) {
    if (object) DeleteObject(object);
  }
}

// Offers a command to the lists, then to the picture options, then to the switch, and last to the
// clip commands and the base class; the first that accepts it ends the search.
BOOL CMfcTestDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const WORD command = LOWORD(wParam);
  // CBN_SELCHANGE is 1, the same value Windows puts in the high word for an accelerator, so
  // accelerators enter OnListChanged too. F5 arrives as 32774 with high word 1, matches no list
  // there, gets false and goes on to the switch.
  if (HIWORD(wParam) == CBN_SELCHANGE && OnListChanged(command)) return TRUE;
  if (OnPictureCommand(command, HIWORD(wParam))) return TRUE;
  if (HIWORD(wParam) == CBN_KILLFOCUS && (command == id::kScaleWidth || command == id::kScaleHeight)) {
    EnableScaleLists();
    return TRUE;
  }
  switch (command) {
    case id::kBroadcast:
    case kCommandBroadcastAltR:
    case kCommandBroadcastF5: OnBroadcast(command); return TRUE;
    case id::kStop:
    case kCommandStopAltS:
    case kCommandStopF6: OnStopCommand(command); return TRUE;
    // Enter and Escape both mean closing here, and OnCancel decides whether closing is allowed.
    case IDOK:
    case IDCANCEL:
    case id::kExit: OnCancel(); return TRUE;
    case id::kPreview: OnBnClickedPreview(); return TRUE;
    case id::kMute: OnMute(); return TRUE;
    case id::kSignIn: OnSignIn(); return TRUE;
    case id::kNewEvent: OnCreateNewEvent(); return TRUE;
    case id::kBandwidthCheck: OnBandwidthCheck(); return TRUE;
    case id::kOptions: ApplyOptions(); return TRUE;
    case id::kVideoMixing: OnVideoMixChanged(); return TRUE;
    case id::kScale: EnableScaleLists(); return TRUE;
    case id::kFileSource: OnChooseSourceFile(); return TRUE;
    case id::kProfileLoad: OnLoadProfile(); return TRUE;
    case id::kProfileSave: OnSaveProfile(); return TRUE;
    case kCommandSupport: ShellExecuteW(m_hWnd, L"open", SupportPageUrl(), nullptr, nullptr, SW_SHOW); return TRUE;
    default: return OnClipCommand(command) ? TRUE : ui::Dialog::OnCommand(wParam, lParam);
  }
}

// A list's new selection; false for a list without a handler here.
bool CMfcTestDlg::OnListChanged(WORD list) {
  switch (list) {
    case id::kVideoDevice: OnVideoDeviceChanged(); return true;
    case id::kAudioDevice: OnAudioDeviceChanged(); return true;
    case id::kSecondVideo:
      m_rtmpactivexdlg1.StopPreview();
      OnBnClickedPreview();
      return true;
    case id::kCaptureSize:
      // The new size is applied between stopping and restarting the preview, so it never changes
      // under a running one; the frame rate below follows the same pattern.
      m_rtmpactivexdlg1.StopPreview();
      ApplyCaptureSize();
      m_rtmpactivexdlg1.StartPreviewChecked();
      return true;
    case id::kFrameRate:
      m_rtmpactivexdlg1.StopPreview();
      ApplyFrameRate();
      m_rtmpactivexdlg1.StartPreviewChecked();
      return true;
    case id::kOverlayText: OnOverlayChanged(); return true;
    case id::kOverlayRefreshList: ApplyOverlayRefresh(); return true;
    case id::kVideoBitrate: ApplyBitrate(id::kVideoBitrate); return true;
    case id::kAudioBitrate: ApplyBitrate(id::kAudioBitrate); return true;
    case id::kDestinationHistory: OnDestinationChanged(); return true;
    case id::kOutputFormat: OnOutputFormatChanged(); return true;
    default: return false;
  }
}

// A case that returns has dealt with the message. One that breaks out reaches the end, where
// `handled` becomes false and default processing goes on.
LRESULT CMfcTestDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (message) {
    case DM_GETDEFID: return kNoDefaultButton;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command itself, so they are masked off: 0x0013
      // becomes 0x0010 and still opens the About box.
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal(m_hWnd);
        return 0;
      }
      break;
    case WM_CLOSE: OnClose(); return 0;
    // Breaks instead of returning, because the default handling of this message is what produces
    // WM_SIZE and WM_MOVE.
    case WM_WINDOWPOSCHANGED: OnWindowPosChanged(reinterpret_cast<const WINDOWPOS*>(lParam)); break;
    case WM_APP: OnBnClickedButtonConnect(); return 0;
    case kBandwidthResultMessage: OnBandwidthResult(static_cast<LONG>(wParam)); return 0;
    case kConnectionStopRequest: OnConnectionStopRequest(); return 0;
    case kClipTimeMessage: OnClipTimeUpdate(); return 0;
    case WM_CONTEXTMENU:
      // Screen coordinates are signed: on a monitor left of the primary one, a low word of 0xFF9C
      // means -100, and without the SHORT casts it would read as 65436. A menu opened by keyboard
      // arrives as (-1, -1).
      if (OnClipListContextMenu(reinterpret_cast<HWND>(wParam),
                                POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))})) {
        return 0;
      }
      break;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(m_hWnd, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, m_brBackground);
      // TRUE tells Windows that the background is already erased, so it does not paint its own
      // over the dark one.
      return TRUE;
    }
    case WM_CTLCOLORDLG: return reinterpret_cast<LRESULT>(m_brBackground);
    case kCtlColorMessageBox:
    case kCtlColorListBox:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: return OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message);
    default: break;
  }
  *handled = false;
  return 0;
}

BOOL CMfcTestDlg::PreTranslateMessage(MSG* message) {
  // F1 is caught before the accelerators and never reaches the focused control. Accelerator keys
  // turn into WM_COMMAND for this window and so end in OnCommand; TRUE means the key message is
  // used up.
  if (message->message == WM_KEYDOWN && message->wParam == VK_F1) {
    HtmlHelp(0, 0);
    return TRUE;
  }
  return m_hAccel && TranslateAcceleratorW(m_hWnd, m_hAccel, message) ? TRUE : FALSE;
}

// There is no help viewer here: the class library's message that help cannot be started.
void CMfcTestDlg::HtmlHelp(DWORD_PTR, UINT) { MessageBoxW(m_hWnd, kHelpFailed, L"TCW4", MB_OK | MB_ICONERROR); }

// Transparent labels: white (the on-air label red while on air) on the
// dialog's background; lists and message boxes white on dark grey; buttons
// and labels white on the background.
LRESULT CMfcTestDlg::OnCtlColor(HDC dc, HWND control, UINT message) {
  const ui::DialogTemplate& t = Template();
  const int controlId = GetDlgCtrlID(control);
  // The transparent style is looked up in the dialog template by control id, so a control that is
  // not in the template takes the opaque branch.
  const bool transparent = std::any_of(t.items.begin(), t.items.end(), [&](const ui::DialogItem& item) {
    return item.id == controlId && (item.exStyle & WS_EX_TRANSPARENT);
  });
  if (transparent) {
    SetBkMode(dc, TRANSPARENT_MODE);
    // The colour is picked while painting, so a change of m_nEncodingState becomes visible only at
    // the label's next repaint.
    SetTextColor(dc, controlId == id::kOnAir && m_nEncodingState == 1 ? kOnAirRed : kWhite);
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
  }
  SetTextColor(dc, kWhite);
  SetBkColor(dc, message == kCtlColorMessageBox || message == kCtlColorListBox ? 0x4B4B4B : kBackgroundColour);
  return reinterpret_cast<LRESULT>(m_brBackground);
}

void CMfcTestDlg::OnWindowPosChanged(const WINDOWPOS* position) {
  if (!position || !(position->flags & SWP_SHOWWINDOW) || m_bFirstShowDone) return;
  // Set before posting so that hiding and showing the window again does not start the sign-in a
  // second time. The connect step is posted, not called, which lets the current window change
  // finish first.
  m_bFirstShowDone = true;
  PostMessageW(m_hWnd, WM_APP, 0, 0);
}

void CMfcTestDlg::HideForAutomation() {
  MessageBoxW(m_hWnd, L"Exit: Automation Active, leaving window.", L"TCW4", MB_OK);
  ShowWindow(m_hWnd, SW_HIDE);
}

void CMfcTestDlg::OnCancel() {
  // Only state 1 blocks closing; while reconnecting (2) the dialog may close, and OnStop below
  // ends the attempt.
  if (m_nEncodingState == 1) {
    MessageBoxW(m_hWnd, L"The encoder is running. Please stop it before exiting.", L"TCW4", MB_OK);
    return;
  }
  // The conditions run in order: answering No skips ArchiveEvent and closing continues, while Yes
  // followed by a failed archive keeps the window open.
  if (m_event.active &&
      MessageBoxW(m_hWnd, L"Do you want to finish and archive the current event?", L"Archive Event", MB_YESNO) ==
          IDYES &&
      !ArchiveEvent()) {
    MessageBoxW(m_hWnd, L"No event was archived.", L"ERROR", MB_OK);
    return;
  }
  // Saved only after the checks that can still refuse the close, and before OnStop. An empty path
  // means there is no file to write.
  if (!m_clipListPath.empty()) SaveFileList(m_clipListPath);
  orvaDbgLog(TRACE, 1, L"CMfcTestDlg::OnCancel: OnStop\n");
  OnStop();
  if (m_pAutoProxy) {
    HideForAutomation();
    return;
  }
  EndDialog(IDCANCEL);
}

void CMfcTestDlg::OnClose() {
  // With an automation proxy attached the window is hidden straight away, before any of OnCancel's
  // questions, saving or stopping.
  if (m_pAutoProxy) {
    HideForAutomation();
    return;
  }
  OnCancel();
}

void CMfcTestDlg::OnDestroy() {
  // The worker and the event sink are shut down while the window handle still exists, since the
  // bandwidth result comes back as a window message and the event handlers use this dialog.
  m_bandwidthWorker.Stop();
  events_.Disconnect();
  // The tooltip belongs to this window and may already be gone with it, so IsWindow is asked
  // first.
  if (m_pToolTip && IsWindow(m_pToolTip)) ::DestroyWindow(m_pToolTip);
  m_pToolTip = nullptr;
}

}  // namespace tavoran
