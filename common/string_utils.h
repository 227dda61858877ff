// UTF-8 conversions for texts that cross into protocols and files. The length
// is explicit, so embedded nulls are converted too; invalid input becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>

std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text, std::size_t length);
std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8ToWide(const char* text, std::size_t length);
