// Base64 text of binary data (Crypto++).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// The standard alphabet with "=" padding and no line breaks.
std::string Base64Encode(const std::vector<std::uint8_t>& data);

}  // namespace engine
