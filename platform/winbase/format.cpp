/*
 * Formats printf-style text in wide and narrow characters with one template, so both follow the
 * same rules. Formatter walks the format, parses each '%' into a Directive, takes its argument and
 * writes to a sink: StringSink grows a string, BufferSink fills a fixed buffer or only counts.
 * Arguments are read from one va_list in order, so a directive that takes the wrong type or number
 * spoils those after it. Text of the other width is converted between UTF-8 and wide characters on
 * its way out. The public functions mainly choose the sink and what a cut text returns.
 */
#include "winbase/format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "winbase/text.h"

namespace {

// In characters, terminator included, so wvsprintfW stores at most 1023 characters of text.
constexpr std::size_t kWsprintfBufferSize = 1024;

// Argument sizes named by the length modifiers that matter.
enum class Length {
  kNone,
  kChar,     // hh
  kShort,    // h; also narrow text for s/c
  kLong,     // l and w: 32-bit integers, wide text for s/c
  kInt64,    // ll, I64, j
  kPointer,  // I, z, t
};

struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  Length length = Length::kNone;
};

// Appends without a limit. It holds a reference, so the string must outlive the sink.
template <typename Char>
class StringSink {
 public:
  explicit StringSink(std::basic_string<Char>& out) : out_(out) {}
  void Put(const Char* text, std::size_t n) { out_.append(text, n); }
  void Fill(Char c, std::size_t n) { out_.append(n, c); }

 private:
  std::basic_string<Char>& out_;
};

// Writes into a fixed buffer, keeping one place for the terminator, and counts
// everything offered so a cut shows. A null buffer of size 0 only counts.
template <typename Char>
class BufferSink {
 public:
  // Size 4 leaves room for 3 characters. Size 0 is handled apart, since 0 - 1 would wrap round to
  // a huge room.
  BufferSink(Char* buffer, std::size_t size) : buffer_(buffer), room_(size == 0 ? 0 : size - 1) {}
  void Put(const Char* text, std::size_t n) {
    std::size_t taken = Take(n);
    std::copy_n(text, taken, buffer_ + used_);
    Advance(taken, n);
  }
  void Fill(Char c, std::size_t n) {
    std::size_t taken = Take(n);
    std::fill_n(buffer_ + used_, taken, c);
    Advance(taken, n);
  }
  // Ends the text; narrow text cut short never ends inside a character.
  void Terminate() {
    if constexpr (std::is_same_v<Char, char>) {
      // The cut may fall between the bytes of one character; used_ then moves back to the last
      // whole one. total_ stays, so the cut still shows.
      if (used_ < total_) used_ = winbase::CompleteUtf8Length(std::string_view(buffer_, used_));
    }
    // Needs a real buffer, so the counting run with a null buffer must not call Terminate.
    buffer_[used_] = 0;
  }
  std::size_t used() const { return used_; }
  std::size_t total() const { return total_; }

 private:
  // used_ never passes room_, so the subtraction cannot wrap. After a cut the room is used up and
  // later text only raises total_, which keeps the stored text an unbroken beginning of the full
  // one.
  std::size_t Take(std::size_t n) const { return std::min(n, room_ - used_); }
  void Advance(std::size_t taken, std::size_t offered) {
    used_ += taken;
    total_ += offered;
  }

  Char* buffer_;
  std::size_t room_;
  std::size_t used_ = 0;
  std::size_t total_ = 0;
};

// Reads a decimal number, saturating at INT_MAX.
template <typename Char>
const Char* ParseNumber(const Char* p, int& value) {
  value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = static_cast<int>(*p - '0');
    // The test comes before the multiplication, which could overflow. With 214748364 read so far,
    // a 7 still gives INT_MAX exactly; an 8 saturates, and further digits leave it there.
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
  }
  return p;
}

template <typename Char>
bool ParseFlag(Char c, Directive& d) {
  switch (c) {
    case '-': d.left = true; return true;
    case '+': d.plus = true; return true;
    case ' ': d.space = true; return true;
    case '#': d.alt = true; return true;
    case '0': d.zero = true; return true;
    default: return false;
  }
}

