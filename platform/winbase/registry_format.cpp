/*
 * Turns a tree of registry keys into the text of a store file and back. Writing walks the tree
 * recursively: a key gives its line with the full path, then its values, then its subkeys. Reading
 * goes line by line, and a key line selects the key that the value lines after it fill. Both
 * directions share the escaping schemes and the table of text type names, so a change on one side
 * needs its match on the other. A line that cannot be read throws LineError, which the parse loop
 * records with the line number before it goes on.
 */
#include "winbase/registry_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "winbase/registry.h"
#include "winbase/text.h"

namespace winbase::reg {

namespace {

// How texts are escaped: `introducer` starts an escape; before itself or
// `special` it stands for that character, before {hex} for that code.
struct Escaping {
  char introducer;
  char special;
};
constexpr Escaping kQuotedText{'\\', '"'};
// The backslash already separates the parts of a key line, so names there escape with % instead.
// Both fields are the same, so a percent sign is written %%.
constexpr Escaping kKeyName{'%', '%'};

struct TextType {
  DWORD type;
  std::string_view name;
};
// These names are part of the file format: if one is changed, values stored under the old name
// fail to parse as an unknown type.
constexpr TextType kTextTypes[] = {{REG_SZ, "sz"}, {REG_EXPAND_SZ, "expand_sz"}, {REG_MULTI_SZ, "multi_sz"}};

const TextType* FindTextType(DWORD type) {
  for (const TextType& t : kTextTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

const TextType* FindTextType(std::string_view name) {
  for (const TextType& t : kTextTypes) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// A line that cannot be read, with the reason.
struct LineError {
  const char* reason;
};

// ---- writing ----

bool NeedsCode(wchar_t ch) {
  // The cast makes a negative wchar_t a large number, which the 0x10FFFF test then catches.
  // Control characters would break the line format, and surrogates or larger codes have no valid
  // UTF-8 form.
  auto v = static_cast<std::uint32_t>(ch);
  return v < 0x20 || v == 0x7F || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF);
}

void AppendHex(std::string& out, std::uint64_t v, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xF];
}

void AppendShortHex(std::string& out, std::uint32_t v) {
  // The limit of 8 is tested first, which keeps the shift below 32. For 0x1F, the shift by 4
  // leaves 1 and the shift by 8 leaves 0, so two digits are written; zero gives one digit.
  int digits = 1;
  while (digits < 8 && (v >> (digits * 4)) != 0) ++digits;
  AppendHex(out, v, digits);
}

void AppendEscaped(std::string& out, std::wstring_view text, Escaping esc) {
  char utf8[4];
  for (wchar_t ch : text) {
    if (ch == static_cast<wchar_t>(esc.introducer) || ch == static_cast<wchar_t>(esc.special)) {
      out += esc.introducer;
      out += static_cast<char>(ch);
    } else if (NeedsCode(ch)) {
      out += esc.introducer;
      out += '{';
      AppendShortHex(out, static_cast<std::uint32_t>(ch));
      out += '}';
    } else {
      out.append(utf8, EncodeUtf8(ch, utf8));
    }
  }
}

// Text data as the writer keeps it: whole wide characters, the last one the terminator.
bool IsTerminatedText(const std::vector<BYTE>& data) {
  // Data that fails this test is written as hex bytes instead, so odd sizes and missing
  // terminators survive a save and reload.
  if (data.empty() || data.size() % sizeof(wchar_t) != 0) return false;
  wchar_t last;
  std::memcpy(&last, data.data() + data.size() - sizeof last, sizeof last);
  return last == L'\0';
}

template <typename T>
T LoadNumber(const std::vector<BYTE>& data) {
  // Copies sizeof(T) bytes without a check, so the caller must have compared the size first.
  T v;
  std::memcpy(&v, data.data(), sizeof v);
  return v;
}

void AppendData(std::string& out, const Value& value) {
  // A number type with data of another size falls through to the raw form: a REG_DWORD of two
  // bytes is written as hex(4): and its bytes.
  if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD)) {
    out += "dword:";
    AppendHex(out, LoadNumber<DWORD>(value.data), 8);
    return;
  }
  if (value.type == REG_QWORD && value.data.size() == sizeof(ULONGLONG)) {
    out += "qword:";
    AppendHex(out, LoadNumber<ULONGLONG>(value.data), 16);
    return;
  }
  const TextType* text = FindTextType(value.type);
  if (text && IsTerminatedText(value.data)) {
    // Only the last terminator is left out; TextBytes puts it back on reading. Inner zeros stay as
    // escapes: a REG_MULTI_SZ of a, 0, b, 0, 0 is written as a\{0}b\{0}.
    std::wstring_view wide(reinterpret_cast<const wchar_t*>(value.data.data()),
                           value.data.size() / sizeof(wchar_t) - 1);
    out += text->name;
    out += ":\"";
    AppendEscaped(out, wide, kQuotedText);
    out += '"';
    return;
  }
  if (value.type == REG_BINARY) {
    out += "hex:";
  } else {
    out += "hex(";
    AppendShortHex(out, value.type);
    out += "):";
  }
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    if (i != 0) out += ',';
    AppendHex(out, value.data[i], 2);
  }
}

