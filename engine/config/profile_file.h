// Where a settings profile comes from and goes to: the argument that names a
// file or holds the XML itself, profile files read as UTF-16 (by their
// declaration) or UTF-8, and written as UTF-16LE with a byte-order mark,
// atomically. Wide text is UTF-32 here; the file's UTF-16 is converted on
// the way in and out (characters beyond U+FFFF as surrogate pairs).
#pragma once

#include <string>
#include <string_view>

namespace engine {

// The XML text an argument stands for: 2 to 259 characters whose first and
// second are not '<' name a file, which is read; anything else is the text itself.
// Empty when nothing usable came of it (logged "Invalid / no XML").
std::wstring LoadXmlText(const std::wstring& argument);

// The whole content of a profile file; empty when it cannot be read, is no
// regular file or is larger than the profile limit.
std::wstring ReadXmlFile(const std::wstring& path);

// UTF-16LE code units as wide text (pairs joined; a lone surrogate becomes
// U+FFFD; an odd last byte is dropped).
std::wstring WideFromUtf16Le(std::string_view bytes);
// The bytes of a profile file: FF FE, then the text as UTF-16LE.
std::string ProfileFileBytes(const std::wstring& text);

// Replaces the file with the text's profile bytes (a new file gets mode
// 0600: profiles hold stream names and URLs). False, with the old file left
// as it was, when it cannot be written.
bool WriteProfileFile(const std::wstring& path, const std::wstring& text);

}  // namespace engine
