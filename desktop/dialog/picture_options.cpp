// The options panel's picture settings: the text or image overlay with its
// position and refresh interval, the mixing layout buttons, deinterlacing,
// the capture device's settings page, and the capture size and frame-rate
// lists filled from what the engine reports for video source 0.
#include <algorithm>
#include <array>
#include <charconv>
#include <cwchar>
#include <span>
#include <string_view>
#include <vector>

#include "app/app_tables.h"
#include "dialog/broadcast_texts.h"
#include "dialog/dialog_utils.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "ui/controls.h"
#include "winbase/format.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

constexpr int kOverlayBrowse = 20311, kRefreshLabel = 2013, kRefreshCheck = 2029, kPositionLabel = 2023,
              kDeinterlace = 2040;
// Order matters: a button's place here plus one is the overlay position, so 1556 gives 1 and 1559
// gives 4, as their captions say.
constexpr int kOverlayCorners[] = {1556, 1557, 1558, 1559};
constexpr const wchar_t* kRefreshMilliseconds[] = {L"1000", L"2000", L"4000", L"8000"};

// The mixing layout buttons and the VideoMixer value each puts.
struct MixLayout {
  int button;
  LONG videoMixer;
};
// The ids do not rise with the values (1551 puts 23, 1550 puts 24), so the pairs are written out.
// SyncControlsFromEngine recognises a layout by the range 23 to 28; a value outside it needs that
// range widened.
constexpr MixLayout kMixLayouts[] = {{1551, 23}, {1550, 24}, {1553, 25}, {1552, 26}, {1554, 27}, {1555, 28}};

constexpr std::array<const wchar_t*, 4> kCardSizes = {L"480x360", L"640x480", L"1280x720", L"1920x1080"};
constexpr std::array<const wchar_t*, 20> kFixedSizes = {
    L"160x120",  L"176x144",  L"320x240",  L"352x288",   L"480x270",   L"480x360",  L"640x360",
    L"640x480",  L"720x480",  L"720x576",  L"800x600",   L"960x720",   L"1024x768", L"1280x720",
    L"1280x960", L"1440x720", L"1440x900", L"1440x1080", L"1600x1200", L"1920x1080"};
constexpr std::array<const wchar_t*, 15> kFixedFrameRates = {L"25", L"30", L"24", L"20", L"15", L"12",    L"10",   L"8",
                                                             L"6",  L"5",  L"1",  L"60", L"50", L"29.97", L"59.94"};
// This is no number, so DecimalNumber turns it into 0 and ApplyFrameRate sends the engine a rate
// of 0.
constexpr const wchar_t* kCardFrameRate = L"Auto";

// Any name the capture card's filter gives itself begins with its first name.
bool IsCardDevice(const std::wstring& deviceText) {
  return std::wstring_view(deviceText).substr(0, std::wcslen(kCardVideoNames[0])) == kCardVideoNames[0];
}

struct FrameSize {
  LONG width;
  LONG height;
};

// "WIDTHxHEIGHT" split at its first "x".
FrameSize SplitSize(const std::wstring& text) {
  // "1280x720" gives 1280 and 720; a text without an "x" gets height 0.
  const size_t x = text.find(L'x');
  return {LeadingNumber(text), x == std::wstring::npos ? 0 : LeadingNumber(text.substr(x + 1))};
}

std::vector<std::wstring> Entries(HWND list) {
  std::vector<std::wstring> entries;
  const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, i, 0);
    // CB_GETLBTEXTLEN does not count the terminator that CB_GETLBTEXT writes, hence one character
    // more, cut off again below. A length of CB_ERR (-1) is taken as 0, so the entry becomes an
    // empty text and later entries keep their index.
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    entries.push_back(std::move(text));
  }
  return entries;
}

int IndexOf(const std::vector<std::wstring>& entries, const std::wstring& text) {
  const auto found = std::find(entries.begin(), entries.end(), text);
  return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

int FirstBeginningWith(const std::vector<std::wstring>& entries, const wchar_t* prefix) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const std::wstring& e) { return e.starts_with(prefix); });
  return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

// The selected entry's text, empty without a selection.
std::wstring SelectedText(HWND list) {
  const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return {};
  const std::vector<std::wstring> entries = Entries(list);
  return static_cast<size_t>(selected) < entries.size() ? entries[static_cast<size_t>(selected)] : L"";
}

void Refill(HWND list, std::span<const wchar_t* const> texts) {
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // The lists have no CBS_SORT style, so entries keep the order of adding and a list index equals
  // the array index.
  for (const wchar_t* text : texts) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// A decimal number with a point, whatever the locale; 0 for text that is none.
double DecimalNumber(const std::wstring& text) {
  const std::string narrow = winbase::ToNarrow(text);
  double value = 0;
  if (std::from_chars(narrow.data(), narrow.data() + narrow.size(), value).ec != std::errc()) return 0;
  return value;
}

}  // namespace

