// The limits on a settings profile from outside (a host's text, a file, a
// remote reload): what is larger or deeper is refused before it is parsed.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

inline constexpr std::size_t kProfileSizeLimit = 4 * 1024 * 1024;  // characters of a text, bytes of a file
inline constexpr int kProfileNestingLimit = 256;

// How deep the text's elements nest, counted the way an XML parser opens
// them (comments, CDATA sections, declarations and processing instructions
// skipped; never less than the parser would nest).
int ElementNestingDepth(std::string_view text);

}  // namespace engine
