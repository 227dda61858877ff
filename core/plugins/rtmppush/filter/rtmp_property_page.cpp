/*
 * Shows the RTMP writer's settings and live statistics in a property page and writes edited values
 * back through ICodecAPI and two further interfaces. OnConnect obtains the interfaces, OnActivate
 * fills the controls and starts a thread that polls the statistics, and OnApplyChanges reads the
 * controls back. The thread never touches the controls: it leaves changed values in StatusShare
 * and posts a message, and OnReceiveMessage takes them out and redraws. StopStatusThread has to
 * run before the page goes away, so both OnDeactivate and the destructor call it.
 */
#include "core/plugins/rtmppush/filter/rtmp_property_page.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "com/taskmem.h"
#include "common/debuglog.h"
#include "core/plugins/rtmppush/filter/rtmp_properties.h"

namespace {

// The status thread's news for the page's window.
constexpr UINT kStatusMessage = WM_APP + 1;
// About 25 looks a second at most (1000 / 40), and a look that finds nothing new posts no message.
constexpr auto kStatusPeriod = std::chrono::milliseconds(40);
// The longest the page's own thread is held up when it closes; after that the status thread is
// detached instead of joined.
constexpr auto kStopWait = std::chrono::milliseconds(1000);
// A statistic with this value has none yet (before the first multiplex pass).
constexpr LONG kNoValue = 2147483647;
constexpr int kUrlLimit = 1024;
constexpr int kCredentialLimit = 128;

constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kNumberEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kTextEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// No WS_TABSTOP, because a group box is only a frame and takes no input.
constexpr DWORD kGroup = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;

// The statistics' properties and texts, in RtmpStatus order.
struct StatisticRow {
  // Looked up by name in kRTMPWriterProperties, so the spelling must match a row there.
  const wchar_t* property;
  int text;
  const wchar_t* label;
};
// The row index is also the index into RtmpStatus::numbers and sets the line's place in the
// dialog. Read, ShowStatus and WriterTemplate all run to kRtmpStatistics, so that constant must
// match the number of rows; a missing row would leave null texts.
constexpr StatisticRow kStatisticRows[kRtmpStatistics] = {
    {L"PROPID_orvaRTMPWOutputBufferSize", kRtmpStatOutputBufferSize, L"Output Buffer Size:"},
    {L"PROPID_orvaRTMPWOutputBufferFillness", kRtmpStatOutputBufferFillness, L"Output Buffer Fillness:"},
    {L"PROPID_orvaRTMPWOutputBitrate", kRtmpStatOutputBitrate, L"Output Bitrate:"},
    {L"PROPID_orvaRTMPWBufferedVideoPackets", kRtmpStatBufferedVideo, L"Buffered Video Packets:"},
    {L"PROPID_orvaRTMPWBufferedAudioPackets", kRtmpStatBufferedAudio, L"Buffered Audio Packets:"},
    {L"PROPID_orvaRTMPWAudioBitrate", kRtmpStatAudioBitrate, L"Audio Bitrate:"},
    {L"PROPID_orvaRTMPWVideoBitrate", kRtmpStatVideoBitrate, L"Video Bitrate:"},
};

// The numbers written with "%d", read back with "%d", as VT_I4.
struct NumberRow {
  const wchar_t* property;
  int edit;
};
// OnApplyChanges writes these before the flags and credentials.
constexpr NumberRow kLeadingNumbers[] = {
    {L"PROPID_orvaRTMPWOutputBufferSize", kRtmpOutputBufferSize},
    {L"PROPID_orvaRTMPWOutputPacketSize", kRtmpOutputPacketSize},
};
// OnApplyChanges writes these last, after the credentials.
constexpr NumberRow kTrailingNumbers[] = {
    {L"PROPID_orvaRTMPWSocketBufferSize", kRtmpSocketBufferSize},
    {L"PROPID_orvaRTMPWFirstTimecode", kRtmpFirstTimecode},
    {L"PROPID_orvaRTMPWReconnectAttempts", kRtmpReconnectAttempts},
    {L"PROPID_orvaRTMPWReconnectInterval", kRtmpReconnectInterval},
    {L"PROPID_orvaRTMPWSendTimeout", kRtmpSendTimeout},
    {L"PROPID_orvaRTMPWReceiveTimeout", kRtmpReceiveTimeout},
};
// Flags as VT_BOOL, in the order they are written back.
constexpr NumberRow kFlags[] = {
    {L"PROPID_orvaRTMPWWriteTimecode", kRtmpWriteTimecode},
    {L"PROPID_orvaRTMPWUseSystemTimeAsTimecode", kRtmpSystemTimeAsTimecode},
    {L"PROPID_orvaRTMPWTcpNoDelay", kRtmpTcpNoDelay},
    {L"PROPID_orvaRTMPWPassthroughPadding", kRtmpPassthroughPadding},
};
// Kept out of kFlags because it is written before the live mode, while the kFlags rows follow it.
constexpr NumberRow kAllowBFrames = {L"PROPID_orvaRTMPWAllowBFrames", kRtmpAllowBFrames};

GUID Property(const wchar_t* name) { return PropertyIdOf(kRTMPWriterProperties, name); }

ui::DialogTemplate WriterTemplate() {
  // Sizes and positions are dialog units, which scale with the font given here, so changing the
  // font resizes the whole page.
  ui::DialogTemplate t{L"", 201, 342, WS_CHILD, 0, L"MS Shell Dlg", 8};
  // Adds one line of label, edit and optional unit. The static texts sit 2 units lower than the
  // edit so that they line up with the text inside its border.
  auto number = [&](const wchar_t* label, int id, int y, bool bytes) {
    t.items.push_back({-1, WC_STATICW, label, 7, y + 2, 80, 8});
    t.items.push_back({id, WC_EDITW, L"", 90, y, 60, 12, kNumberEdit});
    if (bytes) t.items.push_back({-1, WC_STATICW, L"bytes", 154, y + 2, 30, 8});
  };
  // This assignment replaces the whole list, so it has to come before the calls that append to it.
  t.items = {{-1, WC_STATICW, L"RTMP URL:", 7, 5, 60, 8},
             {kRtmpUrl, WC_EDITW, L"", 7, 14, 187, 12, kTextEdit},
             {kRtmpConnect, WC_BUTTONW, L"Connect", 7, 30, 50, 14, kButton},
             {kRtmpDisconnect, WC_BUTTONW, L"Disconnect", 60, 30, 50, 14, kButton},
             {-1, WC_STATICW, L"Status:", 116, 33, 25, 8},
             {kRtmpStatus, WC_STATICW, L"", 142, 33, 55, 8}};
  number(L"Output Buffer Size:", kRtmpOutputBufferSize, 48, true);
  number(L"Output Packet Size:", kRtmpOutputPacketSize, 62, true);
  t.items.push_back({kRtmpLiveMode, WC_BUTTONW, L"Live Mode", 7, 77, 90, 10, kCheckBox});
  t.items.push_back({kRtmpAllowBFrames, WC_BUTTONW, L"Allow B Frames", 100, 77, 90, 10, kCheckBox});
  t.items.push_back({kRtmpWriteTimecode, WC_BUTTONW, L"Write Timecode", 7, 88, 90, 10, kCheckBox});
  t.items.push_back({kRtmpTcpNoDelay, WC_BUTTONW, L"TCP No Delay", 100, 88, 90, 10, kCheckBox});
  t.items.push_back({kRtmpPassthroughPadding, WC_BUTTONW, L"Passthrough Padding", 7, 99, 90, 10, kCheckBox});
  number(L"First Timecode:", kRtmpFirstTimecode, 110, false);
  t.items.push_back(
      {kRtmpSystemTimeAsTimecode, WC_BUTTONW, L"Embed System Time as Timecode", 7, 124, 150, 10, kCheckBox});
  number(L"Socket Buffer Size:", kRtmpSocketBufferSize, 136, true);
  t.items.push_back({-1, WC_BUTTONW, L"Timeout", 7, 151, 187, 27, kGroup});
  t.items.push_back({-1, WC_STATICW, L"Send:", 13, 163, 25, 8});
  t.items.push_back({kRtmpSendTimeout, WC_EDITW, L"", 40, 161, 50, 12, kNumberEdit});
  t.items.push_back({-1, WC_STATICW, L"Receive:", 100, 163, 32, 8});
  t.items.push_back({kRtmpReceiveTimeout, WC_EDITW, L"", 135, 161, 50, 12, kNumberEdit});
  t.items.push_back({kRtmpUseAuthentication, WC_BUTTONW, L"Use Authentication", 7, 181, 100, 10, kCheckBox});
  t.items.push_back({-1, WC_STATICW, L"Username:", 7, 195, 50, 8});
  t.items.push_back({kRtmpUserName, WC_EDITW, L"", 60, 193, 134, 12, kTextEdit});
  t.items.push_back({-1, WC_STATICW, L"Password:", 7, 209, 50, 8});
  t.items.push_back({kRtmpPassword, WC_EDITW, L"", 60, 207, 134, 12, kTextEdit | ES_PASSWORD});
  t.items.push_back({-1, WC_BUTTONW, L"Reconnect:", 7, 222, 187, 27, kGroup});
  t.items.push_back({-1, WC_STATICW, L"Attempts:", 13, 234, 35, 8});
  t.items.push_back({kRtmpReconnectAttempts, WC_EDITW, L"", 50, 232, 40, 12, kNumberEdit});
  t.items.push_back({-1, WC_STATICW, L"Interval:", 100, 234, 32, 8});
  t.items.push_back({kRtmpReconnectInterval, WC_EDITW, L"", 135, 232, 50, 12, kNumberEdit});
  t.items.push_back({-1, WC_BUTTONW, L"Statistics:", 7, 252, 187, 86, kGroup});
  for (size_t i = 0; i < kRtmpStatistics; ++i) {
    // Rows are 10 units apart: the first is at 263, the seventh at 263 + 6 * 10 = 323 and ends at
    // 331. The group box ends at 252 + 86 = 338, so an eighth row would cross its edge unless the
    // box and the dialog grow.
    const int y = 263 + static_cast<int>(i) * 10;
    t.items.push_back({-1, WC_STATICW, kStatisticRows[i].label, 13, y, 100, 8});
    t.items.push_back({kStatisticRows[i].text, WC_STATICW, L"", 120, y, 70, 8});
  }
  return t;
}

// Only kNoValue turns into N/A; a -1 from the writer is shown as "-1".
std::wstring StatisticText(LONG value) { return value == kNoValue ? L"N/A" : std::to_wstring(value); }

}  // namespace

