// Reading the event service's answers (and the clip list's file): XML through
// TinyXML, element texts as UTF-8, the root element found by name, and the
// reading rules of the answers' texts, flags and numbers.
#pragma once

#include <tinyxml.h>

#include <string>

#include "winbase/types.h"

namespace tavoran {

inline constexpr const char* kAnswerRoot = "castid_response";

// Parses `source` (or, with `fromFile`, the text of the file it names) into
// `document` and sets `root` to its first element child named `rootName`.
// Without one, logs "***Error: incorrect XML" and shows a message box owned by
// `owner` ("Error loading xml response from server.", or for a file "Error
// loading session file - playlist will be empty."); `root` is null then. A
// file that cannot be opened is not parsed and shows nothing.
void LoadXmlAnswer(const std::wstring& source, bool fromFile, TiXmlDocument& document, const char* rootName,
                   TiXmlElement*& root, HWND owner);

// The reading rules: an element's text is its first child's when that is a
// text node (UTF-8); a missing element or one without text leaves the field
// as it was. A flag is true when its text begins with "1", "Y" or "y"; a
// number is the decimal value of the text's leading digits (0 without any).
void ReadText(const TiXmlElement* parent, const char* name, std::wstring& field);
void ReadFlag(const TiXmlElement* parent, const char* name, bool& field);
void ReadNumber(const TiXmlElement* parent, const char* name, int& field);
// The element's text, empty when it is missing or has none.
std::wstring ElementText(const TiXmlElement* parent, const char* name);
// True when the root's `status` says "ok" (in any case); a missing root or status is not.
bool StatusIsOk(const TiXmlElement* root);

}  // namespace tavoran
