// The clip list file: the clip list, the broadcast type it was made for and
// the last local recording's path, kept between runs as UTF-8 XML without a
// declaration (LF line ends, tabs):
//   <filelist>
//   	<streamtype>3</streamtype>
//   	<lastlocalfilelocation>PATH</lastlocalfilelocation>
//   	<file>
//   		<name>CLIP</name>
//   		<action>BEHAVIOUR</action>     (left out for a behaviour of -1)
//   	</file>
//   </filelist>
// Texts are escapes for "&", "<", ">" and '"', so any name reads back as it
// was written. The file is replaced whole (a temporary file renamed over it),
// so a failed write keeps the list saved before.
#pragma once

#include <tinyxml.h>

#include <string>
#include <vector>

namespace tavoran {

inline constexpr const char* kClipListRoot = "filelist";

struct ClipRecord {
  std::wstring name;
  int behaviour = 0;  // -1: the engine knows no behaviour (no action line)
};

struct ClipListFile {
  int streamType = 3;  // 3 video and audio, 2 audio only
  std::wstring lastLocalFile;
  std::vector<ClipRecord> clips;
};

// The default file: the documents folder ("." without one), "/tavoran/cw4_filelist.xml"; the folders are made.
std::wstring DefaultClipListPath();
// The file's text (UTF-8).
std::string ClipListFileText(const ClipListFile& list);
// Replaces the file at `path` with `text`; false (the old file untouched) when it cannot.
bool WriteClipListFile(const std::wstring& path, const std::string& text);
// `path` with ".xml" appended unless it ends so (in any case).
std::wstring WithXmlExtension(std::wstring path);

// The records under a "filelist" root, in order. A "file" without a "name"
// is skipped (logged); a missing "action" is 0; a missing "streamtype" 3.
ClipListFile ReadClipList(const TiXmlElement* root);

}  // namespace tavoran
