// How configuration value texts become numbers, and numbers texts. Pure
// functions: no state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// SetConfig's whole number N: leading white space, one sign, decimal digits
// up to the first other character ("12abc" 12, "1.9" 1, "0x10" 0, "abc" 0);
// beyond 32 bits the largest or smallest 32-bit number.
int ReadWholeNumber(std::wstring_view text);

// SetConfig's real number R: a number at the start of the text, else 0.0.
double ReadRealNumber(std::wstring_view text);

// The whole text as an unsigned hexadecimal number (leading white space, a
// sign and a "0x" prefix allowed), as a 32-bit pattern; none when anything
// is left over or no digit was read.
std::optional<int> ReadHexNumber(std::wstring_view text);

// InternalConfig's number rule: the decimal reading, and when that gives 0
// the whole-text hexadecimal reading ("abc" 2748, "12abc" 12, "xyz" 0).
int ReadConfigNumber(std::wstring_view text);

void IntToWString(int value, std::wstring& out);
void Int64ToWString(std::int64_t value, std::wstring& out);
// "%.5Lf": fixed point with five decimals ("0.50000").
void DoubleToWString(double value, std::wstring& out);

}  // namespace engine