template <typename Char>
const Char* ParseLength(const Char* p, Length& length) {
  switch (*p) {
    case 'h':
      length = p[1] == 'h' ? Length::kChar : Length::kShort;
      return p[1] == 'h' ? p + 2 : p + 1;
    case 'l':
      length = p[1] == 'l' ? Length::kInt64 : Length::kLong;
      return p[1] == 'l' ? p + 2 : p + 1;
    case 'w': length = Length::kLong; return p + 1;
    case 'j': length = Length::kInt64; return p + 1;
    case 'z':
    case 't': length = Length::kPointer; return p + 1;
    case 'L': return p + 1;  // long double is double
    case 'I':
      // p[2] is looked at only after p[1] matched, so a format ending in "%I" is not read past its
      // terminator.
      if (p[1] == '6' && p[2] == '4') {
        length = Length::kInt64;
        return p + 3;
      }
      // `length` stays kNone here, which already reads a 32-bit integer.
      if (p[1] == '3' && p[2] == '2') return p + 3;
      length = Length::kPointer;
      return p + 1;
    default: return p;
  }
}

// Compares before subtracting because the sizes are unsigned: width 3 for 5 characters gives 0,
// not a huge padding.
std::size_t Gap(int width, std::size_t length) {
  auto w = static_cast<std::size_t>(width);
  return w > length ? w - length : 0;
}

// One formatting run over a format text; Sink takes the output.
template <typename Char, typename Sink>
class Formatter {
 public:
  // Works on a copy, so the caller's va_list is not moved on. The destructor must end that copy
  // exactly once, which is why the class cannot be copied.
  Formatter(Sink& sink, va_list args) : sink_(sink) { va_copy(args_, args); }
  ~Formatter() { va_end(args_); }
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  void Run(const Char* format) {
    const Char* p = format;
    while (*p != 0) {
      const Char* start = p;
      if (*p != '%') {
        while (*p != 0 && *p != '%') ++p;
        sink_.Put(start, static_cast<std::size_t>(p - start));
        continue;
      }
      Directive d;
      p = ParseDirective(p + 1, d);
      // Must come before Convert, as the ++p below would step over the terminator and read beyond
      // the format.
      if (*p == 0) {  // cut off by the end of the format: copied as written
        sink_.Put(start, static_cast<std::size_t>(p - start));
        break;
      }
      // An unknown conversion is copied whole, from '%' to its letter: "%5y" prints "%5y". Its
      // value argument is not consumed, but those of any '*' are.
      if (!Convert(*p, d)) sink_.Put(start, static_cast<std::size_t>(p + 1 - start));
      ++p;
    }
  }

 private:
  static constexpr bool kWideFormat = std::is_same_v<Char, wchar_t>;

