/*
 * Brings the operator's window from construction to a running preview and keeps its panel in step
 * with its check boxes. The constructor makes what needs no window; OnInitDialog then binds the
 * engine control, fills the lists and hands their choices to the engine. StartEngine locks the
 * engine's graph, so the settings, the first choices and a command-line profile go in before
 * anything is built. SetLateEngineKeys lifts the lock, and the preview after it builds the graph.
 * The Show, Apply and Checked helpers serve both this start and later commands, with the check
 * boxes themselves as the stored state.
 */
#include "dialog/main_dialog.h"

#include <algorithm>
#include <span>

#include "app/app_images.h"
#include "app/app_settings.h"
#include "app/app_tables.h"
#include "common/debuglog.h"
#include "dialog/dialog_utils.h"
#include "dialog/main_template.h"
#include "engine/control/rtmp_activex.h"
#include "ui/control_host.h"
#include "ui/fonts.h"
#include "ui/menus.h"

namespace tavoran {
namespace {

// Letter keys have the upper-case character as their virtual key code, so 'R' matches the R key
// with or without Shift state in the character; 0x75 is the code of F6.
constexpr WORD kKeyR = 'R', kKeyS = 'S', kKeyF6 = 0x75;

struct Tip {
  int id;  // 0: the dialog itself
  const wchar_t* text;
};
// MakeTooltips walks this table once and skips an id that has no control in the dialog, so an
// entry may outlive its control.
constexpr Tip kTooltips[] = {
    {0,
     L"Select Video and Audio Devices, Mixing Mode, Destination URL and Format.Press Preview and Broadcast to start "
     L"encoding."},
    {2034, L"Add Video Device 2 Mixing Effects"},
    {2027, L"Camera - Video Capture Device 1 or File Source"},
    {1514, L"Camera 2 - Live Video Capture Device 2"},
    {2028, L"Microphone / Audio Device"},
    {1501, L"Destination Stream URL / File Name - rtmp://, udp://, rtsp:// or file path"},
    {1001, L"Start Encoding / Streaming"},
    {1524, L"Video/3D Stereoscopic Mixing Mode"},
    {2021, L"Video Camera Image Pixel Size / Resolution"},
    {2025, L"Resized / Compressed Video Image Size"},
    {2032, L"Resized / Compressed Video Image Size"},
    {2033, L"Resized / Compressed Video Image Size"},
    {2022, L"Video Output Compression Bitrate"},
    {2039, L"Overlay Text"},
    {2037, L"Video Camera Frames Per Second"},
    {1551, L"Left Top"},
    {1550, L"Right Top"},
    {1553, L"Left Bottom"},
    {1552, L"Right Bottom"},
    {1554, L"Channel 1 Only"},
    {1555, L"Channel 2 Only"},
    {2534, L"Capture Device Settings"},
};

constexpr const wchar_t* kScaleWidths[] = {L"288", L"352", L"480", L"512", L"640", L"960", L"1280", L"1440"};
constexpr const wchar_t* kScaleHeights[] = {L"160", L"288", L"360", L"480", L"540", L"720"};
constexpr const wchar_t* kMixingModes[] = {L"Left/Right Full", L"Left/Right Half", L"Picture-in-Picture"};
constexpr const wchar_t* kRefreshIntervals[] = {L"1.0 second", L"2.0 seconds", L"4.0 seconds", L"8.0 seconds"};

// Texts into a list, `selected` chosen.
void FillList(HWND dialog, int id, std::span<const wchar_t* const> texts, int selected = 0) {
  // CB_ADDSTRING adds to what the list already holds, so a second call for the same list would
  // double its entries. CB_SETCURSEL sends no CBN_SELCHANGE, so filling a list never runs its
  // handler; the engine learns the choice only when a caller applies it.
  for (const wchar_t* text : texts) SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, selected, 0);
}

}  // namespace

// Creates the resources that need no window. The brush, the image and the two locks made with new
// belong to this object and are released in the destructor.
CMfcTestDlg::CMfcTestDlg(std::vector<std::wstring> arguments)
    : ui::Dialog(MainDialogTemplate()),
      m_eventService(*this, ReadEventServiceSettings()),
      arguments_(std::move(arguments)),
      events_(IID_IRTMPActiveXEvents) {
  CVuMeterCtrl::RegisterClass();
  m_hIcon = LoadAppImage(kIconProgram, 64);
  m_brBackground = CreateSolidBrush(kBackgroundColour);
  m_csClipList = new COwnedLock;
  // Borrowed, not owned: this points at the lock inside m_clipPosition, so it must not be deleted
  // and is valid as long as that member lives.
  m_csClipTime = &m_clipPosition.Time().lock;
  m_csLogFile = new COwnedLock;
}