void AppendKey(std::string& out, const Key& key, const std::string& keyLine) {
  out += '[';
  out += keyLine;
  // The key line is written even when the key has no values, which is what keeps an empty key in
  // the file.
  out += "]\n";
  for (const Value& value : key.values) {
    out += '"';
    AppendEscaped(out, value.name, kQuotedText);
    out += "\"=";
    AppendData(out, value);
    out += '\n';
  }
  out += '\n';
  for (const auto& entry : key.subkeys) {
    std::string subkeyLine = keyLine + '\\';
    AppendEscaped(subkeyLine, entry.second->name, kKeyName);
    AppendKey(out, *entry.second, subkeyLine);
  }
}

// ---- reading ----

// Reads one line from left to right; throws LineError on what it cannot read.
class LineCursor {
 public:
  explicit LineCursor(std::string_view line) : line_(line) {}

  bool AtEnd() const { return pos_ == line_.size(); }

  bool Take(char c) {
    if (AtEnd() || line_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  void Expect(char c, const char* reason) {
    if (!Take(c)) throw LineError{reason};
  }

  void ExpectEnd() {
    if (!AtEnd()) throw LineError{"unexpected text at the end of the line"};
  }

  std::string_view TakeUntil(char c) {
    // When c is missing the rest of the line is taken, and the caller's Expect for c then reports
    // the error.
    std::size_t end = std::min(line_.find(c, pos_), line_.size());
    std::string_view part = line_.substr(pos_, end - pos_);
    pos_ = end;
    return part;
  }

  // 1 to maxDigits hex digits.
  std::uint64_t TakeHex(int maxDigits) {
    std::uint64_t v = 0;
    int digits = 0;
    // Digits past the limit are left in place, so the caller's next check rejects them:
    // dword:123456789 leaves the 9 and fails at ExpectEnd. Fewer digits are accepted, so dword:1
    // is 1.
    for (; digits < maxDigits && !AtEnd(); ++digits) {
      int nibble = HexValue(line_[pos_]);
      if (nibble < 0) break;
      v = (v << 4) | static_cast<std::uint64_t>(nibble);
      ++pos_;
    }
    if (digits == 0) throw LineError{"expected a hexadecimal number"};
    return v;
  }

  // Escaped text up to an unescaped `stop` (not taken) or the end of the line.
  std::wstring TakeEscaped(Escaping esc, char stop) {
    std::wstring text;
    // An escaped stop character is consumed together with its introducer in the loop body, so only
    // a bare one ends the text.
    while (!AtEnd() && line_[pos_] != stop) {
      if (Take(esc.introducer)) {
        text += TakeEscape(esc);
      } else {
        text += TakeChar();
      }
    }
    return text;
  }

 private:
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  wchar_t TakeEscape(Escaping esc) {
    if (Take(esc.introducer)) return static_cast<wchar_t>(esc.introducer);
    if (Take(esc.special)) return static_cast<wchar_t>(esc.special);
    Expect('{', "unknown escape");
    auto code = static_cast<std::uint32_t>(TakeHex(8));
    Expect('}', "unterminated escape");
    // Eight hex digits cover every 32-bit code, so the surrogates and out-of-range values that the
    // writer escapes come back unchanged.
    return static_cast<wchar_t>(code);
  }

  wchar_t TakeChar() {
    std::size_t start = pos_;
    wchar_t ch = DecodeUtf8(line_, pos_);
    // The decoder gives U+FFFD for invalid bytes too, so a real one is recognised by its own three
    // bytes. Without this test damaged text would be accepted and replaced at the next save.
    if (ch == kReplacementChar && line_.substr(start, pos_ - start) != "\xEF\xBF\xBD") {
      throw LineError{"invalid UTF-8"};
    }
    return ch;
  }

  std::string_view line_;
  std::size_t pos_ = 0;
};

template <typename T>
std::vector<BYTE> NumberBytes(T v) {
  std::vector<BYTE> data(sizeof v);
  std::memcpy(data.data(), &v, sizeof v);
  return data;
}

std::vector<BYTE> TextBytes(std::wstring text) {
  text.push_back(L'\0');
  std::vector<BYTE> data(text.size() * sizeof(wchar_t));
  std::memcpy(data.data(), text.data(), data.size());
  return data;
}

std::vector<BYTE> TakeByteList(LineCursor& cursor) {
  std::vector<BYTE> data;
  // An empty list is valid and gives a value without data. After a comma another byte must follow,
  // so a trailing comma is an error.
  if (cursor.AtEnd()) return data;
  do {
    data.push_back(static_cast<BYTE>(cursor.TakeHex(2)));
  } while (cursor.Take(','));
  return data;
}

// "hex(N)" gives N.
DWORD RawType(std::string_view typeName) {
  // The shortest valid form has six characters, such as hex(b), where the digit b gives type 11.
  if (typeName.size() < 6 || typeName.substr(0, 4) != "hex(" || typeName.back() != ')') {
    throw LineError{"unknown value type"};
  }
  LineCursor number(typeName.substr(4, typeName.size() - 5));
  auto type = static_cast<DWORD>(number.TakeHex(8));
  number.ExpectEnd();
  return type;
}

void TakeData(LineCursor& cursor, Value& value) {
  std::string_view typeName = cursor.TakeUntil(':');
  cursor.Expect(':', "value without a type");
  if (typeName == "dword") {
    value.type = REG_DWORD;
    value.data = NumberBytes(static_cast<DWORD>(cursor.TakeHex(8)));
  } else if (typeName == "qword") {
    value.type = REG_QWORD;
    value.data = NumberBytes(static_cast<ULONGLONG>(cursor.TakeHex(16)));
  } else if (const TextType* text = FindTextType(typeName)) {
    value.type = text->type;
    cursor.Expect('"', "expected quoted text");
    value.data = TextBytes(cursor.TakeEscaped(kQuotedText, '"'));
    cursor.Expect('"', "unterminated text");
  } else {
    value.type = typeName == "hex" ? REG_BINARY : RawType(typeName);
    value.data = TakeByteList(cursor);
  }
  cursor.ExpectEnd();
}

std::string_view Trim(std::string_view line) {
  // The carriage return is included so that files with CRLF line ends read the same. Blanks within
  // quotes or brackets are not at the ends of the line and are kept.
  constexpr std::string_view kBlank = " \t\r";
  std::size_t first = line.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlank) - first + 1);
}