  // Flags go first, so in "%08d" the 0 is a flag and 8 the width. Arguments for '*' are taken as
  // they are met: width, then precision, both ahead of the value.
  const Char* ParseDirective(const Char* p, Directive& d) {
    while (ParseFlag(*p, d)) ++p;
    if (*p == '*') {
      int width = va_arg(args_, int);
      if (width < 0) {
        d.left = true;
        // -INT_MIN does not fit in an int, so it becomes INT_MAX.
        width = width == INT_MIN ? INT_MAX : -width;
      }
      d.width = width;
      ++p;
    } else {
      p = ParseNumber(p, d.width);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int precision = va_arg(args_, int);
        d.precision = precision < 0 ? -1 : precision;
        ++p;
      } else {
        // A point without digits gives precision 0, not -1: "%.f" prints no decimals.
        p = ParseNumber(p, d.precision);
      }
    }
    return ParseLength(p, d.length);
  }

  // Returns false for an unknown conversion.
  bool Convert(Char conversion, const Directive& d) {
    switch (conversion) {
      case 'd':
      case 'i': PutSigned(d); return true;
      case 'u': PutUnsigned(d, 10, false); return true;
      case 'o': PutUnsigned(d, 8, false); return true;
      case 'x': PutUnsigned(d, 16, false); return true;
      case 'X': PutUnsigned(d, 16, true); return true;
      case 'p': PutPointer(d); return true;
      case 'c':
      case 'C': PutChar(IsWideArgument(conversion, d.length), d); return true;
      case 's':
      case 'S': PutStringArgument(IsWideArgument(conversion, d.length), d); return true;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': PutDouble(static_cast<char>(conversion), d); return true;
      // Stores nothing through the pointer but still consumes it, so that the next directive gets
      // its own argument.
      case 'n': static_cast<void>(va_arg(args_, void*)); return true;
      case '%': sink_.Fill('%', 1); return true;
      default: return false;
    }
  }

  // An h or l/w modifier decides by itself. Otherwise s and c mean the format's own width and S
  // and C the other one: in a wide format "%s" takes wide text and "%S" narrow.
  static bool IsWideArgument(Char conversion, Length length) {
    if (length == Length::kShort) return false;
    if (length == Length::kLong) return true;
    bool otherWidth = conversion == 'S' || conversion == 'C';
    return otherWidth != kWideFormat;
  }

  // Integers.

  void PutSigned(const Directive& d) {
    std::int64_t value = ReadSigned(d.length);
    char sign = value < 0 ? '-' : d.plus ? '+' : d.space ? ' ' : 0;
    // Negated as unsigned, since the lowest 64-bit value has no positive counterpart in the signed
    // type.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    PutInteger(magnitude, 10, false, sign == 0 ? std::string_view() : std::string_view(&sign, 1), d);
  }

  void PutUnsigned(const Directive& d, unsigned base, bool upper) {
    std::uint64_t value = ReadUnsigned(d.length);
    std::string_view prefix;
    if (d.alt && base == 16 && value != 0) prefix = upper ? "0X" : "0x";
    PutInteger(value, base, upper, prefix, d);
  }

  void PutPointer(Directive d) {
    d.length = Length::kPointer;
    // Two digits per byte give every address the same length, 16 digits with 8-byte pointers. A
    // given precision also switches off the '0' flag, so a larger width is filled with spaces.
    d.precision = 2 * sizeof(void*);
    PutUnsigned(d, 16, true);
  }

  std::int64_t ReadSigned(Length length) {
    switch (length) {
      // Variadic calls pass char and short as int, so int is what must be read; the cast then cuts
      // it down, and 300 with "hh" prints 44.
      case Length::kChar: return static_cast<signed char>(va_arg(args_, int));
      case Length::kShort: return static_cast<short>(va_arg(args_, int));
      case Length::kInt64: return va_arg(args_, long long);
      case Length::kPointer: return va_arg(args_, std::intptr_t);
      // Serves kNone and kLong alike. A 64-bit argument needs ll, I64 or j.
      default: return va_arg(args_, int);
    }
  }

  std::uint64_t ReadUnsigned(Length length) {
    switch (length) {
      case Length::kChar: return static_cast<unsigned char>(va_arg(args_, unsigned));
      case Length::kShort: return static_cast<unsigned short>(va_arg(args_, unsigned));
      case Length::kInt64: return va_arg(args_, unsigned long long);
      case Length::kPointer: return va_arg(args_, std::uintptr_t);
      default: return va_arg(args_, unsigned);
    }
  }

  void PutInteger(std::uint64_t value, unsigned base, bool upper, std::string_view prefix, const Directive& d) {
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Filled from the end backwards. The longest case, 64 bits in octal, takes 22 digits.
    char digits[24];
    char* end = digits + sizeof(digits);
    char* first = end;
    for (; value != 0; value /= base) *--first = alphabet[value % base];
    auto digitCount = static_cast<std::size_t>(end - first);

    // Precision is the least number of digits; precision 0 prints no digit for 0.
    std::size_t minDigits = d.precision < 0 ? 1 : static_cast<std::size_t>(d.precision);
    // 8 with "%#o" has the digits "10", so the minimum becomes 3 and "010" comes out. 0 has no
    // digits yet and already gets its one zero from the default minimum.
    if (d.alt && base == 8 && minDigits <= digitCount) minDigits = digitCount + 1;  // "#o" begins with 0
    std::size_t zeros = minDigits > digitCount ? minDigits - digitCount : 0;
    std::size_t length = prefix.size() + zeros + digitCount;
    // Zeros go between sign and digits. "%+08d" with 42: the sign and two digits make 3, the gap
    // of 5 becomes zeros, and "+0000042" fills the width, leaving no spaces to add. '-' or a
    // precision overrides the flag.
    if (d.zero && !d.left && d.precision < 0) {
      zeros += Gap(d.width, length);
      length = std::max(length, static_cast<std::size_t>(d.width));
    }

    std::size_t gap = Gap(d.width, length);
    if (!d.left) sink_.Fill(' ', gap);
    PutAscii(prefix);
    sink_.Fill('0', zeros);
    PutAscii(std::string_view(first, digitCount));
    if (d.left) sink_.Fill(' ', gap);
  }

  // Floating point: one conversion at a time through the C library, which
  // applies flags, width and precision itself.
  void PutDouble(char conversion, const Directive& d) {
    double value = va_arg(args_, double);
    // At most ten characters and the terminator: '%', five flags, "*.*" and the conversion. Width
    // and precision go as arguments, so their digits take no room here.
    char spec[16];
    char* s = spec;
    *s++ = '%';
    if (d.left) *s++ = '-';
    if (d.plus) *s++ = '+';
    if (d.space) *s++ = ' ';
    if (d.alt) *s++ = '#';
    if (d.zero) *s++ = '0';
    *s++ = '*';
    *s++ = '.';
    *s++ = '*';
    *s++ = conversion;
    *s = 0;
    // Precision -1 makes the C library use its default, as if none was given.
    char text[128];
    int n = std::snprintf(text, sizeof(text), spec, d.width, d.precision, value);
    if (n < 0) return;
    // snprintf returns the full length without the terminator, so 127 characters still fit and 128
    // do not.
    if (static_cast<std::size_t>(n) < sizeof(text)) {
      PutAscii(std::string_view(text, static_cast<std::size_t>(n)));
      return;
    }
    // For long results, such as "%f" with 1e300 at 308 characters. `value` was kept in a local
    // because the argument can be taken from the list only once.
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), spec, d.width, d.precision, value);
    PutAscii(std::string_view(large.data(), static_cast<std::size_t>(n)));
  }

  void PutAscii(std::string_view text) {
    if constexpr (kWideFormat) {
      for (char c : text) sink_.Fill(static_cast<wchar_t>(c), 1);
    } else {
      sink_.Put(text.data(), text.size());
    }
  }

  // Text.

  void PutChar(bool wide, const Directive& d) {
    // Both widths are passed as int. A 0 is put out as one character like any other, so the text
    // may hold a terminator in its middle.
    int value = va_arg(args_, int);
    if (wide) {
      auto c = static_cast<wchar_t>(value);
      PutText(&c, 1, d);
    } else {
      auto c = static_cast<char>(value);
      PutText(&c, 1, d);
    }
  }

  void PutStringArgument(bool wide, const Directive& d) {
    if (wide) {
      PutString(va_arg(args_, const wchar_t*), d);
    } else {
      PutString(va_arg(args_, const char*), d);
    }
  }

  template <typename Arg>
  void PutString(const Arg* text, const Directive& d) {
    static constexpr Arg kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (text == nullptr) text = kNull;
    // Counted in the argument's own units, bytes for narrow text, before any conversion. It also
    // cuts the null text: "%.3s" with a null pointer prints "(nu". The loop tests the limit before
    // it reads, so text with a precision needs no terminator within that many units.
    std::size_t limit = d.precision < 0 ? SIZE_MAX : static_cast<std::size_t>(d.precision);
    std::size_t n = 0;
    while (n < limit && text[n] != 0) ++n;
    PutText(text, n, d);
  }

  template <typename Arg>
  void PutText(const Arg* text, std::size_t n, const Directive& d) {
    // The width counts output characters. L"é" in a narrow format becomes 2 bytes, so "%5ls" adds
    // 3 spaces. The '0' flag pads text with zeros, but only on the left.
    std::size_t gap = Gap(d.width, OutputLength(text, n));
    if (!d.left) sink_.Fill(d.zero ? '0' : ' ', gap);
    Emit(text, n);
    if (d.left) sink_.Fill(' ', gap);
  }

  // Length of text[0..n) in output characters.
  template <typename Arg>
  static std::size_t OutputLength(const Arg* text, std::size_t n) {
    if constexpr (std::is_same_v<Arg, Char>) {
      return n;
    } else if constexpr (kWideFormat) {
      std::string_view narrow(text, n);
      std::size_t count = 0;
      // DecodeUtf8 moves `pos` on, which is what ends the loop; each call stands for one wide
      // character.
      for (std::size_t pos = 0; pos < n; ++count) winbase::DecodeUtf8(narrow, pos);
      return count;
    } else {
      std::size_t count = 0;
      char bytes[4];
      for (std::size_t i = 0; i < n; ++i) count += winbase::EncodeUtf8(text[i], bytes);
      return count;
    }
  }

  // Must convert exactly as OutputLength counts, or the padding would no longer match the text.
  template <typename Arg>
  void Emit(const Arg* text, std::size_t n) {
    if constexpr (std::is_same_v<Arg, Char>) {
      sink_.Put(text, n);
    } else if constexpr (kWideFormat) {
      std::string_view narrow(text, n);
      for (std::size_t pos = 0; pos < n;) sink_.Fill(winbase::DecodeUtf8(narrow, pos), 1);
    } else {
      char bytes[4];
      for (std::size_t i = 0; i < n; ++i) sink_.Put(bytes, winbase::EncodeUtf8(text[i], bytes));
    }
  }

  Sink& sink_;
  va_list args_;
};