// What the status thread and the page share; the thread keeps it alive as long as it runs.
struct CRTMPSinkProperties::StatusShare {
  // A reference of its own, so a detached thread can still finish its read after OnDisconnect has
  // released the page's pointer.
  CComPtr<ICodecAPI> codecApi;
  HWND window = nullptr;
  // Guards stop, ended and latest. codecApi and window are set before the thread starts and do not
  // change afterwards, so they are read without it.
  std::mutex lock;
  // Serves both directions: the page signals stop and the thread signals ended. Each side waits
  // with a predicate, so a wakeup meant for the other does no harm.
  std::condition_variable changed;
  bool stop = false;
  bool ended = false;
  std::optional<RtmpStatus> latest;  // the last values read, not yet taken by the page

  // Takes the pointer by value: this copy keeps the mutex and the condition alive after the page
  // has dropped its own.
  static void Run(std::shared_ptr<StatusShare> share) {
    // Kept apart from `latest`, which the page empties, so that the comparison still works after
    // the page has taken a value.
    std::optional<RtmpStatus> posted;
    std::unique_lock<std::mutex> guard(share->lock);
    // A timeout returns false and leads to another look; a set stop returns true and ends the
    // loop. The predicate is tested before sleeping, so a stop that arrives during Read takes
    // effect without another 40 ms wait.
    while (!share->changed.wait_for(guard, kStatusPeriod, [&] { return share->stop; })) {
      // Released during the property calls, so that the page can take the last values or ask for a
      // stop without waiting for them.
      guard.unlock();
      const RtmpStatus status = share->Read();
      guard.lock();
      if (posted == status) continue;
      posted = status;
      // Overwrites a value the page has not yet taken. If two changes queue two messages, the
      // first shows the newer values and the second finds nothing.
      share->latest = status;
      // Posted rather than sent: the lock is held here and the handler takes the same lock, so
      // waiting for the handler would deadlock.
      PostMessageW(share->window, kStatusMessage, 0, 0);
    }
    // Set with the lock held, as the last step before returning, so a join after seeing it is
    // short.
    share->ended = true;
    share->changed.notify_all();
  }

