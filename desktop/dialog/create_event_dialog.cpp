/*
 * Lets the operator describe a new event and copies the answers into settings owned by the caller.
 * OnInitDialog fills the lists and defaults, and small handlers show or hide the controls that
 * depend on a choice. OnOK then runs the checks one after another: paid choices, broadcast and
 * event type, title, and last the local copy. Each failed check goes through Refuse and returns
 * without ending the dialog, so the operator can correct the input and press OK again.
 */
#include "dialog/create_event_dialog.h"

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <utility>

#include "desktop/event_service/message_titles.h"
#include "dialog/broadcast_texts.h"
#include "dialog/dialog_utils.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"

namespace tavoran {
namespace {

constexpr const wchar_t* kPaid = L"PAID";
constexpr const wchar_t* kFree = L"FREE";
// Shown or hidden as one group, once, depending on whether the account has paid content. A new
// paid control must be added here as well as to the template, where it starts hidden.
constexpr int kPaidControls[] = {id::kCreatePaidLabel,   id::kCreateLiveLabel,     id::kCreateLivePaid,
                                 id::kCreateLiveDollar,  id::kCreateLivePrice,     id::kCreateArchiveLabel,
                                 id::kCreateArchivePaid, id::kCreateArchiveDollar, id::kCreateArchivePrice};
// These follow the "Save A Local Copy" box and start hidden because the box starts unticked.
constexpr int kLocalCopyControls[] = {id::kCreatePathLabel, id::kCreatePath, id::kCreateBrowse};

ui::DialogTemplate CreateEventTemplate() {
  ui::DialogTemplate t;
  t.caption = L"Create Event";
  t.cx = 260;
  t.cy = 210;
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  constexpr DWORD kTab = kChild | WS_TABSTOP;
  constexpr DWORD kHiddenTab = WS_CHILD | WS_TABSTOP;
  // CBS_SORT orders the entries by text, so FREE stands above PAID although PAID is added first.
  // The choice is therefore read by its text and not by its index.
  constexpr DWORD kPaidList = kHiddenTab | CBS_DROPDOWNLIST | CBS_SORT;
  t.items = {
      {-1, WC_STATICW, L"Broadcast Type:", 10, 12, 80, 10},
      {id::kCreateBroadcastType, WC_COMBOBOXW, L"", 95, 10, 155, 60, kTab | CBS_DROPDOWNLIST},
      {-1, WC_STATICW, L"Type of Event:", 10, 34, 80, 10},
      {id::kCreateEventType, WC_COMBOBOXW, L"", 95, 32, 155, 80, kTab | CBS_DROPDOWNLIST},
      {-1, WC_STATICW, L"Name/Title of Event:", 10, 56, 80, 10},
      {id::kCreateTitle, WC_EDITW, L"", 95, 54, 155, 12, kTab | ES_AUTOHSCROLL},
      {id::kCreateArchive, WC_BUTTONW, L"Archive On Server", 10, 74, 120, 10, kTab | BS_AUTOCHECKBOX},
      {id::kCreateSaveLocal, WC_BUTTONW, L"Save A Local Copy", 10, 88, 120, 10, kTab | BS_AUTOCHECKBOX},
      {id::kCreatePathLabel, WC_STATICW, L"File Path:", 10, 104, 40, 10, WS_CHILD},
      {id::kCreatePath, WC_EDITW, L"", 50, 102, 176, 12, kHiddenTab | ES_AUTOHSCROLL},
      {id::kCreateBrowse, WC_BUTTONW, L"...", 230, 102, 20, 12, kHiddenTab | BS_PUSHBUTTON},
      {id::kCreatePaidLabel, WC_STATICW, L"Paid Content:", 10, 122, 80, 10, WS_CHILD},
      {id::kCreateLiveLabel, WC_STATICW, L"Live", 20, 140, 40, 10, WS_CHILD},
      {id::kCreateLivePaid, WC_COMBOBOXW, L"", 62, 138, 50, 40, kPaidList},
      {id::kCreateLiveDollar, WC_STATICW, L"$", 120, 140, 8, 10, WS_CHILD},
      {id::kCreateLivePrice, WC_EDITW, L"", 130, 138, 50, 12, kHiddenTab | ES_AUTOHSCROLL},
      {id::kCreateArchiveLabel, WC_STATICW, L"Archive", 20, 162, 40, 10, WS_CHILD},
      {id::kCreateArchivePaid, WC_COMBOBOXW, L"", 62, 160, 50, 40, kPaidList},
      {id::kCreateArchiveDollar, WC_STATICW, L"$", 120, 162, 8, 10, WS_CHILD},
      {id::kCreateArchivePrice, WC_EDITW, L"", 130, 160, 50, 12, kHiddenTab | ES_AUTOHSCROLL},
      {IDOK, WC_BUTTONW, L"OK", 144, 188, 50, 14, kTab | BS_DEFPUSHBUTTON},
      {IDCANCEL, WC_BUTTONW, L"Cancel", 200, 188, 50, 14, kTab | BS_PUSHBUTTON},
  };
  return t;
}

void AddEntry(HWND list, const std::wstring& text) {
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// "<My Videos>/tavoran-live-<now>.mp4"; the current folder when there is no videos folder.
std::wstring DefaultPathIn(const std::wstring& folder) {
  return DefaultLocalCopyPath(folder.empty() ? L"." : folder, std::time(nullptr));
}

// The length test keeps substr from being given a start before the text; lower-casing the tail
// lets "show.MP4" pass.
bool EndsWithMp4(const std::wstring& path) {
  if (path.size() < 4) return false;
  std::wstring tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](wchar_t c) { return std::towlower(c); });
  return tail == L".mp4";
}

}  // namespace

