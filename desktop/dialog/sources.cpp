// The main dialog's sources and bitrates as the engine gets them: the video
// selection (a device, a media file, a network stream, the capture card), the
// audio device, and the two bitrate lists.
#include <algorithm>
#include <cwctype>

#include "app/app_tables.h"
#include "common/debuglog.h"
#include "dialog/broadcast_texts.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"

namespace tavoran {
namespace {

inline constexpr LONG kMediaFileSource = 101, kUdpStreamSource = 105, kCaptureCardSource = 110;
constexpr int kMixingLabel = 2009;

bool EndsWithAnyOf(const std::wstring& lowered, std::initializer_list<const wchar_t*> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](const wchar_t* ending) { return lowered.ends_with(ending); });
}

bool IsCardVideo(const std::wstring& text) {
  return std::find(kCardVideoNames.begin(), kCardVideoNames.end(), text) != kCardVideoNames.end();
}

// The special source a video list text names, 0 for none: a media file by its
// extension, a UDP stream by its scheme, the capture card by its names.
LONG SpecialVideoSource(const std::wstring& text) {
  std::wstring lowered = text;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](wchar_t c) { return std::towlower(c); });
  if (EndsWithAnyOf(lowered, {L".mpg", L".avi", L".mp4", L".wmv", L".wma", L".mp3", L".mov", L".wav"})) {
    return kMediaFileSource;
  }
  if (lowered.starts_with(L"udp://")) return kUdpStreamSource;
  if (IsCardVideo(text)) return kCaptureCardSource;
  return 0;
}

}  // namespace

std::wstring CMfcTestDlg::ListText(int controlId) const {
  HWND list = GetDlgItem(controlId);
  const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) {
    wchar_t typed[1024] = {};
    GetWindowTextW(list, typed, static_cast<int>(std::size(typed)));
    return typed;
  }
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, selected, 0);
  std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
  return text;
}

void CMfcTestDlg::SelectListText(int controlId, const std::wstring& text) {
  ComboSourceList list(m_hWnd, controlId);
  if (list.Find(text) < 0) list.Append(text);
  list.Select(list.Find(text));
}

void CMfcTestDlg::SelectExisting(int controlId, const std::wstring& text) {
  ComboSourceList list(m_hWnd, controlId);
  if (const int entry = list.Find(text); entry >= 0) list.Select(entry);
}

// A device below the engine's device count is that device by its index; the
// leading number names a source only in other texts (a file, a stream, a mode).
void CMfcTestDlg::ApplyVideoSource() {
  const std::wstring text = ListText(id::kVideoDevice);
  const LONG selected = static_cast<LONG>(SendDlgItemMessageW(m_hWnd, id::kVideoDevice, CB_GETCURSEL, 0, 0));
  const bool isDevice = selected >= 0 && selected < m_rtmpactivexdlg1.GetNumberOfVideoSources();
  LONG source = SpecialVideoSource(text);
  if (source == 0 && !isDevice) source = LeadingNumber(text);
  Show(id::kVideoMixing, true);
  Show(kMixingLabel, true);
  if (source < 1) {
    m_rtmpactivexdlg1.SetVideoSource(selected);
  } else {
    m_rtmpactivexdlg1.SetVideoSource(source);
    m_rtmpactivexdlg1.SetFileSourceFilename(text);
    if (source == kCaptureCardSource) {
      m_rtmpactivexdlg1.SetAudioSource(kCaptureCardSource);
      m_audioSources.Select(m_audioSources.Find(kCardAudioName));
      CheckDlgButton(m_hWnd, id::kVideoMixing, BST_UNCHECKED);
      Show(id::kVideoMixing, false);
      Show(kMixingLabel, false);
    }
  }
  if (source != kCaptureCardSource && ListText(id::kAudioDevice) == kCardAudioName) m_audioSources.Select(0);
}

void CMfcTestDlg::ApplyAudioSource() {
  m_rtmpactivexdlg1.SetAudioSource(
      ListText(id::kAudioDevice) == kCardAudioName ? kCaptureCardSource : static_cast<LONG>(m_audioSources.Selected()));
}

void CMfcTestDlg::ApplyBitrate(int listId) {
  const bool video = listId == id::kVideoBitrate;
  const wchar_t* call = video ? L"SetVideoBitrate" : L"SetAudioBitrate";
  const LONG bitrate = BitrateFromText(ListText(listId));
  if (bitrate < 1) {
    orvaDbgLog(TRACE, 1, L"%s %d ?\n", call, static_cast<int>(bitrate));
    return;
  }
  if (video) {
    m_rtmpactivexdlg1.SetVideoBitrate(bitrate);
  } else {
    m_rtmpactivexdlg1.SetAudioBitrate(bitrate);
  }
  orvaDbgLog(TRACE, 1, L"%s %d\n", call, static_cast<int>(bitrate));
}

}  // namespace tavoran
