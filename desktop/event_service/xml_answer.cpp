/*
 * Parses an answer or a file with TinyXML and finds its root, from which the readers then take
 * single values. They all go through one lookup that accepts a null parent and reports "no text"
 * apart from a value, so a record's defaults survive missing elements.
 */
#include "desktop/event_service/xml_answer.h"

#include <cwchar>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/debuglog.h"
#include "desktop/event_service/message_titles.h"
#include "ui/common_dialogs.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

std::optional<std::wstring> TextOf(const TiXmlElement* parent, const char* name) {
  const TiXmlElement* element = parent ? parent->FirstChildElement(name) : nullptr;
  const TiXmlNode* child = element ? element->FirstChild() : nullptr;
  if (!child || !child->ToText()) return std::nullopt;
  return winbase::ToWide(child->Value());
}

// An empty file gives an empty text rather than nullopt, so it is parsed and reported as
// incorrect, unlike one that cannot be opened.
std::optional<std::wstring> ReadWholeFile(const std::wstring& path) {
  std::ifstream file(winbase::ToNarrow(path));
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return winbase::ToWide(text.str());
}

}  // namespace

void LoadXmlAnswer(const std::wstring& source, bool fromFile, TiXmlDocument& document, const char* rootName,
                   TiXmlElement*& root, HWND owner) {
  root = nullptr;
  std::optional<std::wstring> text = fromFile ? ReadWholeFile(source) : source;
  if (!text) return;
  document.Parse(winbase::ToNarrow(*text).c_str(), nullptr, TIXML_ENCODING_UTF8);
  // TinyXML can keep the elements it read before an error, so the error is checked first and a
  // partial tree is never used. The root belongs to `document` and is valid only as long as that
  // is.
  root = document.Error() ? nullptr : document.FirstChildElement(rootName);
  if (root) return;
  orvaDbgLog(TRACE, 1, L"***Error: incorrect XML");
  MessageBoxW(
      owner,
      fromFile ? L"Error loading session file - playlist will be empty." : L"Error loading xml response from server.",
      kDefaultMessageTitle, MB_OK);
}

void ReadText(const TiXmlElement* parent, const char* name, std::wstring& field) {
  if (auto text = TextOf(parent, name)) field = std::move(*text);
}

// A text such as "0" or "N" clears the flag, while a missing one keeps the caller's default.
void ReadFlag(const TiXmlElement* parent, const char* name, bool& field) {
  if (const auto text = TextOf(parent, name))
    field = text->starts_with(L'1') || text->starts_with(L'Y') || text->starts_with(L'y');
}

// wcstol stops at the first character that does not fit: "12px" gives 12, "px" gives 0.
void ReadNumber(const TiXmlElement* parent, const char* name, int& field) {
  if (const auto text = TextOf(parent, name)) field = static_cast<int>(std::wcstol(text->c_str(), nullptr, 10));
}

std::wstring ElementText(const TiXmlElement* parent, const char* name) { return TextOf(parent, name).value_or(L""); }

// A null root reads as an empty status, so the result of a failed LoadXmlAnswer can be passed
// directly.
bool StatusIsOk(const TiXmlElement* root) { return winbase::CompareNoCase(ElementText(root, "status"), L"ok") == 0; }

}  // namespace tavoran
