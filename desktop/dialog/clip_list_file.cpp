/*
 * Converts between a ClipListFile and its XML form and stores that form on disk. For saving,
 * ClipListFileText builds the complete text in memory and WriteClipListFile then writes it, so
 * building and writing can fail or be tested apart. For loading, ReadClipList starts from a root
 * that is already parsed; opening and parsing are the caller's part. The functions share no state.
 */
#include "dialog/clip_list_file.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>

#include "common/debuglog.h"
#include "desktop/event_service/xml_answer.h"
#include "dialog/dialog_utils.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

std::string EscapedXml(const std::wstring& text) {
  std::string escaped;
  // Working byte by byte is sound in UTF-8: the four escaped characters are ASCII and never occur
  // inside a multi-byte sequence.
  for (const char c : winbase::ToNarrow(text)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

std::string Element(int depth, const char* name, const std::string& text) {
  // `text` goes in as it stands, so free text must pass through EscapedXml first; the numbers need
  // no escaping.
  return std::string(static_cast<size_t>(depth), '\t') + "<" + name + ">" + text + "</" + name + ">\n";
}

}  // namespace

std::wstring DefaultClipListPath() {
  std::wstring folder = DocumentsFolder();
  if (folder.empty()) folder = L".";
  folder += L"/tavoran";
  std::error_code ignored;
  // A failure here is not reported; the path is returned all the same.
  std::filesystem::create_directories(winbase::ToNarrow(folder), ignored);
  return folder + L"/cw4_filelist.xml";
}

std::string ClipListFileText(const ClipListFile& list) {
  std::string text = "<filelist>\n";
  text += Element(1, "streamtype", std::to_string(list.streamType));
  text += Element(1, "lastlocalfilelocation", EscapedXml(list.lastLocalFile));
  for (const ClipRecord& clip : list.clips) {
    text += "\t<file>\n";
    text += Element(2, "name", EscapedXml(clip.name));
    if (clip.behaviour != -1) text += Element(2, "action", std::to_string(clip.behaviour));
    text += "\t</file>\n";
  }
  return text + "</filelist>\n";
}

bool WriteClipListFile(const std::wstring& path, const std::string& text) {
  const std::filesystem::path target(winbase::ToNarrow(path));
  std::filesystem::path temporary = target;
  // The temporary file lies beside the target, which keeps the rename within one folder.
  temporary += ".saving";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    // Tested after close, which flushes the last data, so a failed open, write or flush all end
    // here with the target untouched.
    if (!file) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      orvaDbgLog(TRACE, 0, L"SaveFileList: could not write %s\n", path.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (!error) return true;
  std::filesystem::remove(temporary, error);
  orvaDbgLog(TRACE, 0, L"SaveFileList: could not replace %s\n", path.c_str());
  return false;
}

std::wstring WithXmlExtension(std::wstring path) {
  // A path shorter than four characters is compared whole: "a" becomes "a.xml", while "List.XML"
  // stays as it is.
  std::wstring ending = path.size() >= 4 ? path.substr(path.size() - 4) : path;
  std::transform(ending.begin(), ending.end(), ending.begin(), [](wchar_t c) { return std::towlower(c); });
  if (ending != L".xml") path += L".xml";
  return path;
}

ClipListFile ReadClipList(const TiXmlElement* root) {
  ClipListFile list;
  ReadNumber(root, "streamtype", list.streamType);
  ReadText(root, "lastlocalfilelocation", list.lastLocalFile);
  // A null root skips the loop and yields no clips.
  for (const TiXmlElement* file = root ? root->FirstChildElement("file") : nullptr; file;
       file = file->NextSiblingElement("file")) {
    ClipRecord clip;
    clip.name = ElementText(file, "name");
    if (clip.name.empty()) {
      orvaDbgLog(TRACE, 1, L"LoadFileList: a file without a name is skipped\n");
      continue;
    }
    ReadNumber(file, "action", clip.behaviour);
    list.clips.push_back(std::move(clip));
  }
  return list;
}

}  // namespace tavoran
