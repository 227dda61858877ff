/*
 * Turns configuration texts into numbers and back without reporting errors, except for the
 * hexadecimal reading, which can return no value. ReadWholeNumber is the base: the list reader
 * applies it to each part, and ReadConfigNumber tries it before the hexadecimal form.
 */
#include "engine/config/config_values.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>

#include "winbase/format.h"

namespace engine {
namespace {

std::wstring_view SkipSpace(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

int ReadWholeNumber(std::wstring_view text) {
  text = SkipSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == L'+' || text.front() == L'-')) {
    negative = text.front() == L'-';
    text.remove_prefix(1);
  }
  long long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    value = value * 10 + (c - L'0');
    // One more than INT_MAX is let through so that "-2147483648" stays exact. Stopping here also
    // keeps the 64-bit value from overflowing on long digit runs.
    if (value > static_cast<long long>(INT_MAX) + 1) break;  // saturates below
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::vector<int> ReadNumberList(std::wstring_view text, std::size_t count) {
  std::vector<int> numbers(count, 0);
  for (int& number : numbers) {
    while (!text.empty() && text.front() == L',') text.remove_prefix(1);
    // The parts not reached keep the 0 they were created with.
    if (text.empty()) break;
    const std::size_t comma = text.find(L',');
    number = ReadWholeNumber(text.substr(0, comma));
    // The comma itself is left in the text; the skip at the start of the next pass removes it with
    // any that follow.
    text.remove_prefix(comma == std::wstring_view::npos ? text.size() : comma);
  }
  return numbers;
}

double ReadRealNumber(std::wstring_view text) {
  // wcstod needs a terminated string, which a view does not promise.
  const std::wstring copy(text);
  return std::wcstod(copy.c_str(), nullptr);
}

std::optional<int> ReadHexNumber(std::wstring_view text) {
  text = SkipSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == L'+' || text.front() == L'-')) {
    negative = text.front() == L'-';
    text.remove_prefix(1);
  }
  if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) text.remove_prefix(2);
  // A lone sign or "0x" ends here.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (wchar_t c : text) {
    int digit;
    if (c >= L'0' && c <= L'9') {
      digit = c - L'0';
    } else if (c >= L'a' && c <= L'f') {
      digit = c - L'a' + 10;
    } else if (c >= L'A' && c <= L'F') {
      digit = c - L'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value < (1ull << 32) ? value * 16 + digit : value;  // beyond 32 bits: all bits set
  }
  std::uint32_t pattern = value >= (1ull << 32) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
  // Negation works on the bit pattern, so "-1" and "FFFFFFFF" both give -1.
  if (negative) pattern = 0u - pattern;
  return static_cast<int>(pattern);
}

int ReadConfigNumber(std::wstring_view text) {
  const int decimal = ReadWholeNumber(text);
  // Decimal wins whenever it is not 0: "1F" gives 1, while "0x10" reads as 0 first and then gives
  // 16.
  if (decimal != 0) return decimal;
  return ReadHexNumber(text).value_or(0);
}

void IntToWString(int value, std::wstring& out) { out = std::to_wstring(value); }

void Int64ToWString(std::int64_t value, std::wstring& out) { out = std::to_wstring(value); }

// The formatter follows MSVC's rules, where "L" reads a double.
void DoubleToWString(double value, std::wstring& out) { out = winbase::FormatW(L"%.5Lf", value); }

}  // namespace engine
