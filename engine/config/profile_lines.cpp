/*
 * Turns single options into lines of XML text that are appended to a growing document. Each Save
 * function decides whether there is anything to write and converts the value to text, then
 * AppendElement adds the tags, the tabs and the line end. Unset single options leave no trace in
 * the output, so a reader can tell them from a value of 0 or an empty string. Nothing is kept
 * between calls; the order of the calls is the order in the document.
 */
#include "engine/config/profile_lines.h"

#include <sstream>

namespace engine {
namespace {

std::wstring DefaultDoubleText(double value) {
  std::wostringstream stream;
  // The classic locale fixes the point as decimal sign and adds no digit grouping, whatever locale
  // the host has set: 29.97 is written as "29.97".
  stream.imbue(std::locale::classic());
  stream << value;
  return stream.str();
}

// The text is inserted as it stands, so strings must have gone through EscapeXmlText before. An
// indent outside 1 to 254 gives no tabs.
void AppendElement(std::wstring& out, const wchar_t* name, const std::wstring& text, int indent) {
  if (indent >= 1 && indent < 255) out.append(static_cast<std::size_t>(indent), L'\t');
  out += L"<";
  out += name;
  out += L">";
  out += text;
  out += L"</";
  out += name;
  out += L">\r\n";
}

}  // namespace

std::wstring EscapeXmlText(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size());
  // Each source character is looked at once, so the ampersands that the replacements bring in are
  // not escaped again.
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

void SaveNode(std::wstring& out, const IntOption& value, const wchar_t* name, int indent) {
  if (value.set) AppendElement(out, name, std::to_wstring(value.value), indent);
}

void SaveNode(std::wstring& out, const StringOption& value, const wchar_t* name, int indent) {
  if (value.set) AppendElement(out, name, EscapeXmlText(value.value), indent);
}

void SaveNode(std::wstring& out, const DoubleOption& value, const wchar_t* name, int indent) {
  if (value.set) AppendElement(out, name, DefaultDoubleText(value.value), indent);
}

void SaveListNode(std::wstring& out, const IntOptionList& list, const wchar_t* name) {
  if (list.empty()) return;
  std::wstring joined;
  for (const IntOption& entry : list) {
    // A number never converts to an empty text, so an empty string here means the first entry: 800
    // and 1200 give "800;1200".
    if (!joined.empty()) joined += L";";
    joined += std::to_wstring(entry.value);
  }
  AppendElement(out, name, joined, 0);
}

void SavePairNode(std::wstring& out, const IntOption& first, const IntOption& second, const wchar_t* name) {
  // The first value carries the pair: without it nothing is written, even if the second is set.
  // With only the first set, the element holds one number and no semicolon.
  if (!first.set) return;
  std::wstring text = std::to_wstring(first.value);
  if (second.set) text += L";" + std::to_wstring(second.value);
  AppendElement(out, name, text, 1);
}

void SavePairNode(std::wstring& out, const DoubleOption& first, const DoubleOption& second, const wchar_t* name) {
  if (!first.set) return;
  std::wstring text = DefaultDoubleText(first.value);
  if (second.set) text += L";" + DefaultDoubleText(second.value);
  AppendElement(out, name, text, 1);
}

// Keys and values are written as neighbouring elements with nothing around each pair, so their
// order alone ties them together. The enclosing element is written even for an empty list.
void SaveAdvancedOptions(std::wstring& out, const std::vector<KeyValueOption>& options) {
  out += L"\t<option>\r\n";
  for (const KeyValueOption& option : options) {
    if (!option.set) continue;
    AppendElement(out, L"key", EscapeXmlText(option.key), 2);
    AppendElement(out, L"value", EscapeXmlText(option.value), 2);
  }
  out += L"\t</option>\r\n";
}

}  // namespace engine