// A box in the indeterminate state counts as unchecked, because only BST_CHECKED compares equal.
bool CMfcTestDlg::Checked(int controlId) const { return IsDlgButtonChecked(m_hWnd, controlId) == BST_CHECKED; }

// An id without a control is ignored, which lets callers run through whole id tables without
// checking each one.
void CMfcTestDlg::Show(int controlId, bool show) const {
  if (HWND control = GetDlgItem(controlId)) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

// Binds the engine control, its events and the meters to the dialog's controls.
void CMfcTestDlg::DoDataExchange() {
  // The handlers are registered before events_.Connect, so an event that arrives as soon as the
  // connection stands already finds them. They capture `this`, which is why OnDestroy disconnects
  // the sink.
  m_rtmpactivexdlg1.Attach(GetDlgItem(kEngineControlId));
  events_.On(engine::kDispidOnStop, [this](const std::vector<CComVariant>& arguments) {
    OnStreamingControlEvent(arguments.empty() || arguments[0].vt != VT_BSTR ? L"" : arguments[0].bstrVal);
  });
  events_.On(engine::kDispidOnEvent, [this](const std::vector<CComVariant>& arguments) {
    // A missing, non-string or null argument becomes an empty text: a std::wstring must not be
    // built from a null pointer. With one argument in the list, text(1) gives an empty string.
    const auto text = [&](size_t i) {
      return i < arguments.size() && arguments[i].vt == VT_BSTR && arguments[i].bstrVal ? arguments[i].bstrVal : L"";
    };
    OnEventRtmpactivexdlg1(text(0), text(1));
  });
  // Without a hosted control there is nothing to connect to; the dialog still opens but receives
  // no engine events.
  if (IUnknown* control = ui::HostedControl(m_hWnd, kEngineControlId)) events_.Connect(control);
  m_vuMeter0.SubclassWindow(GetDlgItem(id::kMeter0));
  m_vuMeter1.SubclassWindow(GetDlgItem(id::kMeter1));
}

void CMfcTestDlg::AddAboutItem() {
  static constexpr ACCEL kAccelerators[] = {{FVIRTKEY | FALT, kKeyR, kCommandBroadcastAltR},
                                            {FVIRTKEY, VK_F5, kCommandBroadcastF5},
                                            {FVIRTKEY | FALT, kKeyS, kCommandStopAltS},
                                            {FVIRTKEY, kKeyF6, kCommandStopF6}};
  // PreTranslateMessage uses this table and treats a null handle as no accelerators, so a failed
  // creation costs only the keys. The destructor frees it.
  m_hAccel = CreateAcceleratorTableW(kAccelerators, static_cast<int>(std::size(kAccelerators)));
  // FALSE asks for this window's own copy of the system menu, so the added item affects no other
  // window. The choice arrives as WM_SYSCOMMAND, not WM_COMMAND, and is handled in OnMessage.
  if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, L"&About Tavoran...");
  }
}