// Splits at the first dot and checks both sides. "12.50" gives "12" and "50" and passes; "12.505"
// has three digits after the dot and fails; "1.2.3" leaves "2.3", whose dot is no digit, and
// fails. An empty side counts as digits, so ".5" passes, while a sign or a space does not.
bool IsValidPrice(const std::wstring& text) {
  const size_t dot = text.find(L'.');
  const auto digits = [](std::wstring_view part) {
    return std::all_of(part.begin(), part.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
  };
  if (dot == std::wstring::npos) return digits(text);
  const std::wstring_view whole(text.data(), dot);
  const std::wstring_view cents(text.data() + dot + 1, text.size() - dot - 1);
  return digits(whole) && digits(cents) && cents.size() <= 2;
}

// The settings are held by reference and written during OnOK, so they must outlive the dialog; the
// event types are moved into the dialog.
CCreateEventDialog::CCreateEventDialog(HWND parent, std::vector<EventType> eventTypes, NewEventSettings& settings,
                                       bool audioEnabled, bool videoEnabled, bool paidContent)
    : ui::Dialog(CreateEventTemplate()),
      parent_(parent),
      eventTypes_(std::move(eventTypes)),
      settings_(settings),
      audioEnabled_(audioEnabled),
      videoEnabled_(videoEnabled),
      paidContent_(paidContent) {}

BOOL CCreateEventDialog::OnInitDialog() {
  HWND broadcastTypes = GetDlgItem(id::kCreateBroadcastType);
  // Only the kinds the account allows are offered. With neither enabled the list stays empty, and
  // OnOK refuses for want of a broadcast type.
  if (videoEnabled_) AddEntry(broadcastTypes, kVideoAndAudioText);
  if (audioEnabled_) AddEntry(broadcastTypes, kAudioOnlyText);
  // The type list is not sorted, so an entry's index equals its place in eventTypes_. OnOK relies
  // on this, and adding CBS_SORT to that list would make it pick the wrong type.
  for (const EventType& type : eventTypes_) AddEntry(GetDlgItem(id::kCreateEventType), type.name);
  SetDlgItemTextW(m_hWnd, id::kCreateTitle, settings_.title.c_str());
  CheckDlgButton(m_hWnd, id::kCreateArchive, BST_CHECKED);
  // The path is filled in while its controls are still hidden, so ticking the box shows a usable
  // default.
  SetDlgItemTextW(m_hWnd, id::kCreatePath, DefaultPathIn(MyVideosFolder()).c_str());
  // No entry is selected here, so the operator has to choose FREE or PAID for both lists before OK
  // goes through.
  for (const int list : {id::kCreateLivePaid, id::kCreateArchivePaid}) {
    AddEntry(GetDlgItem(list), kPaid);
    AddEntry(GetDlgItem(list), kFree);
  }
  for (const int control : kPaidControls) ShowWindow(GetDlgItem(control), paidContent_ ? SW_SHOW : SW_HIDE);
  return TRUE;
}

// Only the two clicks handled here stop at this class; everything else, OK and Cancel included,
// goes on to the base dialog.
BOOL CCreateEventDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case id::kCreateSaveLocal: ShowLocalCopyControls(); return TRUE;
      case id::kCreateBrowse: OnBrowse(); return TRUE;
      default: break;
    }
  }
  return ui::Dialog::OnCommand(wParam, lParam);
}