  // Called without the lock, first by OnActivate before the thread exists and then by the thread
  // alone.
  RtmpStatus Read() {
    RtmpStatus status;
    for (size_t i = 0; i < kRtmpStatistics; ++i) {
      status.numbers[i] = static_cast<LONG>(ReadCodecNumber(codecApi, Property(kStatisticRows[i].property)));
    }
    status.connected = ReadCodecNumber(codecApi, Property(L"PROPID_orvaRTMPWConnected")) != 0;
    return status;
  }
};

CRTMPSinkProperties::CRTMPSinkProperties(IUnknown* outer)
    : CCommandDirtyPage(L"orvantis RTMP Network Writer Property Page", outer, WriterTemplate(),
                        L"RTMP Network Writer Property Page") {}

// Destroying a std::thread that is still joinable terminates the process, so the thread is also
// stopped here in case OnDeactivate was not called.
CRTMPSinkProperties::~CRTMPSinkProperties() { StopStatusThread(); }

CUnknown* CRTMPSinkProperties::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new CRTMPSinkProperties(outer);
}

// All or nothing: if one interface is missing, all three are released. The other methods can
// therefore test m_codecApi alone and use m_fileSink and m_sinkMode as well.
HRESULT CRTMPSinkProperties::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  HRESULT hr = QueryPageInterface(object, &m_codecApi);
  if (SUCCEEDED(hr)) hr = QueryPageInterface(object, &m_fileSink);
  if (SUCCEEDED(hr)) hr = QueryPageInterface(object, &m_sinkMode);
  if (FAILED(hr)) {
    m_codecApi.Release();
    m_fileSink.Release();
    m_sinkMode.Release();
  }
  return hr;
}

