/*
 * Parses JSON text in place into a tree of linked nodes. JsonParse runs a JsonTextParser, whose
 * Parse takes one token after another; Open and Close move the current container, and Append links
 * each new node into it. Strings are unescaped inside the source buffer, and names and string
 * values point into it, while the nodes lie in the allocator's blocks. Both therefore have to
 * outlive the tree. The first failing token records its position and message through Fail and ends
 * the parse.
 */
#include "engine/util/json_reader.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace engine {
namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsJsonDigit(char c) { return c >= '0' && c <= '9'; }
// The terminator counts as an end, which keeps the scan in Number inside the text.
bool EndsJsonNumber(char c) { return c == '\0' || IsJsonSpace(c) || c == ',' || c == ']' || c == '}'; }

int JsonHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits from `at`: at least one, or false.
bool SkipJsonDigits(const char*& at) {
  if (!IsJsonDigit(*at)) return false;
  while (IsJsonDigit(*at)) ++at;
  return true;
}

// An optional '-' and decimal digits, accumulated in unsigned 32-bit
// arithmetic: a number beyond 32 bits wraps (there is no overflow check).
// `end` is where the digits stopped.
std::int32_t ReadJsonInteger(const char* text, const char** end) {
  const bool negative = *text == '-';
  if (negative) ++text;
  std::uint32_t value = 0;
  // 4294967297, which is 2^32 + 1, comes out as 1.
  for (; IsJsonDigit(*text); ++text) value = value * 10u + static_cast<std::uint32_t>(*text - '0');
  if (end) *end = text;
  // Negating the unsigned value avoids signed overflow: for -5, 0 - 5 wraps to 4294967291, which
  // converts to -5.
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// A real of the form -?digits(.digits)?([eE][+-]?digits)? that ends exactly at `end`.
bool IsJsonReal(const char* at, const char* end) {
  if (*at == '-') ++at;
  if (!SkipJsonDigits(at)) return false;
  // The point is stepped over only when it is there, and a digit must follow: "1." is refused.
  if (*at == '.' && !SkipJsonDigits(++at)) return false;
  if (*at == 'e' || *at == 'E') {
    ++at;
    if (*at == '+' || *at == '-') ++at;
    if (!SkipJsonDigits(at)) return false;
  }
  return at == end;
}

// Single precision, with '.' as the decimal point whatever the process's locale.
float ReadJsonReal(const char* text) {
  // Made once at the first call and kept for the life of the process.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtof_l(text, nullptr, cLocale);
}

// Writes the code point as UTF-8 (one to three bytes) and answers the byte after it.
char* WriteJsonUtf8(unsigned codePoint, char* out) {
  // Three bytes are enough, since four hex digits reach 0xFFFF at most. For 0xE9 the two-byte form
  // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  if (codePoint < 0x80) {
    *out++ = static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *out++ = static_cast<char>(0xC0 | (codePoint >> 6));
    *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (codePoint >> 12));
    *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

// Answers 0 for a letter that is no known escape, the terminator included; String handles 'u'
// before it asks here.
char JsonEscapedCharacter(char letter) {
  switch (letter) {
    case '"': return '"';
    case '/': return '/';
    case '\\': return '\\';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// One parse: the cursor, the open containers (the innermost is `current_`),
// the root, the pending member name and the line feeds passed so far.
class JsonTextParser {
 public:
  JsonTextParser(char* source, JsonBlockAllocator& allocator) : cursor_(source), allocator_(allocator) {}

  // Spaces are skipped after a token, so the text has to begin with the root's bracket. Values
  // need an open container and Close needs a matching one, so a non-empty text that gets through
  // has a root.
  JsonValue* Parse() {
    while (*cursor_) {
      if (!Token()) return nullptr;
      SkipSpaces();
    }
    if (current_) {
      Fail(cursor_, kJsonNotClosed);
      return nullptr;
    }
    return root_;
  }

  char* errorPos = nullptr;
  const char* errorDesc = nullptr;
  int errorLine = 0;

 private:
  bool Token() {
    const char c = *cursor_;
    switch (c) {
      case '{':
      case '[': return Open(c == '{' ? JsonType::kObject : JsonType::kArray);
      case '}':
      case ']': return Close(c == '}' ? JsonType::kObject : JsonType::kArray);
      // Commas and colons leave no state behind: String tells a name from a value by whether a
      // name is already pending.
      case ',':
        if (!current_) return Fail(cursor_, kJsonUnexpectedCharacter);
        ++cursor_;
        return true;
      case ':':
        if (!current_ || current_->type != JsonType::kObject) return Fail(cursor_, kJsonUnexpectedCharacter);
        ++cursor_;
        return true;
      case '"': return current_ ? String() : Fail(cursor_, kJsonUnexpectedCharacter);
      case 'n':
      case 't':
      case 'f': return current_ ? Literal() : Fail(cursor_, kJsonUnexpectedCharacter);
      default:
        if ((c == '-' || IsJsonDigit(c)) && current_) return Number();
        return Fail(cursor_, kJsonUnexpectedCharacter);
    }
  }

  bool Open(JsonType type) {
    // The root is there but no container is open, so the root was closed and this bracket would
    // begin another one.
    if (!current_ && root_) return Fail(cursor_, kJsonSecondRoot);
    JsonValue* node = Append(type);
    if (!root_) root_ = node;
    current_ = node;
    ++cursor_;
    return true;
  }

  bool Close(JsonType type) {
    if (!current_ || current_->type != type) return Fail(cursor_, kJsonMismatch);
    // The root's parent is null, so closing the root leaves no current container.
    current_ = current_->parent;
    ++cursor_;
    return true;
  }

  // Unescapes in place up to the closing quote, which becomes the terminator.
  bool String() {
    char* const text = cursor_ + 1;
    char* read = text;
    char* write = text;
    while (*read != '"') {
      // The terminator is below 32 too, so a string without a closing quote fails here instead of
      // running past the text. The cast keeps UTF-8 bytes from 0x80 up from looking negative where
      // char is signed.
      if (static_cast<unsigned char>(*read) < 32) return Fail(text, kJsonControlCharacter);
      if (*read != '\\') {
        *write++ = *read++;
      } else if (read[1] == 'u') {
        unsigned codePoint = 0;
        for (int i = 2; i < 6; ++i) {
          // The terminator is no hex digit, so an escape cut short by the end of the text stops
          // here.
          const int digit = JsonHexDigit(read[i]);
          if (digit < 0) return Fail(read, kJsonBadUnicode);
          codePoint = codePoint * 16 + static_cast<unsigned>(digit);
        }
        // At most three bytes replace the six characters of the escape, so writing cannot overtake
        // reading.
        write = WriteJsonUtf8(codePoint, write);
        read += 6;
      } else if (const char escaped = JsonEscapedCharacter(read[1])) {
        *write++ = escaped;
        read += 2;
      } else {
        return Fail(text, kJsonUnrecognizedEscape);
      }
    }
    *write = '\0';
    cursor_ = read + 1;
    // In {"a":"b"} the first string becomes the pending name and the second a node called "a". In
    // an array a string is a value.
    if (current_->type == JsonType::kObject && !name_) {
      name_ = text;
    } else {
      JsonValue* node = Append(JsonType::kString);
      node->stringValue = text;
      // A string also carries the integer it starts with: "12px" gives 12, "abc" gives 0.
      node->intValue = ReadJsonInteger(text, nullptr);
    }
    return true;
  }

  bool Literal() {
    static constexpr struct {
      const char* word;
      JsonType type;
      std::int32_t value;
    } kLiterals[] = {{"null", JsonType::kNull, 0}, {"true", JsonType::kBoolean, 1}, {"false", JsonType::kBoolean, 0}};
    for (const auto& literal : kLiterals) {
      const std::size_t length = std::strlen(literal.word);
      // strncmp stops at the terminator, so a text that ends in "tr" fails without a read past its
      // end.
      if (std::strncmp(cursor_, literal.word, length) != 0) continue;
      Append(literal.type)->intValue = literal.value;
      cursor_ += length;
      return true;
    }
    return Fail(cursor_, kJsonUnknownIdentifier);
  }

  bool Number() {
    char* end = cursor_;
    bool real = false;
    // Finds the token's end first; a point or an exponent letter anywhere in it makes it a real,
    // so 1e3 is one.
    for (; !EndsJsonNumber(*end); ++end) real = real || *end == '.' || *end == 'e' || *end == 'E';
    if (real) {
      if (!IsJsonReal(cursor_, end)) return Fail(cursor_, kJsonBadFloat);
      Append(JsonType::kReal)->floatValue = ReadJsonReal(cursor_);
    } else {
      const char* digitsEnd = nullptr;
      const std::int32_t value = ReadJsonInteger(cursor_, &digitsEnd);
      // The first test refuses "12a", where the digits stop early; the second refuses a lone "-",
      // which has no digits at all.
      if (digitsEnd != end || !IsJsonDigit(end[-1])) return Fail(cursor_, kJsonBadInteger);
      Append(JsonType::kInteger)->intValue = value;
    }
    cursor_ = end;
    return true;
  }

  // A new node of the current container, named with the pending name.
  JsonValue* Append(JsonType type) {
    // Nodes are built in allocator memory that is later released without destructor calls, so
    // JsonValue must not come to need one.
    JsonValue* node = new (allocator_.Allocate(sizeof(JsonValue))) JsonValue{};
    node->type = type;
    node->name = name_;
    // Cleared once used, so that the next string in the object is taken as a name again.
    name_ = nullptr;
    node->parent = current_;
    // The first child goes into firstChild, later ones behind lastChild; this keeps document order
    // without walking the list.
    if (current_) {
      (current_->lastChild ? current_->lastChild->nextSibling : current_->firstChild) = node;
      current_->lastChild = node;
    }
    return node;
  }

  void SkipSpaces() {
    for (; IsJsonSpace(*cursor_); ++cursor_) lineFeeds_ += *cursor_ == '\n';
  }

  // Line feeds inside a token are either errors themselves or resolved
  // escapes, so the line is the count of those between the tokens.
  bool Fail(char* position, const char* description) {
    errorPos = position;
    errorDesc = description;
    errorLine = 1 + lineFeeds_;
    return false;
  }

  char* cursor_;
  JsonBlockAllocator& allocator_;
  JsonValue* root_ = nullptr;
  JsonValue* current_ = nullptr;
  // A member name read but not yet given to a node, else null.
  char* name_ = nullptr;
  int lineFeeds_ = 0;
};

}  // namespace

// Changes `source` even when it fails. The error outputs are optional and written only when the
// parser reports an error; a null or empty source or a null allocator gives null and leaves them
// alone. Nodes made before an error stay in the allocator until its Free.
JsonValue* JsonParse(char* source, char** errorPos, const char** errorDesc, int* errorLine,
                     JsonBlockAllocator* allocator) {
  if (!source || !*source || !allocator) return nullptr;
  JsonTextParser parser(source, *allocator);
  JsonValue* root = parser.Parse();
  if (!root && parser.errorDesc) {
    if (errorPos) *errorPos = parser.errorPos;
    if (errorDesc) *errorDesc = parser.errorDesc;
    if (errorLine) *errorLine = parser.errorLine;
  }
  return root;
}

const JsonValue* JsonFindMember(const JsonValue* node, const char* name) {
  if (!node || !name) return nullptr;
  for (const JsonValue* child = node->firstChild; child; child = child->nextSibling) {
    // Array elements have no name and are passed over. So is a member of another type, even when
    // its name fits; among several matches the first in document order wins.
    if (child->name && (child->type == JsonType::kString || child->type == JsonType::kInteger) &&
        std::strcmp(child->name, name) == 0) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace engine
