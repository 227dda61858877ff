// The main dialog's clip list file: the default file (the documents folder's
// "tavoran/cw4_filelist.xml"), read at start and written at close, and the
// "Save" and "Load" buttons for other files.
#include <filesystem>
#include <system_error>

#include "common/debuglog.h"
#include "desktop/event_service/xml_answer.h"
#include "dialog/clip_list.h"
#include "dialog/clip_list_file.h"
#include "dialog/dialog_utils.h"
#include "dialog/main_dialog.h"
#include "dialog/main_template.h"
#include "ui/common_dialogs.h"
#include "ui/controls.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

constexpr const wchar_t* kClipListFilter = L"Profile XML file|*.xml";

// The error_code overload answers false for a missing or unreadable path instead of throwing; a
// folder is not a regular file and gives false too.
bool FileExists(const std::wstring& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(winbase::ToNarrow(path), error);
}

}  // namespace

// Mode 0 takes no clips from the default file, and silent keeps LoadFileList from showing its own
// message box when that file exists but cannot be used.
void CMfcTestDlg::LoadClipListSettings() {
  m_clipListPath = DefaultClipListPath();
  LoadFileList(m_clipListPath, 0, true);
}

void CMfcTestDlg::SaveFileList(const std::wstring& path) {
  ClipListFile list;
  // Video is stored only when all three agree. With a camera selected and an account that allows
  // video, a new event set to audio only still stores audio only.
  const bool video = ListText(id::kVideoDevice) != kNoVideo && m_account.videoEnabled &&
                     m_newEvent.broadcastType != kBroadcastAudioOnly;
  list.streamType = video ? kBroadcastVideoAndAudio : kBroadcastAudioOnly;
  list.lastLocalFile = m_newEvent.localCopyPath;
  for (int i = 0, count = ClipCount(); i < count; ++i) {
    const std::wstring name = ClipText(i);
    // The behaviour is asked from the engine control by clip name, so the control must still
    // answer while the list is being saved.
    list.clips.push_back({name, m_rtmpactivexdlg1.ControlCommand(L"Clip.GetBehaviour", name)});
  }
  WriteClipListFile(path, ClipListFileText(list));
}

// Mode 1 loads the clips, mode 0 the broadcast type and the local recording path.
void CMfcTestDlg::LoadFileList(const std::wstring& path, int mode, bool silent) {
  // This runs before the file is read and in both modes, so its effect stays even when the load
  // then fails.
  ClearFileList(false);
  TiXmlDocument document;
  TiXmlElement* root = nullptr;
  LoadXmlAnswer(path, true, document, kClipListRoot, root, m_hWnd);
  // A missing file ends the load without a word, as on a first start. Only a file that exists but
  // yields no root is logged and, unless silent, reported.
  if (!root) {
    if (FileExists(path)) {
      orvaDbgLog(TRACE, 0, L"LoadFileList: Failed to load session file.\n");
      if (!silent) MessageBoxW(m_hWnd, L"Failed to load session file list.", L"TCW4", MB_OK);
    }
    return;
  }
  const ClipListFile list = ReadClipList(root);
  if (mode == 1) {
    std::wstring failed;
    // One clip that cannot be added does not stop the others; the failed names are gathered into a
    // single message.
    for (const ClipRecord& clip : list.clips) {
      orvaDbgLog(TRACE, 3, L"Adding file to list: %s\n", clip.name.c_str());
      if (!AddFileToList(clip.name, clip.behaviour, false)) failed += clip.name + L" ";
    }
    if (!failed.empty()) {
      MessageBoxW(m_hWnd, (L"Following files could not be added to the list:\n" + failed).c_str(), L"TCW4", MB_OK);
    }
    return;
  }
  if (mode != 0) return;
  // Only a stored audio-only type changes the dialog; any other value leaves the current
  // selection. The list, the control's source and the flag are set together so that they agree.
  if (list.streamType == kBroadcastAudioOnly) {
    SelectListText(id::kVideoDevice, kNoVideo);
    m_rtmpactivexdlg1.SetVideoSource(m_videoSources.Find(kNoVideo));
    m_bNoVideo = true;
  }
  // An empty stored path must not wipe the path the new event already has.
  if (!list.lastLocalFile.empty()) m_newEvent.localCopyPath = list.lastLocalFile;
}

void CMfcTestDlg::OnBnClickedButtonSaveFileList() {
  if (ClipCount() == 0) return;
  const std::wstring chosen = ui::ChooseFile(m_hWnd, true, L"", kClipListFilter, L"");
  if (!chosen.empty()) SaveFileList(WithXmlExtension(chosen));
}

// Mode 1 takes only the clips: the broadcast type and recording path that SaveFileList wrote into
// the same file are ignored here.
void CMfcTestDlg::OnBnClickedButtonLoadFileList() {
  const std::wstring chosen = ui::ChooseFile(m_hWnd, false, L"", kClipListFilter, L"");
  if (!chosen.empty()) LoadFileList(chosen, 1, false);
}

}  // namespace tavoran
