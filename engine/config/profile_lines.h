// The line writers both profile layouts print with. Each appends one line
// ending in CR LF to the document, and nothing for an unset value. Texts are
// written with XML escaping (&, <, > and ") so that any name or URL reads
// back as it was. Pure functions.
#pragma once

#include <string>

#include "common/debuglog.h"
#include "engine/config/profile_options.h"

namespace engine {

inline constexpr const wchar_t* kProfileDeclaration = L"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n";

// The text with &, <, > and " replaced by their entity references.
std::wstring EscapeXmlText(const std::wstring& text);

// `indent` tabs (for 1 <= indent < 255), then <name>value</name>.
void SaveNode(std::wstring& out, const IntOption& value, const wchar_t* name, int indent);
void SaveNode(std::wstring& out, const StringOption& value, const wchar_t* name, int indent);
// The value as a wide stream formats a double by default (25, 29.97, 0.5).
void SaveNode(std::wstring& out, const DoubleOption& value, const wchar_t* name, int indent);
// Every entry's value joined by ';', without indentation; nothing for an empty list.
void SaveListNode(std::wstring& out, const IntOptionList& list, const wchar_t* name);
// One tab, the first value and, when the second is set, ';' and the second.
void SavePairNode(std::wstring& out, const IntOption& first, const IntOption& second, const wchar_t* name);
void SavePairNode(std::wstring& out, const DoubleOption& first, const DoubleOption& second, const wchar_t* name);
// Runs `write` between the log lines "NAME: +" and "NAME: -".
template <class Write>
void SaveSection(const wchar_t* name, Write&& write) {
  orvaDbgLog(TRACE, 9, L"%s: +", name);
  write();
  orvaDbgLog(TRACE, 9, L"%s: -", name);
}

// The option element with every set pair of the generic option list.
void SaveAdvancedOptions(std::wstring& out, const std::vector<KeyValueOption>& options);

}  // namespace engine
