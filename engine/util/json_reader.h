// A small in-place JSON reader: a writable, zero-terminated 8-bit text is
// parsed in one pass into a tree of nodes that point into the text itself
// (escapes are resolved in place, each string's closing quote becomes its
// terminator), allocated from a block allocator, so the text must outlive
// the tree and the tree goes with the allocator.
//
// It is lenient where the release information never needs it to be strict
// (doubled or trailing commas, a name without a colon) and strict where the
// text must be one document: the text begins with its first token, and its
// root is one object or array.
#pragma once

#include <cstdint>

#include "engine/util/json_block_allocator.h"

namespace engine {

enum class JsonType : std::int32_t {
  kNull = 0,
  kObject = 1,
  kArray = 2,
  kString = 3,
  kInteger = 4,
  kReal = 5,
  kBoolean = 6,
};

struct JsonValue {
  JsonValue* parent = nullptr;       // null for the root
  JsonValue* nextSibling = nullptr;  // null for the last member or element
  JsonValue* firstChild = nullptr;   // members or elements in document order
  JsonValue* lastChild = nullptr;
  char* name = nullptr;         // the member name inside an object, else null
  char* stringValue = nullptr;  // the unescaped text of a string node, else null
  // The number of an integer node (wrapped to 32 bits), 1 or 0 for a boolean
  // node, the decimal number a string node's text begins with (0 for none).
  std::int32_t intValue = 0;
  float floatValue = 0;  // the number of a real node
  JsonType type = JsonType::kNull;
};

// The error texts (also the contract with callers that show them).
inline constexpr const char* kJsonUnexpectedCharacter = "Unexpected character";
inline constexpr const char* kJsonSecondRoot = "Second root. Only one root allowed";
inline constexpr const char* kJsonMismatch = "Mismatch closing brace/bracket";
inline constexpr const char* kJsonUnknownIdentifier = "Unknown identifier";
inline constexpr const char* kJsonBadInteger = "Bad integer number";
inline constexpr const char* kJsonBadFloat = "Bad float number";
inline constexpr const char* kJsonControlCharacter = "Control characters not allowed in strings";
inline constexpr const char* kJsonBadUnicode = "Bad unicode codepoint";
inline constexpr const char* kJsonUnrecognizedEscape = "Unrecognized escape sequence";
inline constexpr const char* kJsonNotClosed = "Not all objects/arrays have been properly closed";

// Parses `source` in place. Answers the root, or null for an empty text (no
// error) or on an error: then `errorPos` points at the character or token
// that failed (for a control character or an unknown escape in a string the
// start of the string's text, for a bad \u escape its backslash),
// `errorDesc` is one of the texts above and `errorLine` is 1 plus the line
// feeds of the text before `errorPos`. Nodes made before an error stay in
// the allocator until it is freed.
JsonValue* JsonParse(char* source, char** errorPos, const char** errorDesc, int* errorLine,
                     JsonBlockAllocator* allocator);

// The first member of `node` named `name` (exactly) that is a string or an
// integer; null when there is none. Elements of an array have no name and never match.
const JsonValue* JsonFindMember(const JsonValue* node, const char* name);

}  // namespace engine
