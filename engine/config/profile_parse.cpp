// Parsing a settings text: the size and nesting limits that keep outside
// input from exhausting memory or the stack of TinyXML's recursive parser,
// then the root element decides which layout reads the document.
#include <tinyxml.h>

#include <algorithm>
#include <string_view>

#include "common/debuglog.h"
#include "common/string_utils.h"
#include "engine/config/profile_layouts.h"
#include "engine/config/profile_limits.h"

namespace engine {
namespace {

// The end of the construct opened at `at` with `opener`, or the text's end.
std::size_t SkipPast(std::string_view text, std::size_t at, std::string_view closer) {
  const std::size_t end = text.find(closer, at);
  return end == std::string_view::npos ? text.size() : end + closer.size();
}

// The end of a start tag at `at` (quoted attribute values may hold '>'), or the text's end.
std::size_t TagEnd(std::string_view text, std::size_t at) {
  char quote = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return at;
    }
  }
  return text.size();
}

// The parsed document, or false with the reason logged.
bool ParseDocument(const std::wstring& text, TiXmlDocument& document) {
  if (text.size() > kProfileSizeLimit) {
    orvaDbgLog(TRACE, 1, L"XML: the text is larger than %d bytes", static_cast<int>(kProfileSizeLimit));
    return false;
  }
  const std::string bytes = WideToUtf8(text);
  if (bytes.size() > kProfileSizeLimit) {
    orvaDbgLog(TRACE, 1, L"XML: the text is larger than %d bytes", static_cast<int>(kProfileSizeLimit));
    return false;
  }
  if (ElementNestingDepth(bytes) > kProfileNestingLimit) {
    orvaDbgLog(TRACE, 1, L"XML: elements nested deeper than %d", kProfileNestingLimit);
    return false;
  }
  // The text was converted to UTF-8 above, whatever its declaration says.
  document.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    orvaDbgLogA(TRACE, 1, "XML: %s (line %d, column %d)", document.ErrorDesc(), document.ErrorRow(),
                document.ErrorCol());
    return false;
  }
  return true;
}

}  // namespace

int ElementNestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '<') {
      ++at;
      continue;
    }
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      at = SkipPast(text, at + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      at = SkipPast(text, at + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      at = SkipPast(text, at + 2, "?>");
    } else if (rest.starts_with("<!")) {
      at = SkipPast(text, at + 2, ">");
    } else if (rest.starts_with("</")) {
      depth = std::max(0, depth - 1);
      at = SkipPast(text, at + 2, ">");
    } else {
      const std::size_t end = TagEnd(text, at + 1);
      const bool selfClosing = end < text.size() && text[end - 1] == '/';
      if (!selfClosing) deepest = std::max(deepest, ++depth);
      at = end + 1;
    }
  }
  return deepest;
}

bool ParsePluginOptionsXml(const std::wstring& text, PluginOptions& record) {
  TiXmlDocument document;
  if (!ParseDocument(text, document)) return false;
  const TiXmlElement* root = document.FirstChildElement();
  if (!root) return false;
  if (std::string_view(root->Value()) == kPluginOptionsRoot) return ParseOptionsPlugin(root, record);
  return ParseOptionsFmle(root, record);
}

bool ParseFmleProfileXml(const std::wstring& text, PluginOptions& record) {
  TiXmlDocument document;
  const bool parsed = ParseDocument(text, document);
  const TiXmlElement* root = parsed ? document.FirstChildElement() : nullptr;
  if (!root) {
    orvaDbgLog(TRACE, 1, L"***Error: incorrect XML");
    return false;
  }
  const std::string_view name = root->Value();
  if (name != "profile" && name != "flashmedialiveencoder_profile") {
    orvaDbgLog(TRACE, 1, L"***Error: no <profile> tag");
    return false;
  }
  return ParseOptionsFmle(root, record);
}

}  // namespace engine
