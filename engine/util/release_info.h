// The release information the release-check service answers: a JSON object
// whose members "version2" and "version3" give the newest builds offered.
#pragma once

#include <string>

namespace engine {

// Writes the integer values of "version2" and "version3" (a string member
// counts by the decimal number its text begins with) into the out-parameters
// that are given, for each member found in the root object; a text that does
// not parse leaves them as they are. Answers true.
bool ParseReleaseInfo(const std::wstring& text, int* version2, int* version3);

}  // namespace engine