HRESULT CRTMPSinkProperties::OnDisconnect() {
  // Noted before the releases, which happen in either case; E_UNEXPECTED tells the caller that the
  // page was not connected.
  const bool complete = m_codecApi && m_fileSink && m_sinkMode;
  m_codecApi.Release();
  m_fileSink.Release();
  m_sinkMode.Release();
  return complete ? S_OK : E_UNEXPECTED;
}

void CRTMPSinkProperties::FillControls() {
  LPOLESTR url = nullptr;
  if (SUCCEEDED(m_fileSink->GetCurFile(&url, nullptr)) && url) SetDlgItemTextW(m_Dlg, kRtmpUrl, url);
  // GetCurFile hands over a task-memory string that the caller frees. CoTaskMemFree accepts null,
  // so this needs no condition.
  CoTaskMemFree(url);
  for (const NumberRow& row : kLeadingNumbers) {
    SetDialogItemNumber(m_Dlg, row.edit, static_cast<LONG>(ReadCodecNumber(m_codecApi, Property(row.property))));
  }
  for (const NumberRow& row : kTrailingNumbers) {
    SetDialogItemNumber(m_Dlg, row.edit, static_cast<LONG>(ReadCodecNumber(m_codecApi, Property(row.property))));
  }
  for (const NumberRow& row : kFlags) {
    CheckDlgButton(m_Dlg, row.edit, ReadCodecNumber(m_codecApi, Property(row.property)) ? BST_CHECKED : BST_UNCHECKED);
  }
  CheckDlgButton(m_Dlg, kAllowBFrames.edit,
                 ReadCodecNumber(m_codecApi, Property(kAllowBFrames.property)) ? BST_CHECKED : BST_UNCHECKED);
  // Preset because the result of GetLiveMode is not checked; a failing call leaves the box
  // unticked.
  BOOL live = FALSE;
  m_sinkMode->GetLiveMode(&live);
  CheckDlgButton(m_Dlg, kRtmpLiveMode, live ? BST_CHECKED : BST_UNCHECKED);
  // The password reads back empty (it is write-only), so the box follows the
  // user name and the password edit starts empty.
  const std::wstring user = ReadCodecText(m_codecApi, Property(L"PROPID_orvaRTMPWUserName"));
  SetDlgItemTextW(m_Dlg, kRtmpUserName, user.c_str());
  CheckDlgButton(m_Dlg, kRtmpUseAuthentication, user.empty() ? BST_UNCHECKED : BST_CHECKED);
}