template <typename Char>
std::basic_string<Char> FormatToString(const Char* format, va_list args) {
  std::basic_string<Char> result;
  if (format == nullptr) return result;
  StringSink<Char> sink(result);
  Formatter<Char, StringSink<Char>>(sink, args).Run(format);
  return result;
}

struct BufferResult {
  std::size_t written;  // without the terminator
  bool complete;
};

// buffer is not null and size > 0: formats, cuts and terminates.
template <typename Char>
BufferResult FormatIntoBuffer(Char* buffer, std::size_t size, const Char* format, va_list args) {
  BufferSink<Char> sink(buffer, size);
  if (format != nullptr) Formatter<Char, BufferSink<Char>>(sink, args).Run(format);
  sink.Terminate();
  // total() differs from used() as soon as anything was cut. A null format leaves an empty,
  // terminated text but counts as incomplete.
  bool complete = format != nullptr && sink.total() == sink.used() && sink.used() <= INT_MAX;
  return {sink.used(), complete};
}

template <typename Char>
int FormatToBuffer(Char* buffer, std::size_t size, const Char* format, va_list args) {
  if (buffer == nullptr) {
    // A null buffer is accepted only with size 0, to measure: "%d" with 42 returns 2. The caller
    // then adds one for the terminator.
    if (size != 0 || format == nullptr) return -1;
    BufferSink<Char> counter(nullptr, 0);
    Formatter<Char, BufferSink<Char>>(counter, args).Run(format);
    return counter.total() <= INT_MAX ? static_cast<int>(counter.total()) : -1;
  }
  if (size == 0) return -1;
  // A cut text stays in the buffer, terminated, though the result is -1: "hello" with size 4
  // leaves "hel". Size 6 is the least that succeeds.
  BufferResult result = FormatIntoBuffer(buffer, size, format, args);
  return result.complete ? static_cast<int>(result.written) : -1;
}

}  // namespace

