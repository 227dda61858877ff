// The text form of one registry root, as kept in its store file.
//
//   ; comment (blank lines and comments are ignored and not kept on rewrite)
//   [HKEY_CURRENT_USER]                      a key: the root's name, then each
//   [HKEY_CURRENT_USER\Software\orvantis]    key name after a backslash
//   "Port"=dword:0000078f                    the values of the key above
//   "Big"=qword:0000000000000001
//   ""=sz:"the key's default value"          the empty name is the default value
//   "Text"=sz:"say \"hi\" \\ \{a}"           REG_SZ text without its terminator
//   "Path"=expand_sz:"..."                   REG_EXPAND_SZ, likewise
//   "List"=multi_sz:"one\{0}two\{0}"         REG_MULTI_SZ, likewise
//   "Blob"=hex:01,ab,ff                      REG_BINARY bytes
//   "Odd"=hex(4):01,02                       any other type (hex) or size, as bytes
//
// Text is UTF-8. In quoted text \\ is a backslash, \" a quote and \{hex} the
// character of that code: the writer uses it for control characters and for
// wide characters that are no Unicode scalar value, so every name and every
// text comes back exactly. Key names use %% and %{hex} the same way (the
// backslash separates them). A key written twice is one key; every key is
// written, empty ones too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "winbase/registry_tree.h"

namespace winbase::reg {

struct ParseProblem {
  std::size_t line = 0;  // from 1
  std::string reason;
};

struct ParsedStore {
  Key root;
  // Lines that could not be read; the rest of the text is in root.
  std::vector<ParseProblem> problems;
};

// rootName ("HKEY_CURRENT_USER") is the first name of every key line.
ParsedStore ParseStore(std::string_view text, std::wstring_view rootName);
std::string FormatStore(const Key& root, std::wstring_view rootName);

}  // namespace winbase::reg