HRESULT CRTMPSinkProperties::OnActivate() {
  if (!m_codecApi) return E_UNEXPECTED;
  FillControls();
  // Forgets what an earlier activation showed. The controls are new, so ShowStatus must write
  // every text, not just the changed ones.
  m_shown.reset();
  m_share = std::make_shared<StatusShare>();
  m_share->codecApi = m_codecApi;
  m_share->window = m_hwnd;
  // Fills the status texts at once instead of after the first period. The thread does not exist
  // yet, so no lock is needed.
  ShowStatus(m_share->Read());
  m_statusThread = std::thread(&StatusShare::Run, m_share);
  return S_OK;
}

// Can be called repeatedly: join and detach both leave the thread not joinable, so a second call
// returns at the first line.
void CRTMPSinkProperties::StopStatusThread() {
  if (!m_statusThread.joinable()) return;
  bool ended = false;
  {
    // The inner block releases the lock before m_share is reset, since the mutex lives inside the
    // share and may be destroyed with it.
    std::unique_lock<std::mutex> guard(m_share->lock);
    m_share->stop = true;
    m_share->changed.notify_all();
    // std::thread has no join with a time limit, so the wait is on the `ended` flag instead.
    ended = m_share->changed.wait_for(guard, kStopWait, [&] { return m_share->ended; });
  }
  if (ended) {
    m_statusThread.join();
  } else {
    // Left running: it holds its own share and ends at its next look.
    orvaDbgLog(TRACE, 0, L"*** WARNING: CRTMPSinkProperties::OnDeactivate: wait timeout, terminateThread");
    m_statusThread.detach();
  }
  // A status message may still be queued at this point; OnReceiveMessage tests m_share and then
  // ignores it.
  m_share.reset();
}

HRESULT CRTMPSinkProperties::OnDeactivate() {
  StopStatusThread();
  return S_OK;
}

void CRTMPSinkProperties::ShowStatus(const RtmpStatus& status) {
  for (size_t i = 0; i < kRtmpStatistics; ++i) {
    // Unchanged texts are skipped to save redrawing; with m_shown empty every line is written.
    if (m_shown && m_shown->numbers[i] == status.numbers[i]) continue;
    SetDlgItemTextW(m_Dlg, kStatisticRows[i].text, StatisticText(status.numbers[i]).c_str());
  }
  if (!m_shown || m_shown->connected != status.connected) {
    SetDlgItemTextW(m_Dlg, kRtmpStatus, status.connected ? L"Connected" : L"Not Connected");
  }
  m_shown = status;
}