namespace winbase {

std::wstring VFormatW(const wchar_t* format, va_list args) { return FormatToString(format, args); }
std::string VFormatA(const char* format, va_list args) { return FormatToString(format, args); }

std::wstring FormatW(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring result = VFormatW(format, args);
  va_end(args);
  return result;
}

std::string FormatA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = VFormatA(format, args);
  va_end(args);
  return result;
}

}  // namespace winbase

int _vsnwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
  return FormatToBuffer(buffer, count, format, args);
}

int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args) {
  return FormatToBuffer(buffer, count, format, args);
}

int vswprintf_s(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
  return FormatToBuffer(buffer, count, format, args);
}

int vsprintf_s(char* buffer, std::size_t count, const char* format, va_list args) {
  return FormatToBuffer(buffer, count, format, args);
}

// No size is passed in, so the buffer must hold either the whole result with its terminator or
// 1024 characters. Unlike the functions above, it returns the stored length even when the text was
// cut.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  if (buffer == nullptr) return 0;
  return static_cast<int>(FormatIntoBuffer(buffer, kWsprintfBufferSize, format, args).written);
}

// Has to be the whole body of a function whose last named parameter is `format`; the call passed
// in uses the `args` declared here. The result is kept in a variable so that va_end runs before
// the return.
#define ORVA_FORWARD_VARIADIC(call) \
  va_list args;                     \
  va_start(args, format);           \
  int result = call;                \
  va_end(args);                     \
  return result

int _snwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
  ORVA_FORWARD_VARIADIC(_vsnwprintf(buffer, count, format, args));
}

int _snprintf(char* buffer, std::size_t count, const char* format, ...) {
  ORVA_FORWARD_VARIADIC(_vsnprintf(buffer, count, format, args));
}

int swprintf_s(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
  ORVA_FORWARD_VARIADIC(vswprintf_s(buffer, count, format, args));
}

int sprintf_s(char* buffer, std::size_t count, const char* format, ...) {
  ORVA_FORWARD_VARIADIC(vsprintf_s(buffer, count, format, args));
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) { ORVA_FORWARD_VARIADIC(wvsprintfW(buffer, format, args)); }

#undef ORVA_FORWARD_VARIADIC
