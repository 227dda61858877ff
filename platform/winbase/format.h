// printf-style formatting with the MSVC rules, for wide and narrow formats.
//
// Directive: %[flags][width][.precision][length]conversion
// - flags "-+ #0"; width and precision are digits or "*" (an int argument; a
//   negative width means "-", a negative precision means none); "." without
//   digits is precision 0.
// - integer lengths: hh char, h short, l and w 32-bit (long is 32-bit in this
//   system's code), ll, I64 and j 64-bit, I32 32-bit, I, z and t pointer-sized.
//   Floating conversions always read a double (long double is double here), so
//   a length on them is ignored.
// - %s/%c take text of the format's own width and %S/%C of the other width;
//   %hs/%hc are always narrow, %ls/%ws/%lc/%wc always wide. Text of the other
//   width is converted (UTF-8 <-> UTF-32). A null string prints "(null)".
//   Precision cuts a string after that many characters of the argument (bytes
//   of narrow text) and never reads beyond them; width counts characters of the
//   output. The "0" flag pads strings and characters with zeros, as MSVC does.
// - %p prints all hexadecimal digits of the pointer in upper case.
// - %n is refused: its pointer is consumed and nothing is written through it.
// - An unknown conversion is copied to the output as written.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "winbase/types.h"

namespace winbase {

// A null format gives the empty text.
std::wstring FormatW(const wchar_t* format, ...);
std::wstring VFormatW(const wchar_t* format, va_list args);
std::string FormatA(const char* format, ...);
std::string VFormatA(const char* format, va_list args);

}  // namespace winbase

// Buffer forms. count is the buffer's size in characters, terminator included.
// The output is always terminated when count > 0 (cut to count - 1 characters
// when longer); the result is the number of characters written, or -1 when the
// output was cut, count is 0 or the format is null. A null buffer with count 0
// asks for the length the output needs.
int _vsnwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);
int _snwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);
int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args);
int _snprintf(char* buffer, std::size_t count, const char* format, ...);
int vswprintf_s(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);
int swprintf_s(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);
int vsprintf_s(char* buffer, std::size_t count, const char* format, va_list args);
int sprintf_s(char* buffer, std::size_t count, const char* format, ...);

// The buffer holds 1024 characters (terminator included); longer output is cut
// and terminated. Returns the number of characters written.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
