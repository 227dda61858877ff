// How configuration value texts become numbers, and numbers texts. Pure
// functions: no state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// SetConfig's whole number N: leading white space, one sign, decimal digits
// up to the first other character ("12abc" 12, "1.9" 1, "0x10" 0, "abc" 0);
// beyond 32 bits the largest or smallest 32-bit number.
int ReadWholeNumber(std::wstring_view text);

// SetConfig's list of numbers: the text cut at commas (runs of commas are one
// separator, commas at the start are skipped), `count` parts read as N, a
// missing number 0 ("640" for two parts: 640 and 0; "1,,2": 1 and 2).
std::vector<int> ReadNumberList(std::wstring_view text, std::size_t count);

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
