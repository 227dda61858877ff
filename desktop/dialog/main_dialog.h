// The operator's window (template 102): it hosts the engine control in slot
// 1000 and arranges the controls around it, gives the engine its defaults at
// start, routes commands, accelerators and the engine's events, draws its
// dark look, shows or hides the options panel, refuses to close while
// encoding, and at its end stops its polling threads.
//
// Threads: the UI thread runs everything here; the audio level thread
// (audio_level_poller.h) only reads the engine and posts to the meters, the
// clip position thread (clip_position_poller.h) reads the engine and posts
// the clip time. The clip list, clip time and log locks (COwnedLock) are
// taken in that order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "common/owned_lock.h"
#include "controls/vu_meter.h"
#include "desktop/event_service/event_service_client.h"
#include "desktop/event_service/event_service_dialog.h"
#include "dialog/audio_level_poller.h"
#include "dialog/bandwidth_worker.h"
#include "dialog/clip_position_poller.h"
#include "dialog/combo_source_list.h"
#include "dialog/connection_dialog.h"
#include "dialog/engine_control.h"
#include "dialog/main_template.h"
#include "ui/dialog.h"
#include "ui/dispatch_client.h"
#include "ui/fonts.h"
#include "ui/image_list.h"

namespace tavoran {

class CMfcTestDlgAutoProxy;

// The output format list's position a destination suggests, -1 for none.
int OutputFormatPosition(const std::wstring& destination);

// The system menu's "About" item (commands 16 to 31 open the About box).
inline constexpr UINT IDM_ABOUTBOX = 0x0010;
// Accelerator commands: broadcast (Alt+R, F5) and stop (Alt+S, F6).
inline constexpr WORD kCommandBroadcastAltR = 32771, kCommandStopAltS = 32772, kCommandBroadcastF5 = 32774,
                      kCommandStopF6 = 32775;
// The "Support" command.
inline constexpr WORD kCommandSupport = 57670;
// The default-button query's answer: a default button, id 0 (Enter presses nothing).
inline constexpr LRESULT kNoDefaultButton = 0x534B0000;
inline constexpr COLORREF kBackgroundColour = 0x2D2D2D;
// String 61703 of the class library: help cannot be started.
inline constexpr const wchar_t* kHelpFailed = L"Failed to launch help.";

class CMfcTestDlg : public ui::Dialog, public EventServiceDialog {
 public:
  // `arguments`: the command line after the program name.
  explicit CMfcTestDlg(std::vector<std::wstring> arguments = {});
  ~CMfcTestDlg() override;

  // Sets a label's text and has the dialog repaint the background under it.
  void SetStaticText(int controlId, const std::wstring& text);

  // What the event service client works on.
  AccountInfo& Account() override { return m_account; }
  EventInfo& Event() override { return m_event; }
  NewEventSettings& NewEvent() override { return m_newEvent; }
  std::wstring& DestinationUrl() override { return m_strDestinationUrl; }
  HWND Window() override { return m_hWnd; }
  SourceList& VideoSources() override { return m_videoSources; }
  SourceList& AudioSources() override { return m_audioSources; }
  void ClearNoVideoChoice() override { m_bNoVideo = false; }
  void ClearEventLabels() override;

  // 0 stopped or not yet connected, 1 on air, 2 reconnecting, 3 disconnected for good.
  int m_nEncodingState = 0;
  CMfcTestDlgAutoProxy* m_pAutoProxy = nullptr;
  ui::Dialog* m_pConnectionDialog = nullptr;
  bool m_bNoVideo = false;
  bool m_bNoAudio = false;
  bool m_bFirstShowDone = false;

  // The setting read at start ("DebugXml" is the event service's: m_eventService.Settings()).
  bool m_bAllowFileStreaming = true;

  // The event service's records (its client fills them) and the RTMP
  // destination it composes.
  AccountInfo m_account;
  EventInfo m_event;
  NewEventSettings m_newEvent;
  std::wstring m_strDestinationUrl;
  // The index of the clip list's item with the playing mark, -1 for none (m_csClipList).
  int m_nPlayingClip = -1;
  bool m_bMuted = false;
  LONG m_nVolumeBeforeMute = 0;

