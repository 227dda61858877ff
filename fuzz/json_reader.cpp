// The engine's JSON reader. Beyond the sanitizers: every node lies in the
// tree its parent links describe and its texts lie in the parsed text; a
// failed parse names one of the reader's errors at a position inside the
// text. JsonCpp's strict reader is the reference: a text it accepts that the
// reader is meant to read the same way (an object or array from its first
// byte, no control characters or NUL and surrogate escapes in strings,
// numbers as JSON writes them) must parse, and the root's members agree in
// type, string and (32-bit) integer value.
#include "engine/util/json_reader.h"

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using engine::JsonType;
using engine::JsonValue;

constexpr std::size_t kFuzzBlockSize = 64;  // small blocks: many of them per document

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsNumberCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view number) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < number.size() && number[at] >= '0' && number[at] <= '9') ++at;
    return at > start;
  };
  if (at < number.size() && number[at] == '-') ++at;
  if (at < number.size() && number[at] == '0') {
    ++at;
  } else if (!digits()) {
    return false;
  }
  if (at < number.size() && number[at] == '.' && (++at, !digits())) return false;
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
    if (!digits()) return false;
  }
  return at == number.size();
}

// Texts the reader and JsonCpp must read alike when JsonCpp accepts them.
bool Comparable(std::string_view text) {
  if (text.empty() || (text[0] != '{' && text[0] != '[')) return false;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (static_cast<unsigned char>(text[at]) < 32) return false;
        if (text[at] != '\\' || ++at >= text.size() || text[at] != 'u') continue;
        if (at + 4 >= text.size() || !IsHex(text[at + 1]) || !IsHex(text[at + 2]) || !IsHex(text[at + 3]) ||
            !IsHex(text[at + 4])) {
          return false;
        }
        const unsigned code = std::stoul(std::string(text.substr(at + 1, 4)), nullptr, 16);
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
        at += 4;
      }
      ++at;
    } else if (IsNumberCharacter(text[at])) {
      const std::size_t start = at;
      while (at < text.size() && IsNumberCharacter(text[at])) ++at;
      if (!IsJsonNumber(text.substr(start, at - start))) return false;
    } else {
      ++at;
    }
  }
  return true;
}

bool IsReaderError(const char* description) {
  for (const char* error :
       {engine::kJsonUnexpectedCharacter, engine::kJsonSecondRoot, engine::kJsonMismatch,
        engine::kJsonUnknownIdentifier, engine::kJsonBadInteger, engine::kJsonBadFloat, engine::kJsonControlCharacter,
        engine::kJsonBadUnicode, engine::kJsonUnrecognizedEscape, engine::kJsonNotClosed}) {
    if (description == error) return true;
  }
  return false;
}

// Walks the tree without recursion: parent links, sibling order, texts inside the buffer.
void CheckTree(const JsonValue* root, const std::vector<char>& source) {
  const auto inside = [&](const char* text) {
    return !text || (text >= source.data() && text + std::strlen(text) < source.data() + source.size());
  };
  Check(root->parent == nullptr && root->name == nullptr);
  const JsonValue* node = root;
  while (node) {
    Check(inside(node->name) && inside(node->stringValue));
    Check((node->type == JsonType::kString) == (node->stringValue != nullptr));
    if (node->firstChild) {
      Check(node->firstChild->parent == node);
      node = node->firstChild;
      continue;
    }
    while (node && !node->nextSibling) {
      if (node->parent) Check(node->parent->lastChild == node);
      node = node->parent;
    }
    if (node) {
      Check(node->nextSibling->parent == node->parent);
      node = node->nextSibling;
    }
  }
}

bool FitsInt32(const Json::Value& value) {
  return (value.type() == Json::intValue || value.type() == Json::uintValue) && value.isInt();
}

// A member or element of ours against JsonCpp's.
void CheckAgrees(const JsonValue& ours, const Json::Value& reference) {
  switch (reference.type()) {
    case Json::nullValue: Check(ours.type == JsonType::kNull); break;
    case Json::booleanValue: Check(ours.type == JsonType::kBoolean && ours.intValue == reference.asBool()); break;
    case Json::stringValue: Check(ours.type == JsonType::kString && ours.stringValue == reference.asString()); break;
    case Json::objectValue: Check(ours.type == JsonType::kObject); break;
    case Json::arrayValue: Check(ours.type == JsonType::kArray); break;
    case Json::intValue:
    case Json::uintValue:
      if (FitsInt32(reference)) Check(ours.type == JsonType::kInteger && ours.intValue == reference.asInt());
      break;
    case Json::realValue: break;  // beyond 64 bits JsonCpp reads integers as reals too
  }
}

void CompareWithJsonCpp(const JsonValue* root, const std::string& text) {
  static const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  Json::Value reference;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &reference, &errors)) return;
  } catch (const Json::Exception&) {
    return;  // nested deeper than JsonCpp goes: no verdict
  }
  Check(root != nullptr);
  Check(root->type == (reference.isObject() ? JsonType::kObject : JsonType::kArray));
  Json::ArrayIndex count = 0;
  for (const JsonValue* child = root->firstChild; child; child = child->nextSibling, ++count) {
    if (reference.isArray()) {
      Check(count < reference.size());
      CheckAgrees(*child, reference[count]);
      continue;
    }
    Check(child->name != nullptr);
    const Json::Value* member = reference.find(child->name, child->name + std::strlen(child->name));
    Check(member != nullptr);
    CheckAgrees(*child, *member);
    if (child->type == JsonType::kString || child->type == JsonType::kInteger) {
      Check(engine::JsonFindMember(root, child->name) == child);
    }
  }
  Check(count == reference.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));  // the reader reads up to the terminator
  std::vector<char> source(text.begin(), text.end());
  source.push_back('\0');
  engine::JsonBlockAllocator allocator(kFuzzBlockSize);
  char* errorPos = nullptr;
  const char* errorDesc = nullptr;
  int errorLine = 0;
  const JsonValue* root = engine::JsonParse(source.data(), &errorPos, &errorDesc, &errorLine, &allocator);
  if (root) {
    CheckTree(root, source);
  } else if (!text.empty()) {
    Check(IsReaderError(errorDesc));
    Check(errorPos >= source.data() && errorPos < source.data() + source.size());
    const std::size_t lineFeeds = std::count(text.begin(), text.end(), '\n');
    Check(errorLine >= 1 && static_cast<std::size_t>(errorLine) <= lineFeeds + 1);
  }
  if (Comparable(text)) CompareWithJsonCpp(root, text);
  return 0;
}