void CMfcTestDlg::MakeTooltips() {
  m_pToolTip = CreateWindowExW(0, TOOLTIPS_CLASSW, L"", 0, 0, 0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
  for (const Tip& tip : kTooltips) {
    HWND control = tip.id ? GetDlgItem(tip.id) : m_hWnd;
    if (!control) continue;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the
    // tooltip window watch the mouse itself, so the message loop has nothing to relay.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<LPWSTR>(tip.text);
    SendMessageW(m_pToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // WM_SETFONT does not hand the font over to the labels. It has to stay alive while they exist,
  // so the member keeps it and the destructor deletes it after the window is gone.
  m_boldFont = CreateBoldDialogFont(Template().fontName);
  for (int label : {id::kArchiving, id::kOnAir, id::kEventName, id::kEventType}) {
    SendDlgItemMessageW(m_hWnd, label, WM_SETFONT, reinterpret_cast<WPARAM>(m_boldFont), TRUE);
  }
}

void CMfcTestDlg::StartEngine() {
  m_rtmpactivexdlg1.InitEncoder();
  // While the graph is locked the preview calls below build nothing; the lock ends with the late keys.
  m_rtmpactivexdlg1.SetConfig(L"LockGraph", L"1");
}

void CMfcTestDlg::FillLists() {
  Show(id::kOverlay, true);
  HWND history = GetDlgItem(id::kDestinationHistory);
  // The bounds are fixed: slots 0 to 10 are read, so ExampleDestinations() must offer at least
  // eleven entries. The operator's stored destinations are added after them.
  for (int slot = 0; slot <= 10; ++slot) {
    SendMessageW(history, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ExampleDestinations()[slot].c_str()));
  }
  fillHistoryCombo(kHistoryUrlKey, history);
  SendMessageW(history, CB_SETCURSEL, 0, 0);
  FillOutputFormats();
  FillList(m_hWnd, id::kScaleWidth, kScaleWidths);
  FillList(m_hWnd, id::kScaleHeight, kScaleHeights);
  FillList(m_hWnd, id::kMixingMode, kMixingModes);
  static constexpr const wchar_t* kOverlayTexts[] = {L"Tavoran"};
  FillList(m_hWnd, id::kOverlayText, kOverlayTexts);
}

void CMfcTestDlg::SetEngineDefaults() {
  // Reads the text selected in the destination list, so FillLists has to run first. The bitrates
  // below are only a starting point, since ApplyStartChoices applies both bitrate lists later.
  m_rtmpactivexdlg1.SetDestinationURL(ListText(id::kDestinationHistory));
  m_rtmpactivexdlg1.SetAudioBitrate(32000);
  m_rtmpactivexdlg1.SetVideoBitrate(1600000);
  m_rtmpactivexdlg1.SetEnablePreview(1);
  m_rtmpactivexdlg1.SetShowPropertyPage(0);
  m_rtmpactivexdlg1.SetConfig(L"ReconnectPeriod", L"1000");
  m_rtmpactivexdlg1.SetConfig(L"ReconnectAttempts", L"30");
  m_rtmpactivexdlg1.SetConfig(L"UseInternalReconnect", L"2");
  m_rtmpactivexdlg1.SetConfig(L"UseUnlimitedReconnect", L"1");
  m_rtmpactivexdlg1.SetConfig(L"RTMPAllowFallbackPorts", L"1");
}

// The log file first, then the profile, so the profile's loading is logged there.
void CMfcTestDlg::ApplyCommandLine() {
  const CommandLineSwitches switches = ParseSwitches(arguments_);
  if (switches.logPath) {
    orvaDbgLog(TRACE, 0, L"logFile: %s\n", switches.logPath->c_str());
    m_rtmpactivexdlg1.SetLog(*switches.logPath, ReadAppSetting(kLogLevel));
  }
  // Only the presence of the switch goes into the log, not its text.
  if (switches.accessText) orvaDbgLog(TRACE, 0, L"/a given\n");
  if (switches.profilePath) {
    orvaDbgLog(TRACE, 0, L"xmlFile: %s\n", switches.profilePath->c_str());
    // When no profile text comes back, this step is skipped and the engine keeps the defaults and
    // list choices it already has.
    if (const std::optional<std::wstring> profile = ReadProfileFile(*switches.profilePath)) {
      // A profile the engine rejects is the engine's to report; the start goes on (the graph is still locked).
      try {
        m_rtmpactivexdlg1.SetXmlProfile(0, *profile);
        // Reached only when the engine took the profile, so the controls are never synchronised
        // after a rejected one. A DispatchException from this call also lands in the handler
        // below.
        SyncControlsFromEngine();
      } catch (const ui::DispatchException& e) {
        orvaDbgLog(TRACE, 1, L"xmlFile: the engine did not take the profile (0x%x)\n",
                   static_cast<unsigned>(e.m_scError));
      }
    }
  }
}

// The pairs are sent in table order. It is an array and not a map because AddExtraFilter occurs
// twice and both values must reach the engine. LockGraph turns to 0 before the last two keys,
// which is still ahead of the preview that OnInitDialog starts next.
void CMfcTestDlg::SetLateEngineKeys() {
  static constexpr std::pair<const wchar_t*, const wchar_t*> kKeys[] = {
      {L"OverlayTextColor", L"0x00FF0000"},
      {L"OverlayBackgroundColor", L"0x0"},
      {L"OverlaySkipColor", L"0x0"},
      {L"OverlayAlpha", L"0.8"},
      {L"UseOverlayFilterAlways", L"1"},
      {L"AddExtraFilter", L"mp4Audio;{AEED2B3D-6DA1-4C84-A85D-83547FA90486}"},
      {L"AddExtraFilter", L"mp4Video;{264DA7DD-CE74-472D-A2FD-796A1F0A379C}"},
      {L"AudioPreview", L"1"},
      {L"LockGraph", L"0"},
      {L"UseSourceBridge", L"1"},
      {L"StartStreamingWithAllSinks", L"1"},
  };
  for (const auto& [key, value] : kKeys) m_rtmpactivexdlg1.SetConfig(key, value);
}

// The order of the steps matters: each one relies on bindings, list contents or engine state left
// by those before it.
BOOL CMfcTestDlg::OnInitDialog() {
  DoDataExchange();
  AddAboutItem();
  // Read early because ApplyOptions and ShowSignedInView use it to decide how much of the panel
  // they touch.
  m_bAllowFileStreaming = ReadAppSetting(kAllowFileStreaming) != 0;
  MakeClipListImages();
  // Offers the first six video bitrates with index 3, the fourth, selected; the audio list below
  // offers seven with the last one, index 6, selected.
  FillList(m_hWnd, id::kVideoBitrate, std::span(kVideoBitrateChoices).first(6), 3);
  FillList(m_hWnd, id::kAudioBitrate, std::span(kAudioBitrateChoices).first(7), 6);
  // The button does not take ownership of the bitmap, so the handle is also kept in moveUp_ for
  // the destructor; moveDown_ works the same way.
  SendDlgItemMessageW(m_hWnd, id::kClipMoveUp, BM_SETIMAGE, 0,
                      reinterpret_cast<LPARAM>(moveUp_ = LoadAppImage(kBitmapMoveUp)));
  SendDlgItemMessageW(m_hWnd, id::kClipMoveDown, BM_SETIMAGE, 0,
                      reinterpret_cast<LPARAM>(moveDown_ = LoadAppImage(kBitmapMoveDown)));
  m_vuMeter0.m_bVertical = m_vuMeter1.m_bVertical = true;
  m_vuMeter0.UpdateMeter();
  m_vuMeter1.UpdateMeter();
  MakeTooltips();
  StartEngine();
  FillLists();
  SetEngineDefaults();
  FillDeviceLists();
  SendDlgItemMessageW(m_hWnd, id::kVideoDevice, CB_SETCURSEL, 0, 0);
  SendDlgItemMessageW(m_hWnd, id::kAudioDevice, CB_SETCURSEL, 0, 0);
  // Index 1 is the second entry, so the two video lists start on different positions. If the list
  // has fewer than two entries, CB_SETCURSEL leaves it without a selection.
  SendDlgItemMessageW(m_hWnd, id::kSecondVideo, CB_SETCURSEL, 1, 0);
  m_rtmpactivexdlg1.SetConfig(L"DeinterlacingMode", L"1");
  m_rtmpactivexdlg1.SetConfig(L"SkipConfigVideoDevice", L"0");
  if (ReadAppSetting(kProfile) != 0) {
    for (int control : {id::kProfileText, id::kProfileSave, id::kProfileLoad}) Show(control, true);
  }
  EnableWindow(GetDlgItem(id::kScaleWidth), Checked(id::kScale));
  EnableWindow(GetDlgItem(id::kScaleHeight), Checked(id::kScale));
  m_account.signedIn = m_account.rememberMe = m_account.usePlainHttp = m_account.createLogFile = false;
  m_newEvent.archiveOnServer = m_newEvent.saveLocalCopy = false;
  m_newEvent.localCopyPath.clear();
  ShowSignedInView();
  // CheckDlgButton causes no click notification, so ApplyOptions is called by hand. It shows the
  // panel that ShowSignedInView has just hidden for the signed-out state.
  CheckDlgButton(m_hWnd, id::kOptions, BST_CHECKED);
  ApplyOptions();
  ApplyVideoMixing();
  ApplyStartChoices();
  // Comes after the start choices so that a profile overrides them, and before SetLateEngineKeys
  // so that it loads while the graph is locked.
  ApplyCommandLine();
  m_nEncodingState = 0;
  m_nPlayingClip = -1;
  SetLateEngineKeys();
  LoadClipListSettings();
  OnBnClickedPreview();  // the first preview that builds a graph: the keys above unlocked it
  m_audioLevels.Start(m_rtmpactivexdlg1.Dispatch(), m_rtmpactivexdlg1.ControlWindow(), m_vuMeter0.GetSafeHwnd(),
                      m_vuMeter1.GetSafeHwnd());
  m_pConnectionDialog = nullptr;
  m_event.active = m_event.wasArchived = false;
  m_account.videoEnabled = m_account.audioEnabled = true;
  m_newEvent.broadcastType = kBroadcastVideoAndAudio;
  StartClipList();
  // A volume of 0 at this point, whatever set it, becomes 100; other values are kept.
  if (m_rtmpactivexdlg1.GetAudioVolume() == 0) m_rtmpactivexdlg1.SetAudioVolume(100);
  FillList(m_hWnd, 2024, kRefreshIntervals);
  return TRUE;
}

// The lists' first choices into the engine (the graph is still locked: the previews build nothing).
void CMfcTestDlg::ApplyStartChoices() {
  // Selections made with CB_SETCURSEL send no notification, so the work OnListChanged would do is
  // called directly here. As there, the preview is stopped before the capture size changes and
  // started again afterwards.
  m_rtmpactivexdlg1.StopPreview();
  ApplyCaptureSize();
  m_rtmpactivexdlg1.StartPreviewChecked();
  ApplyBitrate(id::kVideoBitrate);
  ApplyBitrate(id::kAudioBitrate);
  OnVideoMixChanged();
  OnVideoDeviceChanged();
  ApplyCaptureSize();
}

void CMfcTestDlg::ApplyOptions() {
  const bool checked = Checked(id::kOptions);
  // Without file streaming only the leading part of the table is used, so the ids for the clip
  // controls have to stay at its end.
  const size_t count = m_bAllowFileStreaming ? kOptionsPanelIds.size() : kOptionsPanelWithoutClips;
  for (size_t i = 0; i < count; ++i) Show(kOptionsPanelIds[i], checked);
  if (!checked) {
    // The corner buttons are hidden by a run over their ids, which must therefore stay
    // consecutive.
    for (int button = id::kOverlayPositionFirst; button <= id::kOverlayPositionLast; ++button) Show(button, false);
    return;
  }
  EnableWindow(GetDlgItem(id::kScaleWidth), Checked(id::kScale));
  EnableWindow(GetDlgItem(id::kScaleHeight), Checked(id::kScale));
  // These calls follow the loop on purpose: it shows the panel as a whole, and the overlay and
  // mixing boxes then decide about their own controls.
  ShowOverlayControls();
  ApplyVideoMixing();
}

void CMfcTestDlg::ShowSignedInView() {
  Show(id::kStop, m_account.signedIn);
  if (m_account.signedIn) {
    ApplyOptions();
    return;
  }
  // While signed out the panel is hidden whatever the Options box says; the box keeps its check
  // mark for the next ApplyOptions.
  const size_t count = m_bAllowFileStreaming ? kOptionsPanelIds.size() : kOptionsPanelWithoutClips;
  for (size_t i = 0; i < count; ++i) Show(kOptionsPanelIds[i], false);
}

// Changes visibility only. Switching the engine's mixer is the job of OnVideoMixChanged, which the
// check box command runs.
void CMfcTestDlg::ApplyVideoMixing() {
  const bool mixing = Checked(id::kVideoMixing);
  Show(id::kSecondVideo, mixing);
  Show(id::kSecondVideoLabel, mixing);
}

// OnCtlColor gives transparent labels a null brush, so they do not erase their own old text; hence
// the dialog is invalidated as well as the label. An unknown id is ignored.
void CMfcTestDlg::SetStaticText(int controlId, const std::wstring& text) {
  HWND control = GetDlgItem(controlId);
  if (!control) return;
  SetWindowTextW(control, text.c_str());
  InvalidateRect(control, nullptr, TRUE);
  RECT place{}, dialog{};
  GetWindowRect(control, &place);
  GetWindowRect(m_hWnd, &dialog);
  const RECT area{place.left - dialog.left, place.top - dialog.top, place.right - dialog.left,
                  place.bottom - dialog.top};
  InvalidateRect(m_hWnd, &area, TRUE);
}

void CMfcTestDlg::ClearEventLabels() {
  SetStaticText(id::kEventName, L"");
  SetStaticText(id::kEventType, L"");
}

}  // namespace tavoran