  CRtmpactivexdlg1 m_rtmpactivexdlg1;
  CVuMeterCtrl m_vuMeter0;
  CVuMeterCtrl m_vuMeter1;
  AudioLevelPoller m_audioLevels;
  HACCEL m_hAccel = nullptr;
  HWND m_pToolTip = nullptr;
  HBITMAP m_hIcon = nullptr;
  HBRUSH m_brBackground = nullptr;
  HFONT m_boldFont = nullptr;
  COwnedLock* m_csClipList = nullptr;
  COwnedLock* m_csClipTime = nullptr;  // the clip time's own lock (m_clipPosition.Time().lock)
  COwnedLock* m_csLogFile = nullptr;
  // The running clip's time and the thread that follows its position.
  ClipPositionPoller m_clipPosition;
  HIMAGELIST m_clipImages = nullptr;
  HIMAGELIST m_playingMarkImages = nullptr;
  std::wstring m_clipListPath;
  ComboSourceList m_videoSources{m_hWnd, id::kVideoDevice};
  ComboSourceList m_audioSources{m_hWnd, id::kAudioDevice};
  EventServiceClient m_eventService;
  BandwidthWorker m_bandwidthWorker;
  // The bandwidth check's start bitrate (kbit/s) and how long its test broadcast runs.
  int m_nCheckedBitrate = 0;
  DWORD m_dwBandwidthCheckTime = kBandwidthCheckTime;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;
  BOOL PreTranslateMessage(MSG* message) override;
  void OnOK() override { OnCancel(); }
  void OnCancel() override;
  void OnDestroy() override;

  // Broadcast and Stop by button or accelerator (`command` is the id that asked).
  virtual void OnBroadcast(WORD command);
  virtual void OnStopCommand(WORD command);
  // Stops the engine's broadcast and preview (also before the dialog ends).
  virtual void OnStop();

  // The broadcast road: start (after the sign-in and the event), preview, stop.
  void OnBnClickedBroadcast();
  void OnBnClickedPreview();
  void OnBnClickedStop();
  // The scale choice for output `output`.
  void ApplyResizeToOutput(LONG output);
  // The bandwidth check (command 1047) and its result (WM_APP + 1).
  void OnBandwidthCheck();
  void OnBandwidthResult(LONG recommended);

  // Sources and bitrates: the video selection into VideoSource (and
  // FileSourceFilename), AudioSource after the audio list, the bitrate lists.
  void ApplyVideoSource();
  void ApplyAudioSource();
  // A bitrate list (video 2022 or audio 2026) into the engine's bitrate.
  void ApplyBitrate(int listId);
  // Selects `text` in a list, appending it when missing (exact match).
  void SelectListText(int controlId, const std::wstring& text);
  // Selects `text` in a list when an entry has exactly that text.
  void SelectExisting(int controlId, const std::wstring& text);
  // The selected entry's text, or the typed text when none is selected.
  std::wstring ListText(int controlId) const;

  // The operator's source, size, destination and format choices; mute.
  void FillOutputFormats();
  void FillDeviceLists();
  void OnVideoDeviceChanged();
  void OnAudioDeviceChanged();
  void ApplyCaptureSize();
  // The colour space and the frame-rate list follow the selected capture size.
  void FollowCaptureSize();
  // The scale lists are enabled while the scale box is checked.
  void EnableScaleLists();
  void OnDestinationChanged();
  void OnOutputFormatChanged();
  void OnMute();
  bool ClipsListed() const;
  // Before a source change: with clips listed and the broadcast type changing, the operator is
  // asked first (false: keep the current source); then the preview stops and the clips go with the type.
  bool StopPreviewForSourceChange(bool typeChanges, const wchar_t* question);

  // A new event: the Create Event dialog, the event service's live.add, then
  // the account's active event read back into the labels and controls.
  virtual void StartNewEvent();
  // S_OK (or the request's success) when the service made the event or
  // already runs one; a failure otherwise (E_FAIL when the operator cancelled).
  HRESULT CreateEvent();
  // "Create A New Event" (1013): archives the active event when the operator
  // agrees, then starts a new one.
  void OnCreateNewEvent();

  // The clip list (clip_list.cpp): the list and the engine's clip list in step.
  bool AddFileToList(const std::wstring& path, int behaviour, bool interactive);
  // Empties both lists (a playing clip is stopped first); the message says why.
  // Virtual so the event roads' tests can count the clears.
  virtual void ClearFileList(bool showMessage = true);
  void OnBnClickedButtonAddFile();
  void OnBnClickedButtonRemoveFile();
  void OnBnClickedButtonPlayFile();
  // Back to the live source: the clip stops, its mark and time go.
  void OnBnClickedButtonStopFile();
  void MoveClipItem(int from, int to);
  void OnClipListClick();
  // The behaviour popup for a right click at screen point `at`; false when `window` is not the list.
  bool OnClipListContextMenu(HWND window, POINT at);
  // The engine's clip event: the behaviour of the clip that ended.
  void OnClipEvent(int value);
  void OnClipTimeUpdate();
  int ClipCount() const;
  int SelectedClip() const;
  std::wstring ClipText(int index) const;
  // The item whose text is `path` exactly, -1 for none.
  int FindClip(const std::wstring& path) const;
  // The clip list file (clip_list_storage.cpp); mode 1 loads the clips, mode 0 the stream type and local path.
  void SaveFileList(const std::wstring& path);
  void LoadFileList(const std::wstring& path, int mode, bool silent);
  void OnBnClickedButtonSaveFileList();
  void OnBnClickedButtonLoadFileList();