void CCreateEventDialog::ShowLocalCopyControls() {
  const bool shown = IsDlgButtonChecked(m_hWnd, id::kCreateSaveLocal) == BST_CHECKED;
  for (const int control : kLocalCopyControls) ShowWindow(GetDlgItem(control), shown ? SW_SHOW : SW_HIDE);
}

// The operator picks a folder and the file name is made anew from the current time, replacing
// whatever stood in the path field. An empty choice leaves the field as it was.
void CCreateEventDialog::OnBrowse() {
  const std::wstring folder = ui::ChooseFolder(m_hWnd, L"", L"");
  if (!folder.empty()) SetDlgItemTextW(m_hWnd, id::kCreatePath, DefaultPathIn(folder).c_str());
}

std::wstring CCreateEventDialog::Text(int controlId) const {
  HWND control = GetDlgItem(controlId);
  const int length = GetWindowTextLengthW(control);
  // GetWindowTextW also writes a terminating null, so the buffer has one character more than the
  // text and is cut back afterwards.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

// No selection gives an empty text, which the callers treat as "not chosen".
std::wstring CCreateEventDialog::SelectedText(int listId) const {
  HWND list = GetDlgItem(listId);
  const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (selected < 0) return L"";
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, selected, 0);
  // An error length of -1 is raised to 0, so the size cannot wrap to a huge value.
  std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
  return text;
}

// The result is false in every case, so a check can show its message and fail in one return
// statement.
bool CCreateEventDialog::Refuse(const wchar_t* text, const wchar_t* title) {
  MessageBoxW(m_hWnd, text, title, MB_OK);
  return false;
}

void CCreateEventDialog::OnOK() {
  // ReadPaidChoices has already shown its message when it fails, so OnOK just returns and the
  // dialog stays open.
  if (paidContent_ && !ReadPaidChoices()) return;
  const std::wstring broadcastType = SelectedText(id::kCreateBroadcastType);
  const LRESULT eventType = SendDlgItemMessageW(m_hWnd, id::kCreateEventType, CB_GETCURSEL, 0, 0);
  // The index is checked against eventTypes_ because it is used to subscript that vector below.
  if (broadcastType.empty() || eventType < 0 || eventType >= static_cast<LRESULT>(eventTypes_.size())) {
    Refuse(L"Please choose a Broadcast Type, a Type of Event and supply a Name/Title for the Event.",
           kDefaultMessageTitle);
    return;
  }
  settings_.title = Text(id::kCreateTitle);
  // Both limits are inclusive: 1 to 50 characters pass, 51 are refused. The title is already in
  // the settings at this point, even when it is refused.
  if (settings_.title.empty() || settings_.title.size() > kMaxEventTitle) {
    Refuse(L"The Name/Title of an event has to be at least one character and at most 50 characters long.",
           L"Invalid Name/Title for event");
    return;
  }
  // The list is read by text because its indexes shift with the account: "Audio only" is entry 1
  // when video is offered too, and entry 0 when it is not.
  settings_.broadcastType = broadcastType == kAudioOnlyText ? kBroadcastAudioOnly : kBroadcastVideoAndAudio;
  const EventType& chosen = eventTypes_[static_cast<size_t>(eventType)];
  settings_.eventTypeId = chosen.id;
  settings_.eventTypeName = chosen.name;
  settings_.eventTypeTable = chosen.table;
  settings_.eventTypeActive = chosen.active;
  settings_.archiveOnServer = IsDlgButtonChecked(m_hWnd, id::kCreateArchive) == BST_CHECKED;
  settings_.saveLocalCopy = IsDlgButtonChecked(m_hWnd, id::kCreateSaveLocal) == BST_CHECKED;
  // The path is checked only when a copy is wanted. This must stay ahead of EndDialog, which
  // closes the dialog with IDOK.
  if (settings_.saveLocalCopy && !ReadLocalCopy()) return;
  EndDialog(IDOK);
}