HRESULT CRTMPSinkProperties::OnApplyChanges() {
  if (!m_codecApi) return E_UNEXPECTED;
  m_fileSink->SetFileName(DialogItemText(m_Dlg, kRtmpUrl, kUrlLimit).c_str(), nullptr);
  auto writeNumbers = [&](std::span<const NumberRow> rows) {
    for (const NumberRow& row : rows) {
      WriteCodecNumber(m_codecApi, Property(row.property), VT_I4, ParseSignedText(DialogItemText(m_Dlg, row.edit)));
    }
  };
  // Writes VT_BOOL because the rows of these properties take no other type, just as writeNumbers
  // writes VT_I4.
  auto writeFlag = [&](const NumberRow& row) {
    WriteCodecNumber(m_codecApi, Property(row.property), VT_BOOL, IsDlgButtonChecked(m_Dlg, row.edit) == BST_CHECKED);
  };
  writeNumbers(kLeadingNumbers);
  writeFlag(kAllowBFrames);
  m_sinkMode->SetLiveMode(IsDlgButtonChecked(m_Dlg, kRtmpLiveMode) == BST_CHECKED);
  for (const NumberRow& row : kFlags) writeFlag(row);
  const GUID userId = Property(L"PROPID_orvaRTMPWUserName");
  const GUID passwordId = Property(L"PROPID_orvaRTMPWPassword");
  if (IsDlgButtonChecked(m_Dlg, kRtmpUseAuthentication) == BST_CHECKED) {
    WriteCodecText(m_codecApi, userId, DialogItemText(m_Dlg, kRtmpUserName, kCredentialLimit));
    // The stored password cannot be read back: only a typed one replaces it.
    const std::wstring password = DialogItemText(m_Dlg, kRtmpPassword, kCredentialLimit);
    if (!password.empty()) WriteCodecText(m_codecApi, passwordId, password);
  } else {
    // With the box unticked both texts are overwritten, so the user name and password set earlier
    // do not stay behind.
    WriteCodecText(m_codecApi, userId, L"");
    WriteCodecText(m_codecApi, passwordId, L"");
  }
  writeNumbers(kTrailingNumbers);
  return S_OK;
}

INT_PTR CRTMPSinkProperties::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStatusMessage) {
    std::optional<RtmpStatus> latest;
    if (m_share) {
      std::lock_guard<std::mutex> guard(m_share->lock);
      // The exchange is what empties `latest`: moving from an optional leaves it engaged, and the
      // next queued message would show the same values again.
      latest = std::exchange(m_share->latest, std::nullopt);
    }
    // Runs after the lock is released, so updating the controls does not hold up the status
    // thread.
    if (latest) ShowStatus(*latest);
    return TRUE;
  }
  if (message != WM_COMMAND) return CCommandDirtyPage::OnReceiveMessage(dialog, message, wParam, lParam);
  const int id = LOWORD(wParam);
  // These two buttons act at once, without Apply, and their commands do not reach the base class.
  if (id == kRtmpConnect || id == kRtmpDisconnect) {
    // The high word holds the notification code. Only a click starts the action, though other
    // notifications from these buttons are consumed too.
    if (HIWORD(wParam) == BN_CLICKED && m_codecApi) {
      const wchar_t* action = id == kRtmpConnect ? L"PROPID_orvaRTMPWConnect" : L"PROPID_orvaRTMPWDisconnect";
      WriteCodecNumber(m_codecApi, Property(action), VT_INT, 0);
    }
    return TRUE;
  }
  return CCommandDirtyPage::OnReceiveMessage(dialog, message, wParam, lParam);
}
