// Settings profiles in the main dialog: chosen with a file chooser, loaded
// into the engine (its controls then follow the engine's settings) and saved
// from the engine's profile text without the destinations' queries.
#include <optional>

#include "app/app_settings.h"
#include "app/command_line.h"
#include "common/debuglog.h"
#include "common/file_utils.h"
#include "dialog/broadcast_texts.h"
#include "dialog/dialog_utils.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "dialog/profile_text.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "winbase/error.h"
#include "winbase/format.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

constexpr const wchar_t* kProfileFilter = L"Profile XML file|*.xml";
// The chooser keeps paths of up to 519 characters.
constexpr int kProfilePathSize = 520;
// A profile may name stream keys: a new file is the user's only.
constexpr unsigned kProfileFileMode = 0600;

// The output format list's position for the engine's OutputFormat, -1 for none.
LRESULT OutputFormatEntry(LONG outputFormat) {
  static constexpr std::pair<LONG, LRESULT> kEntries[] = {{1, 0}, {9, 1}, {3, 2}, {4, 3}, {8, 5}, {5, 6}, {7, 7}};
  for (const auto& [format, entry] : kEntries) {
    if (format == outputFormat) return entry;
  }
  return CB_ERR;
}

// The mixing mode the dialog's own mixer values (23 to 28, the layout buttons) stand for.
constexpr LONG kFirstLayoutMixer = 23, kLastLayoutMixer = 28;
constexpr const wchar_t* kPictureInPicture = L"Picture-in-Picture";

}  // namespace

std::wstring CMfcTestDlg::ChooseProfileFile(bool save) {
  wchar_t path[kProfilePathSize] = {};
  const int chosen = save ? ChooseSaveFile(m_hWnd, path, kProfilePathSize, kProfileFilter, nullptr)
                          : ChooseOpenFile(m_hWnd, path, kProfilePathSize, kProfileFilter, nullptr);
  return chosen == 0 ? path : L"";
}

void CMfcTestDlg::OnLoadProfile() {
  const std::wstring path = ChooseProfileFile(false);
  if (path.empty()) return;
  const std::optional<std::wstring> profile = ReadProfileFile(path);
  if (!profile) return;
  m_rtmpactivexdlg1.SetXmlProfile(0, *profile);
  SyncControlsFromEngine();
}

// A failed write leaves the old file whole and is reported, never passed over.
void CMfcTestDlg::OnSaveProfile() {
  const std::wstring path = ChooseProfileFile(true);
  if (path.empty()) return;
  ApplyVideoSource();
  const std::string text = winbase::ToNarrow(
      WithoutUrlQueries(m_rtmpactivexdlg1.GetXmlProfile(static_cast<LONG>(ReadAppSetting(kProfileType)))));
  if (!replaceFileContents(path.c_str(), text.data(), text.size(), kProfileFileMode)) {
    orvaDbgLog(TRACE, 1, L"OnSaveProfile: %s could not be written (error %d)\n", path.c_str(),
               static_cast<int>(::GetLastError()));
    const std::wstring message = winbase::FormatW(L"The profile could not be saved to %s.", path.c_str());
    MessageBoxW(m_hWnd, message.c_str(), L"TCW4", MB_OK | MB_ICONERROR);
  }
}

// Each list selects the entry whose text the dialog makes for the engine's
// value (appended where the list takes any value, left alone where the entry
// is missing from a list of what the device offers).
void CMfcTestDlg::SyncControlsFromEngine() {
  SelectListText(id::kAudioBitrate, BitrateText(m_rtmpactivexdlg1.GetAudioBitrate()));
  if (const LONG audio = m_rtmpactivexdlg1.GetAudioSource(); audio >= 0 && audio < 100) m_audioSources.Select(audio);
  SelectListText(id::kDestinationHistory, m_rtmpactivexdlg1.GetDestinationURL());
  const bool resized = m_rtmpactivexdlg1.GetEnableResize() != 0;
  CheckDlgButton(m_hWnd, id::kScale, resized ? BST_CHECKED : BST_UNCHECKED);
  SendDlgItemMessageW(m_hWnd, id::kOutputFormat, CB_SETCURSEL,
                      static_cast<WPARAM>(OutputFormatEntry(m_rtmpactivexdlg1.GetOutputFormat())), 0);
  const std::wstring overlay = m_rtmpactivexdlg1.GetTextOverlayText();
  CheckDlgButton(m_hWnd, id::kOverlay, overlay.empty() ? BST_UNCHECKED : BST_CHECKED);
  if (overlay.empty()) {
    SendDlgItemMessageW(m_hWnd, id::kOverlayText, CB_SETCURSEL, static_cast<WPARAM>(CB_ERR), 0);
    SetDlgItemTextW(m_hWnd, id::kOverlayText, L"");
  } else {
    SelectListText(id::kOverlayText, overlay);
  }
  ShowOverlayControls();
  SelectListText(id::kVideoBitrate, BitrateText(m_rtmpactivexdlg1.GetVideoBitrate()));
  SelectFrameRateOf(m_rtmpactivexdlg1.GetVideoFrameRate());
  SelectExisting(id::kCaptureSize, winbase::FormatW(L"%ldx%ld", static_cast<long>(m_rtmpactivexdlg1.GetVideoWidth()),
                                                    static_cast<long>(m_rtmpactivexdlg1.GetVideoHeight())));
  const LONG mixer = m_rtmpactivexdlg1.GetVideoMixer();
  CheckDlgButton(m_hWnd, id::kVideoMixing, mixer < 1 ? BST_UNCHECKED : BST_CHECKED);
  const bool layout = mixer >= kFirstLayoutMixer && mixer <= kLastLayoutMixer;
  if (layout) SelectExisting(id::kMixingMode, kPictureInPicture);
  ShowPositionButtons(layout);
  ApplyVideoMixing();
  if (resized) {
    SelectListText(id::kScaleWidth, std::to_wstring(m_rtmpactivexdlg1.GetVideoResizeWidth()));
    SelectListText(id::kScaleHeight, std::to_wstring(m_rtmpactivexdlg1.GetVideoResizeHeight()));
  }
  EnableScaleLists();
  if (const LONG video = m_rtmpactivexdlg1.GetVideoSource(); video < 100) {
    m_videoSources.Select(video);
  } else {
    SelectListText(id::kVideoDevice, m_rtmpactivexdlg1.GetFileSourceFilename());
  }
  SendDlgItemMessageW(m_hWnd, id::kSecondVideo, CB_SETCURSEL, static_cast<WPARAM>(m_rtmpactivexdlg1.GetVideoSource2()),
                      0);
}

}  // namespace tavoran