bool CMfcTestDlg::OnPictureCommand(WORD command, WORD notification) {
  // Leaving the edit field is the one event handled here that is not a click, so it is tested
  // before the BN_CLICKED filter.
  if (command == id::kOverlayText && notification == CBN_KILLFOCUS) {
    OnOverlayTextTyped();
    return true;
  }
  if (notification != BN_CLICKED) return false;
  for (size_t corner = 0; corner < std::size(kOverlayCorners); ++corner) {
    if (command != kOverlayCorners[corner]) continue;
    // Kept in the member so that a later toggle of the overlay check box uses the same position
    // again.
    m_nOverlayPosition = static_cast<int>(corner) + 1;
    ApplyOverlay(m_nOverlayPosition);
    return true;
  }
  for (const MixLayout& layout : kMixLayouts) {
    if (command != layout.button) continue;
    m_rtmpactivexdlg1.SetVideoMixer(layout.videoMixer);
    return true;
  }
  switch (command) {
    case id::kOverlay: OnOverlayChanged(); return true;
    case kOverlayBrowse: OnChooseOverlayFile(); return true;
    case kRefreshCheck: ApplyOverlayRefresh(); return true;
    case kDeinterlace:
      m_rtmpactivexdlg1.SetConfig(L"DeinterlacingMode", Checked(kDeinterlace) ? L"2" : L"0");
      return true;
    case id::kDeviceSettings: m_rtmpactivexdlg1.SetConfig(L"ShowPropertyPageVideoSource", L"1"); return true;
    default: return false;
  }
}

void CMfcTestDlg::OnOverlayChanged() {
  ApplyOverlay(m_nOverlayPosition);
  ShowOverlayControls();
}

// Sends the overlay's text, position and refresh interval together, from what the controls hold.
// Effect 0 is the off state, which is why the position buttons count from 1.
void CMfcTestDlg::ApplyOverlay(int position) {
  if (!Checked(id::kOverlay)) {
    Show(id::kOverlayText, false);
    m_rtmpactivexdlg1.SetTextOverlayText(L"");
    m_rtmpactivexdlg1.SetVideoEffect(0);
    m_rtmpactivexdlg1.SetConfig(L"RefreshOverlaysInterval", L"0");
    return;
  }
  Show(id::kOverlayText, true);
  m_rtmpactivexdlg1.SetTextOverlayText(ListText(id::kOverlayText));
  m_rtmpactivexdlg1.SetVideoEffect(position);
  ApplyOverlayRefresh();
}

// Follows the check box alone and sends the engine nothing, so SyncControlsFromEngine can use it
// once a loaded profile has set the box.
void CMfcTestDlg::ShowOverlayControls() {
  const bool shown = Checked(id::kOverlay);
  for (int control : {static_cast<int>(id::kOverlayText), kOverlayBrowse, kRefreshLabel, kRefreshCheck,
                      id::kOverlayRefreshList, kPositionLabel}) {
    Show(control, shown);
  }
  for (int corner : kOverlayCorners) Show(corner, shown);
  EnableWindow(GetDlgItem(kPositionLabel), shown ? TRUE : FALSE);
}

void CMfcTestDlg::ApplyOverlayRefresh() {
  const LRESULT entry = SendDlgItemMessageW(m_hWnd, id::kOverlayRefreshList, CB_GETCURSEL, 0, 0);
  // Entry 0, no selection (CB_ERR, -1) and an index past the table all give 1000; entry 2 gives
  // 4000. With the box cleared, 0 is sent whatever is selected.
  const wchar_t* interval = entry >= 1 && entry < static_cast<LRESULT>(std::size(kRefreshMilliseconds))
                                ? kRefreshMilliseconds[entry]
                                : kRefreshMilliseconds[0];
  m_rtmpactivexdlg1.SetConfig(L"RefreshOverlaysInterval", Checked(kRefreshCheck) ? interval : L"0");
}

void CMfcTestDlg::OnChooseOverlayFile() {
  wchar_t path[500] = {};
  if (ChooseOpenFile(m_hWnd, path, static_cast<int>(std::size(path)), L"Image Files|*.bmp;*.png;*.jpg|Text Files|*.txt",
                     nullptr) != 0) {
    return;
  }
  // The path goes into the same list as typed texts, and has to be there first: OnOverlayChanged
  // reads the text it sends from that list.
  SelectListText(id::kOverlayText, path);
  OnOverlayChanged();
}

// A typed overlay text joins the list unless an entry already begins with it;
// a new one is selected, as typing leaves the old selection in place.
void CMfcTestDlg::OnOverlayTextTyped() {
  wchar_t typed[1024] = {};
  GetWindowTextW(GetDlgItem(id::kOverlayText), typed, static_cast<int>(std::size(typed)));
  // With "Hello" in the list, leaving the field at "Hel" adds nothing. An empty field matches the
  // first entry, so it adds nothing either unless the list is empty.
  if (FirstBeginningWith(Entries(GetDlgItem(id::kOverlayText)), typed) < 0) SelectListText(id::kOverlayText, typed);
  OnOverlayChanged();
}

