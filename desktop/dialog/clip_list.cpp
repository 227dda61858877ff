// The main dialog's clip list: the list view of media files in play order
// kept in step with the engine's clip list ("Clip." commands), the play and
// stop of a clip, the behaviour popup, the engine's clip events and the time
// label the position thread feeds.
//
// Threads: the UI thread runs everything here; the position thread
// (clip_position_poller.h) only reads the engine and posts kClipTimeMessage.
// Locks: m_csClipList, then m_csClipTime; the engine is never called while
// either is held (an engine call that needs this thread, or an engine lock a
// caller holds, would otherwise deadlock).
#include "dialog/clip_list.h"

#include <cwchar>
#include <vector>

#include "common/debuglog.h"
#include "dialog/dialog_utils.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "dialog/media_file_filter.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/menus.h"
#include "winbase/sync.h"
#include "winbase/waitable.h"

namespace tavoran {
namespace {

constexpr int kAddFileBuffer = 500;
// The message is sent, not posted, so the list is done with lParam on return and callers can pass
// structures from their own stack.
LRESULT List(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendDlgItemMessageW(dialog, id::kClipList, message, wParam, lParam);
}

// Only the state bits in `mask` change, so selection, overlay and playing mark can be set
// independently. An index of -1 addresses every row.
void SetItemState(HWND dialog, int index, UINT state, UINT mask) {
  LVITEMW item{};
  item.state = state;
  item.stateMask = mask;
  List(dialog, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// The overlay of a behaviour (none for -1).
void SetOverlay(HWND dialog, int index, int behaviour) {
  // Overlay numbers start at 1 and 0 means none, hence the + 1: behaviour 0 uses overlay 1 and
  // behaviour 4 uses overlay 5.
  SetItemState(dialog, index, behaviour >= 0 ? INDEXTOOVERLAYMASK(static_cast<UINT>(behaviour + 1)) : 0,
               LVIS_OVERLAYMASK);
}

void SetPlayingMark(HWND dialog, int index, bool playing) {
  // m_nPlayingClip is -1 while nothing plays, and the list would take -1 as all rows; the check
  // keeps such a call from touching every mark.
  if (index >= 0) SetItemState(dialog, index, playing ? INDEXTOSTATEIMAGEMASK(1) : 0, LVIS_STATEIMAGEMASK);
}

void SetItemTextAndImage(HWND dialog, int index, const std::wstring& text) {
  LVITEMW item{};
  // State is not in the mask, so the overlay, selection and playing mark stay with the row and do
  // not follow the text. MoveClipItem has to move them itself.
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = index;
  item.pszText = const_cast<LPWSTR>(text.c_str());
  item.iImage = ClipImage(text);
  List(dialog, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void SelectAndFocus(HWND dialog, int index) {
  // Clearing every row first leaves `index` as the only selected row, which SelectedClip relies on
  // to find it.
  SetItemState(dialog, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SetItemState(dialog, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

}  // namespace

int CMfcTestDlg::ClipCount() const { return static_cast<int>(List(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }

int CMfcTestDlg::SelectedClip() const {
  // The search begins after the given row, so -1 includes row 0. The answer is the first selected
  // row, or -1 without a selection.
  return static_cast<int>(List(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The whole text, however long: the buffer grows until the text fits.
std::wstring CMfcTestDlg::ClipText(int index) const {
  for (size_t size = 260;; size *= 2) {
    std::wstring text(size, L'\0');
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(size);
    if (!List(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return {};
    text.resize(std::wcslen(text.c_str()));
    // A text that fills the buffer may have been cut, so it is read again at double size: with 260
    // characters, a length of 258 is accepted and 259 leads to a second read with 520.
    if (text.size() < size - 1) return text;
  }
}

int CMfcTestDlg::FindClip(const std::wstring& path) const {
  for (int i = 0, count = ClipCount(); i < count; ++i) {
    // The comparison is exact, including case, so two spellings of one path count as different
    // clips.
    if (ClipText(i) == path) return i;
  }
  return -1;
}

void CMfcTestDlg::MakeClipListImages() {
  m_clipImages = MakeClipImages();
  m_playingMarkImages = MakePlayingMarkImages();
  List(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_clipImages));
  List(m_hWnd, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(m_playingMarkImages));
}

void CMfcTestDlg::StartClipList() {
  m_clipPosition.Start(m_rtmpactivexdlg1.Dispatch(), m_rtmpactivexdlg1.ControlWindow(), m_hWnd);
  LoadFileList(m_clipListPath, 1, false);
}

// True means the command belongs to the clip list, even if a missing selection or a row at the end
// left nothing to do. False leaves the command to the caller.
bool CMfcTestDlg::OnClipCommand(WORD command) {
  switch (command) {
    case clipid::kAdd: OnBnClickedButtonAddFile(); return true;
    case clipid::kRemove: OnBnClickedButtonRemoveFile(); return true;
    case clipid::kPlay: OnBnClickedButtonPlayFile(); return true;
    case clipid::kStop: OnBnClickedButtonStopFile(); return true;
    case clipid::kSave: OnBnClickedButtonSaveFileList(); return true;
    case clipid::kLoad: OnBnClickedButtonLoadFileList(); return true;
    case id::kClipMoveUp: {
      const int from = SelectedClip();
      if (from >= 1) MoveClipItem(from, from - 1);
      return true;
    }
    case id::kClipMoveDown: {
      const int from = SelectedClip();
      if (from >= 0 && from + 1 < ClipCount()) MoveClipItem(from, from + 1);
      return true;
    }
    default: break;
  }
  if (command < kCommandFirstBehaviour || command > kCommandLastBehaviour) return false;
  if (const int selected = SelectedClip(); selected >= 0) {
    // Popup commands follow behaviour order, so the offset is the behaviour: 32781 - 32779 = 2,
    // sent to the engine as the path followed by ",2".
    const int behaviour = command - kCommandFirstBehaviour;
    wchar_t argument[32];
    std::swprintf(argument, std::size(argument), L",%i", behaviour);
    m_rtmpactivexdlg1.ControlCommand(L"Clip.SetBehaviour", ClipText(selected) + argument);
    SetOverlay(m_hWnd, selected, behaviour);
  }
  return true;
}

BOOL CMfcTestDlg::OnNotify(WPARAM, LPARAM lParam, LRESULT*) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (!header || header->idFrom != static_cast<UINT_PTR>(id::kClipList)) return FALSE;
  if (header->code == NM_CLICK) OnClipListClick();
  if (header->code == NM_DBLCLK) OnBnClickedButtonPlayFile();
  // Clicks are only observed; FALSE is returned for handled notifications as well.
  return FALSE;
}

void CMfcTestDlg::OnBnClickedButtonAddFile() {
  const bool videoFirst = ListText(id::kVideoDevice) != kNoVideo && m_newEvent.broadcastType != kBroadcastAudioOnly;
  wchar_t path[kAddFileBuffer] = {};
  if (ChooseOpenFile(m_hWnd, path, kAddFileBuffer, MediaFileFilter(videoFirst), nullptr) == 0) {
    AddFileToList(path, 0, true);
  }
}

// Returns true only for a newly added clip. A path already listed is selected instead, which keeps
// paths unique; FindClip and the engine commands identify a clip by its path alone. `interactive`
// decides only whether a refusal is shown to the user.
bool CMfcTestDlg::AddFileToList(const std::wstring& path, int behaviour, bool interactive) {
  orvaDbgLog(TRACE, 7, L"AddFileToList:+\n");
  if (path.empty()) {
    orvaDbgLog(TRACE, 0, L"AddFileToList:- Invalid filename.\n");
    return false;
  }
  if (const int listed = FindClip(path); listed >= 0) {
    SelectAndFocus(m_hWnd, listed);
    return false;
  }
  // The engine decides first and 0 means accepted, so a refused clip never gets a row.
  const LONG answer = m_rtmpactivexdlg1.ControlCommand(L"Clip.Add", path);
  if (answer == 0) {
    {
      // The inner block releases the lock before "Clip.SetBehaviour" is sent, as the engine must
      // not be called while it is held.
      COwnedLockGuard guard(*m_csClipList);
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_IMAGE;
      // Inserting at the current count appends the row. The overlay goes to the index the list
      // answers with.
      item.iItem = ClipCount();
      item.pszText = const_cast<LPWSTR>(path.c_str());
      item.iImage = ClipImage(path);
      SetOverlay(m_hWnd, static_cast<int>(List(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item))),
                 behaviour);
    }
    orvaDbgLog(TRACE, 3, L"Adding action %i for file: %s\n", behaviour, path.c_str());
    wchar_t argument[32];
    std::swprintf(argument, std::size(argument), L",%i", behaviour);
    m_rtmpactivexdlg1.ControlCommand(L"Clip.SetBehaviour", path + argument);
    return true;
  }
  if (!interactive) return false;
  if (answer == kClipAudioNotCompatible || answer == kClipVideoNotCompatible) {
    MessageBoxW(m_hWnd,
                L"File could not be added, because it is not compatible with the selected broadcast mode (Audio/Video "
                L"Only or Video+Audio).",
                L"TCW4", MB_OK);
  } else {
    wchar_t text[64];
    std::swprintf(text, std::size(text), L"Adding file failed. (%x)", static_cast<unsigned>(answer));
    MessageBoxW(m_hWnd, text, L"TCW4", MB_OK);
  }
  return false;
}

void CMfcTestDlg::OnBnClickedButtonRemoveFile() {
  const int selected = SelectedClip();
  if (selected < 0) return;
  if (m_rtmpactivexdlg1.ControlCommand(L"Clip.Remove", ClipText(selected)) == -1) {
    MessageBoxW(m_hWnd, L"File cannot be removed from the list, because it is playing.", L"TCW4", MB_OK);
    return;
  }
  COwnedLockGuard guard(*m_csClipList);
  // Rows after the deleted one move up, so the stored index must follow: with row 3 playing and
  // row 1 removed it becomes 2. The mark itself moves with its row.
  if (m_nPlayingClip > selected) --m_nPlayingClip;
  List(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(selected), 0);
}

void CMfcTestDlg::OnBnClickedButtonPlayFile() {
  const int selected = SelectedClip();
  if (selected < 0) return;
  const std::wstring text = ClipText(selected);
  {
    // The old mark, the index and the new mark change under one lock, which ends before the engine
    // call below.
    COwnedLockGuard guard(*m_csClipList);
    SetPlayingMark(m_hWnd, m_nPlayingClip, false);
    m_nPlayingClip = selected;
    SetPlayingMark(m_hWnd, selected, true);
  }
  // The engine's answer to "Clip.Start" is used as the clip's duration.
  ShowClipStart(m_rtmpactivexdlg1.ControlCommand(L"Clip.Start", text));
  // Set after ShowClipStart has stored the duration and reset the last position, so whoever reacts
  // to the event finds the new clip's values.
  SetEvent(m_clipPosition.Time().playing);
  orvaDbgLog(TRACE, 9, L"CMfcTestDlg::OnBnClickedButtonPlayFile: \"Starting\" time display\n");
}

// A clip starts: its duration is stored and shown from 0.
void CMfcTestDlg::ShowClipStart(LONG duration) {
  ClipTime& time = m_clipPosition.Time();
  // OnClipEvent calls this with the clip list lock held, so the time lock is taken second. Code
  // holding the time lock must not go on to take the list lock.
  COwnedLockGuard guard(time.lock);
  time.duration = duration;
  time.lastPosition = 0;
  SetStaticText(clipid::kTime, FormatClipTime(0, duration));
}

void CMfcTestDlg::OnBnClickedButtonStopFile() {
  m_rtmpactivexdlg1.ControlCommand(L"Clip.Stop", L"0");
  StopClipTimeDisplay(L"CMfcTestDlg::OnBnClickedButtonStopFile: Stopping time display\n");
}

// No clip plays any more: the label goes back to the duration and the playing mark goes.
void CMfcTestDlg::StopClipTimeDisplay(const wchar_t* logLine) {
  ClipTime& time = m_clipPosition.Time();
  // From here on OnClipListClick may use the time label again for the selected clip's duration.
  ResetEvent(time.playing);
  orvaDbgLog(TRACE, 9, L"%s", logLine);
  COwnedLockGuard listGuard(*m_csClipList);
  {
    // This lock covers only the reset and is released before OnClipTimeUpdate asks for the label
    // text.
    COwnedLockGuard timeGuard(time.lock);
    time.position = 0;
  }
  OnClipTimeUpdate();
  // The mark is cleared through the old index, so this has to come before m_nPlayingClip becomes
  // -1.
  SetPlayingMark(m_hWnd, m_nPlayingClip, false);
  m_nPlayingClip = -1;
}

void CMfcTestDlg::OnClipTimeUpdate() { SetStaticText(clipid::kTime, m_clipPosition.LabelText()); }

// The engine is asked first; only a move it made changes the list, so both lists keep one order.
void CMfcTestDlg::MoveClipItem(int from, int to) {
  // Both texts are read up front, because the rows are later overwritten with each other's
  // content.
  const std::wstring moved = ClipText(from), other = ClipText(to);
  if (m_rtmpactivexdlg1.ControlCommand(to < from ? L"Clip.MoveUp" : L"Clip.MoveDown", moved) != 0) return;
  // Both behaviours are fetched before the lock is taken, in keeping with the rule against engine
  // calls under it.
  const LONG movedBehaviour = m_rtmpactivexdlg1.ControlCommand(L"Clip.GetBehaviour", moved);
  const LONG otherBehaviour = m_rtmpactivexdlg1.ControlCommand(L"Clip.GetBehaviour", other);
  COwnedLockGuard guard(*m_csClipList);
  // No row is deleted or inserted; the two neighbours swap text, picture and overlay in place.
  SetItemTextAndImage(m_hWnd, to, moved);
  SetItemTextAndImage(m_hWnd, from, other);
  SelectAndFocus(m_hWnd, to);
  SetOverlay(m_hWnd, to, movedBehaviour);
  SetOverlay(m_hWnd, from, otherBehaviour);
  // The playing clip may be either of the two. With row 2 moved to row 1, a playing index of 2
  // becomes 1 and a playing index of 1 becomes 2; an index elsewhere stays.
  if (m_nPlayingClip == from || m_nPlayingClip == to) {
    const int playing = m_nPlayingClip == from ? to : from;
    SetPlayingMark(m_hWnd, m_nPlayingClip, false);
    SetPlayingMark(m_hWnd, playing, true);
    m_nPlayingClip = playing;
  }
}

void CMfcTestDlg::OnClipListClick() {
  const int selected = SelectedClip();
  // While a clip plays the label belongs to it, so a click changes nothing. The wait of at most 5
  // ms serves as a test of the event.
  if (WaitForSingleObject(m_clipPosition.Time().playing, 5) == WAIT_OBJECT_0 || selected < 0) return;
  SetStaticText(clipid::kTime,
                FormatClipTime(0, m_rtmpactivexdlg1.ControlCommand(L"Clip.Duration", ClipText(selected))));
}

bool CMfcTestDlg::OnClipListContextMenu(HWND window, POINT at) {
  HWND list = GetDlgItem(id::kClipList);
  if (!list || window != list) return false;
  RECT place{};
  GetWindowRect(list, &place);
  const int selected = SelectedClip();
  // The right and bottom edges lie outside the rectangle. The click still counts as handled here,
  // only without a menu.
  if (at.x < place.left || at.x >= place.right || at.y < place.top || at.y >= place.bottom || selected < 0) {
    return true;
  }
  LONG behaviour = m_rtmpactivexdlg1.ControlCommand(L"Clip.GetBehaviour", ClipText(selected));
  // Any answer outside 1 to 4, such as -1 for no known behaviour, falls back to 0, so exactly one
  // entry gets the check mark.
  if (behaviour < 1 || behaviour >= kClipBehaviourCount) behaviour = 0;
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | MF_DISABLED, kCommandAtEnd, L"At End");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  for (int i = 0; i < kClipBehaviourCount; ++i) {
    AppendMenuW(menu, MF_STRING, kCommandFirstBehaviour + i, kClipBehaviourTexts[static_cast<size_t>(i)]);
  }
  // The default entry is drawn bold, which makes the disabled "At End" look like a heading. FALSE
  // selects it by command, not by position.
  SetMenuDefaultItem(menu, kCommandAtEnd, FALSE);
  CheckMenuItem(menu, kCommandFirstBehaviour + static_cast<UINT>(behaviour), MF_BYCOMMAND | MF_CHECKED);
  // The choice arrives at the dialog as an ordinary command in the range OnClipCommand handles.
  // The call returns once the menu has closed, so it can be destroyed next.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
  DestroyMenu(menu);
  return true;
}

// The engine is asked before the lists change and only the clips it removed
// leave the list. A playing clip is stopped first, as the engine keeps the
// clip on air (and the one after it) otherwise.
void CMfcTestDlg::ClearFileList(bool showMessage) {
  if (ClipCount() == 0) return;
  if (showMessage) {
    MessageBoxW(m_hWnd, L"Event Broadcast Type was changed. Removing all files from the list.", L"TCW4", MB_OK);
  }
  // Stopping also sets m_nPlayingClip to -1, so the deletions below have no playing index to
  // adjust.
  if (m_nPlayingClip != -1) OnBnClickedButtonStopFile();
  // The first pass only records answers, so row numbers stay valid while the engine is called
  // without the lock.
  std::vector<bool> removed;
  for (int i = 0, count = ClipCount(); i < count; ++i) {
    removed.push_back(m_rtmpactivexdlg1.ControlCommand(L"Clip.Remove", ClipText(i)) != -1);
  }
  COwnedLockGuard guard(*m_csClipList);
  // Deleting from the end keeps the lower indices right: for answers true, false, true, row 2
  // goes, then row 0, and the refused clip remains.
  for (int i = static_cast<int>(removed.size()); i-- > 0;) {
    if (removed[static_cast<size_t>(i)]) List(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(i), 0);
  }
}

// `value`: the behaviour of the clip that ended.
void CMfcTestDlg::OnClipEvent(int value) {
  constexpr const wchar_t* kStopping = L"CMfcTestDlg::OnEventRtmpactivexdlg1: Stopping time display\n";
  // After behaviours 0, 1 and 3 (next, first, loop) a clip goes on playing, so the engine is asked
  // which one. If that clip is not in the list, control falls through to the stop below.
  if (value == 0 || value == 1 || value == 3) {
    const std::wstring current = m_rtmpactivexdlg1.GetCurrentClip();
    if (const int found = FindClip(current); found >= 0) {
      // Asked before the lock is taken, for the same reason as in MoveClipItem.
      const LONG duration = m_rtmpactivexdlg1.ControlCommand(L"Clip.Duration", current);
      COwnedLockGuard guard(*m_csClipList);
      SetPlayingMark(m_hWnd, m_nPlayingClip, false);
      SetPlayingMark(m_hWnd, found, true);
      ShowClipStart(duration);
      m_nPlayingClip = found;
      SetEvent(m_clipPosition.Time().playing);
      orvaDbgLog(TRACE, 9, L"CMfcTestDlg::OnEventRtmpactivexdlg1: \"Starting\" time display\n");
      return;
    }
  }
  // Behaviour 4 also ends the broadcast. Behaviour 2, back to the live source, only clears the
  // time display and the mark.
  if (value == 4) OnBnClickedStop();
  StopClipTimeDisplay(kStopping);
}

}  // namespace tavoran
