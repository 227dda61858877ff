// Texts put into the JSON the host events carry.
#pragma once

#include <string>

namespace engine {

// `text` (8-bit, as the writers name their sinks) as the inside of a JSON
// string: quote, backslash and control characters escaped, so a sink id can
// neither end the string nor add members.
std::wstring JsonStringContent(const char* text);

}  // namespace engine