bool CCreateEventDialog::ReadPaidChoices() {
  const std::wstring live = SelectedText(id::kCreateLivePaid);
  const std::wstring archive = SelectedText(id::kCreateArchivePaid);
  if (live.empty() || archive.empty()) {
    return Refuse(L"Choose FREE or PAID.", L"No option choosen for paid content");
  }
  settings_.paidLive = live == kPaid;
  settings_.paidArchive = archive == kPaid;
  // Cleared first, so a price read in an earlier refused attempt does not remain after the
  // operator switches to FREE.
  settings_.livePrice = 0;
  settings_.archivePrice = 0;
  // A price is read only for a PAID choice, so text left in the price field of a FREE one is
  // ignored. Both formats are checked before either amount: with an empty live price and "abc" for
  // the archive, the archive message comes first.
  if (settings_.paidLive && !ReadPrice(id::kCreateLivePrice, L"Live", settings_.livePrice)) return false;
  if (settings_.paidArchive && !ReadPrice(id::kCreateArchivePrice, L"Archive", settings_.archivePrice)) return false;
  // Zero covers an empty field as well as "0" and "0.00", since IsValidPrice accepts them all.
  if (settings_.paidLive && settings_.livePrice == 0) {
    return Refuse(L"You have choosen the PAID option for Live. Please specify a price.", L"Invalid price specified");
  }
  if (settings_.paidArchive && settings_.archivePrice == 0) {
    return Refuse(L"You have choosen the PAID option for Archive. Please specify a price.", L"Invalid price specified");
  }
  return true;
}

bool CCreateEventDialog::ReadPrice(int editId, const wchar_t* which, double& price) {
  const std::wstring text = Text(editId);
  // A refused text leaves price untouched; `which` only names the field in the message.
  if (!IsValidPrice(text)) {
    const std::wstring message = std::wstring(L"The dollar price for ") + which + L" is invalid.";
    return Refuse(message.c_str(), L"Invalid Dollar Price");
  }
  // IsValidPrice has passed the text, so wcstod meets only digits and at most one dot.
  price = text.empty() ? 0 : std::wcstod(text.c_str(), nullptr);
  return true;
}

// The whole path is taken (never cut), so the recording goes where the operator said.
bool CCreateEventDialog::ReadLocalCopy() {
  settings_.localCopyPath = Text(id::kCreatePath);
  if (settings_.localCopyPath.empty()) {
    return Refuse(L"\"Save local Copy\" is checked. You have to supply a path to a file.",
                  L"Invalid file path for local copy");
  }
  // Only the ending is examined; whether the folder exists or can be written to is not checked
  // here.
  if (!EndsWithMp4(settings_.localCopyPath)) return Refuse(L"Illegal file name. mp4 files only.", L"Invalid file name");
  return true;
}

}  // namespace tavoran