  // The connect step (the first showing starts it): sign in until it
  // succeeds or is cancelled, then prepare the dialog for the account.
  virtual void OnBnClickedButtonConnect();
  // One sign-in attempt: 0 signed in, 1 cancelled, negative on failure.
  HRESULT GetUserInfo();
  void OnSignIn();
  void FillBitrateLists(int videoCount, int audioCount);
  void UpdateControlsByAccount();
  void EnableVideoControls(bool enable);
  void EnableAudioControls(bool enable);
  // Asks whether to resume (true) or archive (false) the account's running event.
  virtual bool ResumeRunningEvent(const std::wstring& name, const std::wstring& type);
  // Brings the controls in line with the engine's settings (after a profile).
  void SyncControlsFromEngine();
  // Finishes and archives the active event: false when nothing was archived.
  virtual bool ArchiveEvent();
  // The engine's events (OnStop: the stop reason; OnEvent: type and data).
  virtual void OnStreamingControlEvent(const std::wstring& reason);
  virtual void OnEventRtmpactivexdlg1(const std::wstring& type, const std::wstring& data);
  // "Stop Reconnecting" in the connection notice (WM_APP + 2).
  void OnConnectionStopRequest();

  // Shows or hides the options panel as the "Options" box says.
  void ApplyOptions();
  // The Stop button and the panel follow the signed-in state.
  void ShowSignedInView();
  void ApplyVideoMixing();

  // The picture options: overlay, mixing layout, deinterlacing, the device's
  // settings page (false for a command that is none of these).
  bool OnPictureCommand(WORD command, WORD notification);
  // The overlay's settings into the engine (position: 1 to 4, the corner).
  void ApplyOverlay(int position);
  void OnOverlayChanged();
  // Shows the overlay controls while "Enable Overlay" is checked.
  void ShowOverlayControls();
  void ApplyOverlayRefresh();
  void OnChooseOverlayFile();
  void OnOverlayTextTyped();
  // The capture size and frame-rate lists from what the engine reports for video source 0.
  void FillFrameSizeList();
  void FillFrameRateList();
  void ApplyFrameRate();
  // Selects the frame-rate entry the lists write for `rate` ("30.00" or "30").
  void SelectFrameRateOf(double rate);
  // The corner the overlay goes to until a position button is pressed: upper left.
  int m_nOverlayPosition = 1;

  // The video mixing box: the mixer on or off, with the layout buttons.
  void OnVideoMixChanged();
  void ShowPositionButtons(bool show);
  // The "..." button: a media file as the video source.
  void OnChooseSourceFile();

  // Settings profiles: chosen (open or save chooser), loaded into the engine
  // and its controls, saved from the engine without the destinations' queries.
  std::wstring ChooseProfileFile(bool save);
  void OnLoadProfile();
  void OnSaveProfile();

 private:
  bool OnListChanged(WORD list);
  bool OnClipCommand(WORD command);
  void MakeClipListImages();
  // The default clip list file's path and its stream type and local path (at start, before the preview).
  void LoadClipListSettings();
  // The position thread, then the default file's clips.
  void StartClipList();
  void ShowClipStart(LONG duration);
  void StopClipTimeDisplay(const wchar_t* logLine);
  void OnConnectionReport(const std::wstring& data);
  void CloseConnectionDialog();
  void StartDiagnosticLogs();
  void PrepareLocalRecording();
  void ShowOnAir();
  void ReportStartFailure(HRESULT code);
  void DoDataExchange();
  void AddAboutItem();
  void MakeTooltips();
  void StartEngine();
  void FillLists();
  void SetEngineDefaults();
  void ApplyCommandLine();
  void SetLateEngineKeys();
  void ApplyStartChoices();
  bool Checked(int controlId) const;
  void Show(int controlId, bool show) const;
  void OnClose();
  // The help entry (F1).
  void HtmlHelp(DWORD_PTR data, UINT command);
  void HideForAutomation();
  LRESULT OnCtlColor(HDC dc, HWND control, UINT message);
  void OnWindowPosChanged(const WINDOWPOS* position);

  std::vector<std::wstring> arguments_;
  std::unique_ptr<CConnectionInterruptedDialog> connectionDialog_;
  HBITMAP moveUp_ = nullptr;
  HBITMAP moveDown_ = nullptr;
  ui::EventSink events_;
};

}  // namespace tavoran
