// The lines a ticker shows, read from a text file (UTF-8). The file is
// opened without blocking and read only when it is a regular file of at most
// kMaxTickerFileBytes, so a FIFO or a device never holds the streaming
// thread. Of each line (its line break included) at most kMaxTextLength
// characters are kept, the rest of a longer line is dropped; characters
// below 0x20 become spaces; at most kMaxTickerLines lines are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textstamp {

inline constexpr size_t kMaxTickerFileBytes = 1u << 20;
inline constexpr size_t kMaxTickerLines = 10000;

// Nothing for a file that cannot be opened or is no regular file, empty or
// too large.
std::vector<std::wstring> ReadTickerLines(const std::wstring& path);
// One line as the ticker shows it (the bytes of a line and its break).
std::wstring TickerLineText(std::string_view bytes);

}  // namespace textstamp