// Reads one store text. The current key and the skipping state carry over from line to line, and
// Parse moves the result out at the end, so a parser serves for a single call.
class StoreParser {
 public:
  explicit StoreParser(std::wstring_view rootName) : rootName_(FoldName(rootName)) {}

  ParsedStore Parse(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark an editor may add
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
      // A last line without a newline ends at the text's size; start then passes that size and the
      // loop stops.
      std::size_t end = std::min(text.find('\n', start), text.size());
      ++lineNumber;
      try {
        ParseLine(Trim(text.substr(start, end - start)));
      } catch (const LineError& e) {
        result_.problems.push_back({lineNumber, e.reason});
      }
      start = end + 1;
    }
    return std::move(result_);
  }

 private:
  void ParseLine(std::string_view line) {
    if (line.empty() || line.front() == ';') return;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // The values under a key line that cannot be read are left out, not
      // given to the key above it; the bad key line is reported.
      current_ = nullptr;
      // Stays true when ParseKeyLine throws. The value lines that follow are then dropped without
      // a problem of their own, while a value line before any key line is still reported.
      skipping_ = true;
      current_ = &ParseKeyLine(line.substr(1, line.size() - 2));
      skipping_ = false;
      return;
    }
    if (line.front() != '"') throw LineError{"expected a [key] line or a \"name\"=type:data line"};
    if (skipping_) return;
    if (!current_) throw LineError{"value line before the first key line"};
    ParseValueLine(line);
  }

  Key& ParseKeyLine(std::string_view keyLine) {
    Key* key = nullptr;
    for (std::size_t start = 0; start <= keyLine.size();) {
      std::size_t end = std::min(keyLine.find('\\', start), keyLine.size());
      std::string_view part = keyLine.substr(start, end - start);
      start = end + 1;
      // Empty parts are ignored, so doubled, leading or trailing backslashes do not change the
      // path.
      if (part.empty()) continue;
      LineCursor cursor(part);
      std::wstring name = cursor.TakeEscaped(kKeyName, '\0');
      cursor.ExpectEnd();
      if (key) {
        // Keys are added as the path is read, so when a later part cannot be read, those before it
        // remain in the result.
        key = &key->AddSubkey(name);
      } else if (FoldName(name) == rootName_) {
        key = &result_.root;
      } else {
        throw LineError{"key line of another root"};
      }
    }
    if (!key) throw LineError{"key line without a name"};
    return *key;
  }

  void ParseValueLine(std::string_view line) {
    LineCursor cursor(line);
    cursor.Expect('"', "expected a quoted name");
    Value value;
    value.name = cursor.TakeEscaped(kQuotedText, '"');
    cursor.Expect('"', "unterminated name");
    cursor.Expect('=', "expected = after the name");
    TakeData(cursor, value);
    // The first value of a name is kept and the later line is reported. The value is added only
    // after its whole line has been read, so a failing line leaves the key as it was.
    if (current_->FindValue(value.name)) throw LineError{"a value of this name is given twice in the key"};
    current_->values.push_back(std::move(value));
  }

  std::wstring rootName_;
  ParsedStore result_;
  // Points into result_, so it must not be used after Parse has moved the result out.
  Key* current_ = nullptr;
  bool skipping_ = false;
};

}  // namespace

ParsedStore ParseStore(std::string_view text, std::wstring_view rootName) { return StoreParser(rootName).Parse(text); }

std::string FormatStore(const Key& root, std::wstring_view rootName) {
  std::string keyLine;
  AppendEscaped(keyLine, rootName, kKeyName);
  // The leading semicolon makes ParseLine skip this line. The root name is already escaped here,
  // so a line break in it cannot end the comment early.
  std::string out = "; Registry root " + keyLine + ". Rewritten on every change; comments are not kept.\n\n";
  AppendKey(out, root, keyLine);
  return out;
}

}  // namespace winbase::reg
