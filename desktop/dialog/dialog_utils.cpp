/*
 * Gives dialogs plain results (a status code, a string, a font handle) for file choosing, known
 * folders and fonts. Both choosers run through one helper and differ only in the save flag they
 * hand it.
 */
#include "dialog/dialog_utils.h"

#include <algorithm>

#include "common/debuglog.h"
#include "ui/common_dialogs.h"
#include "ui/fonts.h"
#include "winbase/folders.h"

namespace tavoran {
namespace {

// The chooser's own result buffer holds 1000 characters.
constexpr size_t kChooserBuffer = 1000;

int ChooseFileInto(bool save, HWND owner, wchar_t* path, int size, const wchar_t* filter,
                   const wchar_t* initialFolder) {
  const std::wstring chosen = ui::ChooseFile(owner, save, L"", filter && *filter ? filter : L"All Files (*.*)|*.*",
                                             initialFolder ? initialFolder : L"");
  if (chosen.empty()) return 1;
  // The test is >= because the terminator needs a place too: with size 260 a path of 259
  // characters is taken and one of 260 refused. A size of 2000 is held to 1000, so 999 is then the
  // longest.
  if (!path || size <= 0 || chosen.size() >= std::min<size_t>(static_cast<size_t>(size), kChooserBuffer)) {
    orvaDbgLog(TRACE, 1, L"ChooseOpenFile: the chosen path is longer than %d characters - not taken\n", size - 1);
    return 1;
  }
  std::copy(chosen.begin(), chosen.end(), path);
  path[chosen.size()] = L'\0';
  return 0;
}

}  // namespace

int ChooseOpenFile(HWND owner, wchar_t* path, int size, const wchar_t* filter, const wchar_t* initialFolder) {
  return ChooseFileInto(false, owner, path, size, filter, initialFolder);
}

int ChooseSaveFile(HWND owner, wchar_t* path, int size, const wchar_t* filter, const wchar_t* initialFolder) {
  return ChooseFileInto(true, owner, path, size, filter, initialFolder);
}

std::wstring DocumentsFolder() {
  wchar_t folder[MAX_PATH] = {};
  return SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL, TRUE) ? folder : L"";
}

HFONT CreateBoldDialogFont(const std::wstring& face, int pixelHeight) {
  LOGFONTW bold{};
  // A negative lfHeight selects by character height; a positive one would select by cell height
  // and give smaller letters.
  bold.lfHeight = -pixelHeight;
  bold.lfWeight = FW_BOLD;
  // At most 31 of the 32 places are filled, so the zeroed structure supplies the terminator.
  std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), bold.lfFaceName);
  return CreateFontIndirectW(&bold);
}

std::wstring MyVideosFolder() {
  wchar_t folder[MAX_PATH] = {};
  return SHGetSpecialFolderPathW(nullptr, folder, CSIDL_MYVIDEO, TRUE) ? folder : L"";
}

}  // namespace tavoran
