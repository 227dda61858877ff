// The operator's choices in the main dialog as engine settings: the device
// lists (filled at start), a changed video or audio device, the capture size,
// the bitrate lists, the destination and its output format, and mute.
#include <algorithm>
#include <array>
#include <cwctype>

#include "app/app_tables.h"
#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "dialog/broadcast_texts.h"
#include "dialog/dialog_utils.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "dialog/media_file_filter.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "ui/dispatch_client.h"

namespace tavoran {
namespace {

// 64-bit Windows keeps the COM registrations of 32-bit components under Wow6432Node, so the class
// is looked for in both places and either one is enough.
constexpr const wchar_t* kCardClassKeys[] = {
    L"SOFTWARE\\Classes\\CLSID\\{39F50F4C-99E1-464A-B6F9-D605B4FB5918}",
    L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{39F50F4C-99E1-464A-B6F9-D605B4FB5918}"};

struct OutputFormatChoice {
  const wchar_t* text;
  LONG outputFormat;
};
// The row order is a contract: FillOutputFormats adds the texts in this order,
// OutputFormatPosition returns row numbers as literals, and OnOutputFormatChanged uses the list
// position as an index. Position 5, for example, is the MPEG-2 TS row and sends 8 to the engine.
// Inserting or moving a row means changing those literals.
constexpr std::array<OutputFormatChoice, 8> kOutputFormats = {{{L"H.264 RTMP Stream (Flash)", 0},
                                                               {L"H.264 RTSP Stream", 0},
                                                               {L"H.264 File (Baseline)", 3},
                                                               {L"H.264 File (Main)", 4},
                                                               {L"MPEG-2 File", 0},
                                                               {L"MPEG-2 TS UDP Stream", 8},
                                                               {L"MPEG-2 ES UDP Stream", 5},
                                                               {L"WindowsMedia", 0}}};

// The mixer the video mixing box puts: the second mixer kind's picture in the upper right.
constexpr LONG kPictureInPictureMixer = 24;

bool CardRegistered() {
  // Only a result of exactly 1 counts as present; any other result is treated as no card.
  return std::any_of(std::begin(kCardClassKeys), std::end(kCardClassKeys),
                     [](const wchar_t* key) { return registryKeyExists(key) == 1; });
}

std::wstring Lowered(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// The comparison is case-sensitive and the endings are written in lower case, so the text has to
// go through Lowered first.
bool EndsWithOneOf(const std::wstring& text, std::initializer_list<const wchar_t*> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](const wchar_t* ending) { return text.ends_with(ending); });
}

}  // namespace

// The order of the tests decides mixed cases. File endings in the first two tests win over the
// scheme, so an rtmp address ending in .mp4 gives 2 and not 0, while .wmv is tested last, so an
// rtmp address ending in .wmv gives 0. A udp address gives 5 when it ends in .ts and otherwise 6.
// An unrecognised text gives -1, and row 3 is never returned.
int OutputFormatPosition(const std::wstring& destination) {
  const std::wstring url = Lowered(destination);
  if (EndsWithOneOf(url, {L".mp4", L".3gp", L".mov", L".m4v"})) return 2;
  if (EndsWithOneOf(url, {L".m2v", L".mpg"})) return 4;
  if (url.starts_with(L"rtmp://")) return 0;
  if (url.starts_with(L"udp://")) return url.ends_with(L".ts") ? 5 : 6;
  if (url.starts_with(L"rtsp://")) return 1;
  if (url.ends_with(L".wmv")) return 7;
  return -1;
}

void CMfcTestDlg::FillOutputFormats() {
  for (const OutputFormatChoice& format : kOutputFormats) {
    SendDlgItemMessageW(m_hWnd, id::kOutputFormat, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(format.text));
  }
}

// The engine's devices are added first, because other methods pass a list position to the engine
// as its source index. With two cameras and the card, positions 0 and 1 are the cameras, 2 is the
// card and 3 is kNoVideo. Anything added ahead of the devices would shift those indexes.
void CMfcTestDlg::FillDeviceLists() {
  const bool card = CardRegistered();
  SendDlgItemMessageW(m_hWnd, id::kVideoDevice, CB_RESETCONTENT, 0, 0);
  for (LONG i = 0; i < m_rtmpactivexdlg1.GetNumberOfVideoSources(); ++i) {
    const std::wstring name = m_rtmpactivexdlg1.GetVideoSourceName(i);
    m_videoSources.Append(name);
    // The second video list gets the engine's devices only, without the card and kNoVideo entries.
    SendDlgItemMessageW(m_hWnd, id::kSecondVideo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  if (card) m_videoSources.Append(kCardVideoNames[0]);
  m_videoSources.Append(kNoVideo);
  // This is the starting value against which OnVideoDeviceChanged compares a new selection to see
  // whether the kind of source changes.
  m_bNoVideo = m_rtmpactivexdlg1.GetNumberOfVideoSources() == 0;
  for (LONG i = 0; i < m_rtmpactivexdlg1.GetNumberOfAudioSources(); ++i) {
    m_audioSources.Append(m_rtmpactivexdlg1.GetAudioSourceName(i));
  }
  if (card) m_audioSources.Append(kCardAudioName);
  m_audioSources.Append(kNoAudio);
  m_bNoAudio = m_rtmpactivexdlg1.GetNumberOfAudioSources() < 1;
}

bool CMfcTestDlg::ClipsListed() const { return SendDlgItemMessageW(m_hWnd, id::kClipList, LVM_GETITEMCOUNT, 0, 0) > 0; }

// Asks only when the change would empty a list that has clips in it. On No it returns false with
// the preview still running and the clips kept; in every other case the preview is stopped on
// return, and the caller has to start it again.
bool CMfcTestDlg::StopPreviewForSourceChange(bool typeChanges, const wchar_t* question) {
  const bool clearClips = typeChanges && ClipsListed();
  if (clearClips && MessageBoxW(m_hWnd, question, L"TCW4", MB_YESNO) == IDNO) return false;
  m_rtmpactivexdlg1.StopPreview();
  if (clearClips) ClearFileList();
  return true;
}

void CMfcTestDlg::OnVideoDeviceChanged() {
  const std::wstring text = ListText(id::kVideoDevice);
  const bool noVideo = text == kNoVideo;
  // Only a switch between some video and none is a change of type: going from one camera to
  // another passes false and asks nothing.
  if (!StopPreviewForSourceChange(noVideo != m_bNoVideo,
                                  L"Do you want to change the Video Type?\nThe file list will be "
                                  L"cleared in that case.")) {
    // The list already shows the new choice at this point, so a refusal sets it back to the source
    // the engine still reports; m_bNoVideo keeps its old value.
    m_videoSources.Select(m_rtmpactivexdlg1.GetVideoSource());
    return;
  }
  orvaDbgLog(TRACE, 1, L"CMfcTestDlg::OnEventRtmpactivexdlg1: Stopping time display\n");
  m_bNoVideo = noVideo;
  ApplyVideoSource();
  FillFrameSizeList();
  ApplyCaptureSize();
  m_rtmpactivexdlg1.SetColorSpace(0, 0);
  ApplyFrameRate();
  // Passing true is right for kNoVideo as well, since EnableVideoControls reads the list itself
  // and then disables both groups.
  EnableVideoControls(true);
  if (!noVideo) {
    try {
      m_rtmpactivexdlg1.CheckVideoFormat();
    } catch (const ui::DispatchException&) {
      // The format check only informs; the preview decides.
    }
  }
  OnBnClickedPreview();
}

void CMfcTestDlg::OnAudioDeviceChanged() {
  const std::wstring text = ListText(id::kAudioDevice);
  const bool noAudio = text == kNoAudio;
  if (!StopPreviewForSourceChange(noAudio != m_bNoAudio,
                                  L"Do you want to change the Event Broadcast Type?\nThe file "
                                  L"list will be cleared in that case.")) {
    m_audioSources.Select(m_rtmpactivexdlg1.GetAudioSource());
    return;
  }
  m_bNoAudio = noAudio;
  EnableAudioControls(true);
  // The card's sound goes together with its picture, so choosing it also moves the video list to
  // the card if it is listed. 110 is the same source number that ApplyVideoSource uses for the
  // card.
  if (text == kCardAudioName) {
    if (const int card = m_videoSources.Find(kCardVideoNames[0]); card >= 0) m_videoSources.Select(card);
    m_rtmpactivexdlg1.SetAudioSource(110);
  } else if (ListText(id::kVideoDevice) == kCardVideoNames[0]) {
    // Leaving the card's sound while its picture is still selected moves the video to the first
    // entry too. Both sources are set and the preview is started right here, so this branch
    // returns before the common preview call.
    m_videoSources.Select(0);
    m_rtmpactivexdlg1.SetAudioSource(m_audioSources.Selected());
    m_rtmpactivexdlg1.SetVideoSource(0);
    m_rtmpactivexdlg1.StartPreviewChecked();
    return;
  } else {
    m_rtmpactivexdlg1.SetAudioSource(m_audioSources.Selected());
  }
  OnBnClickedPreview();
}

// "WIDTHxHEIGHT", else 1280 x 720.
void CMfcTestDlg::ApplyCaptureSize() {
  // For "1920x1080" the x is at index 4: the leading number of the whole text gives 1920 and that
  // of the text from index 5 gives 1080. Only a lower-case x is recognised as the separator.
  const std::wstring text = ListText(id::kCaptureSize);
  const size_t x = text.find(L'x');
  const bool sized = x != std::wstring::npos;
  m_rtmpactivexdlg1.SetVideoWidth(sized ? LeadingNumber(text) : 1280);
  m_rtmpactivexdlg1.SetVideoHeight(sized ? LeadingNumber(text.substr(x + 1)) : 720);
  FollowCaptureSize();
}

void CMfcTestDlg::EnableScaleLists() {
  EnableWindow(GetDlgItem(id::kScaleWidth), Checked(id::kScale));
  EnableWindow(GetDlgItem(id::kScaleHeight), Checked(id::kScale));
}

void CMfcTestDlg::ShowPositionButtons(bool show) {
  // Both ends are included, so the position buttons must keep consecutive control ids.
  for (int button = id::kOverlayPositionFirst; button <= id::kOverlayPositionLast; ++button) Show(button, show);
}

// Mixing on puts the picture-in-picture mixer, whose layout the position buttons choose.
void CMfcTestDlg::OnVideoMixChanged() {
  if (Checked(id::kVideoMixing)) {
    m_rtmpactivexdlg1.StopPreview();
    ShowPositionButtons(false);
    m_rtmpactivexdlg1.SetVideoMixer(kPictureInPictureMixer);
    ShowPositionButtons(true);
    OnBnClickedPreview();
  } else {
    m_rtmpactivexdlg1.SetVideoMixer(0);
    ShowPositionButtons(false);
  }
  // Reached in both states; when mixing has been turned off, this is what restarts the preview
  // with mixer 0.
  m_rtmpactivexdlg1.StopPreview();
  OnBnClickedPreview();
  ApplyVideoMixing();
}

void CMfcTestDlg::OnChooseSourceFile() {
  const bool videoFirst = ListText(id::kVideoDevice) != kNoVideo && m_account.videoEnabled &&
                          m_newEvent.broadcastType != kBroadcastAudioOnly;
  wchar_t path[500] = {};
  // Any result other than 0 ends the method with the current source and preview untouched.
  if (ChooseOpenFile(m_hWnd, path, static_cast<int>(std::size(path)), MediaFileFilter(videoFirst), nullptr) != 0) {
    return;
  }
  // The path becomes an entry of the video device list, added if it isn't there yet.
  // ApplyVideoSource, called through OnVideoDeviceChanged, then recognises a file such as one
  // ending in .mp4 by its extension and hands the engine the file name.
  SelectListText(id::kVideoDevice, path);
  OnVideoDeviceChanged();
}

void CMfcTestDlg::OnDestinationChanged() {
  const std::wstring url = ListText(id::kDestinationHistory);
  m_rtmpactivexdlg1.SetDestinationURL(url);
  // An address of unknown kind gives -1, and the format selected so far stays.
  if (const int position = OutputFormatPosition(url); position >= 0) {
    SendDlgItemMessageW(m_hWnd, id::kOutputFormat, CB_SETCURSEL, position, 0);
  }
}

void CMfcTestDlg::OnOutputFormatChanged() {
  const LRESULT position = SendDlgItemMessageW(m_hWnd, id::kOutputFormat, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL returns -1 when nothing is selected, which must not be used as a table index.
  if (position < 0 || position >= static_cast<LRESULT>(kOutputFormats.size())) return;
  m_rtmpactivexdlg1.SetOutputFormat(kOutputFormats[static_cast<size_t>(position)].outputFormat);
}

void CMfcTestDlg::OnMute() {
  if (!m_bMuted) {
    SetDlgItemTextW(m_hWnd, id::kMute, L"Unmute");
    // The volume has to be read before it is set to 0, or unmuting would restore silence: with a
    // volume of 70, the first click stores 70 and sets 0, the second sets 70 again. The button
    // text names what the next click will do.
    m_nVolumeBeforeMute = m_rtmpactivexdlg1.GetAudioVolume();
    m_rtmpactivexdlg1.SetAudioVolume(0);
  } else {
    SetDlgItemTextW(m_hWnd, id::kMute, L"Mute");
    m_rtmpactivexdlg1.SetAudioVolume(m_nVolumeBeforeMute);
  }
  m_bMuted = !m_bMuted;
}

}  // namespace tavoran