// The entries are the card's four sizes, the device's own, or a fixed list;
// of the device's own the one nearest below 800 pixels wide is preferred,
// else the narrowest from 800 up.
void CMfcTestDlg::FillFrameSizeList() {
  HWND list = GetDlgItem(id::kCaptureSize);
  // Read before the reset, which drops the entries and the selection with them.
  const std::wstring previous = SelectedText(list);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const LONG reported = m_rtmpactivexdlg1.GetNumberOfResolutions(0);
  int below = -1, above = -1;
  if (IsCardDevice(ListText(id::kVideoDevice))) {
    Refill(list, kCardSizes);
  } else if (reported < 1) {
    Refill(list, kFixedSizes);
  } else {
    LONG belowWidth = 0, aboveWidth = 0;
    for (LONG i = 0; i < reported; ++i) {
      const std::wstring size = m_rtmpactivexdlg1.GetResolution(i, 0);
      // Size i lands at list index i, so below and above can serve as selections directly.
      SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size.c_str()));
      const LONG width = LeadingNumber(size);
      // The widest size under 800 wins, and of equal widths the last reported; from 800 up the
      // narrowest wins, and of equal widths the first. For 320x240, 640x480 and 1280x720, below
      // ends at 1 and above at 2.
      if (width < 800 && (below < 0 || 800 - width <= 800 - belowWidth)) {
        below = static_cast<int>(i);
        belowWidth = width;
      } else if (width >= 800 && (above < 0 || width < aboveWidth)) {
        above = static_cast<int>(i);
        aboveWidth = width;
      }
    }
  }
  const std::vector<std::wstring> entries = Entries(list);
  int selected = IndexOf(entries, previous);
  // The first candidate that is not -1 counts, and only if the previous size is gone. The card's
  // list and the fixed list leave below and above at -1 and so come to 640x480, at index 1 or 7.
  for (int candidate : {below, above, IndexOf(entries, L"640x480"), 0}) {
    if (selected < 0) selected = candidate;
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the frame rates are brought in line by the direct call
  // that follows.
  SendMessageW(list, CB_SETCURSEL, selected, 0);
  FollowCaptureSize();
}

// The order counts: FillFrameRateList reads colour space 0, which the first call has the engine
// collect for the new size.
void CMfcTestDlg::FollowCaptureSize() {
  const FrameSize size = SplitSize(ListText(id::kCaptureSize));
  m_rtmpactivexdlg1.GetNumberOfColorSpaces(size.width, size.height, 0);  // the engine collects the size's formats
  FillFrameRateList();
}

void CMfcTestDlg::FillFrameRateList() {
  HWND list = GetDlgItem(id::kFrameRate);
  const std::wstring previous = SelectedText(list);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const FrameSize size = SplitSize(ListText(id::kCaptureSize));
  const std::wstring colourSpace = m_rtmpactivexdlg1.GetColorSpace(0, 0);
  const LONG reported = m_rtmpactivexdlg1.GetNumberOfFramerates(size.width, size.height, colourSpace, 0);
  for (LONG i = 0; i < reported; ++i) {
    const std::wstring rate = winbase::FormatW(L"%.2f", m_rtmpactivexdlg1.GetFramerate(i, 0));
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rate.c_str()));
  }
  if (IsCardDevice(ListText(id::kVideoDevice))) {
    // Replaces any rates the loop has just added: for the card "Auto" is the only entry.
    Refill(list, std::span(&kCardFrameRate, 1));
  } else if (reported == 0) {
    Refill(list, kFixedFrameRates);
  }
  const std::vector<std::wstring> entries = Entries(list);
  int selected = IndexOf(entries, previous);
  // The prefix finds both "30.00" from a device and "30" from the fixed list, where 30 is taken
  // though 25 stands first. "Auto" matches neither and is reached by index 0.
  for (int candidate : {FirstBeginningWith(entries, L"30"), FirstBeginningWith(entries, L"25"), 0}) {
    if (selected < 0) selected = candidate;
  }
  SendMessageW(list, CB_SETCURSEL, selected, 0);
}

void CMfcTestDlg::SelectFrameRateOf(double rate) {
  const std::vector<std::wstring> entries = Entries(GetDlgItem(id::kFrameRate));
  // Device rates are listed with two decimals and the fixed ones in short form, so 30 is looked
  // for as "30.00" and then as "30". Without a match the selection stays as it was.
  for (const wchar_t* format : {L"%.2f", L"%g"}) {
    if (const int entry = IndexOf(entries, winbase::FormatW(format, rate)); entry >= 0) {
      SendDlgItemMessageW(m_hWnd, id::kFrameRate, CB_SETCURSEL, entry, 0);
      return;
    }
  }
}

void CMfcTestDlg::ApplyFrameRate() { m_rtmpactivexdlg1.SetVideoFrameRate(DecimalNumber(ListText(id::kFrameRate))); }

}  // namespace tavoran
