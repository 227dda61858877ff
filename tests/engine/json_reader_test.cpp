// The engine's in-place JSON reader, its block allocator and the release
// information read from it.
#include "engine/util/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "engine/util/release_info.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

using engine::JsonBlockAllocator;
using engine::JsonFindMember;
using engine::JsonParse;
using engine::JsonType;
using engine::JsonValue;

// One parse of a copy of the text (the reader writes into it).
struct Parsed {
  // The body runs after the default member initializers, so a parse that reports nothing leaves
  // errorPos and errorDesc null and errorLine 0.
  explicit Parsed(const std::string& text) : source(text.begin(), text.end()) {
    // JsonParse gets a pointer without a length, so this terminator is what marks the end. The
    // unterminated string and number cases depend on it.
    source.push_back('\0');
    root = JsonParse(source.data(), &errorPos, &errorDesc, &errorLine, &allocator);
  }
  // Byte offset into the copy, not into the caller's string. -1 means no position was reported and
  // cannot be mistaken for offset 0, which several cases expect.
  std::ptrdiff_t ErrorOffset() const { return errorPos ? errorPos - source.data() : -1; }
  std::vector<const JsonValue*> Children() const {
    std::vector<const JsonValue*> children;
    // Follows the sibling links of the top level and does not descend. A null root gives an empty
    // list, so the tests check root or the size before they index.
    for (const JsonValue* child = root ? root->firstChild : nullptr; child; child = child->nextSibling) {
      children.push_back(child);
    }
    return children;
  }

  // errorPos is measured against the start of this buffer, so it must not grow or move after the
  // parse.
  std::vector<char> source;
  // Small on purpose: the trees of the deep and wide documents need far more than 1024 bytes, so
  // those parses have to go on past one block.
  JsonBlockAllocator allocator{1024};
  char* errorPos = nullptr;
  const char* errorDesc = nullptr;
  int errorLine = 0;
  JsonValue* root = nullptr;
};

struct ErrorCase {
  std::string text;
  const char* description;
  std::ptrdiff_t position;
  int line;
};

TEST(JsonReaderTest, EveryErrorWithItsPositionAndLine) {
  const std::vector<ErrorCase> cases = {
      {" {}", engine::kJsonUnexpectedCharacter, 0, 1},  // the text begins with its first token
      {"\n{}", engine::kJsonUnexpectedCharacter, 0, 1},
      {"\"a\"", engine::kJsonUnexpectedCharacter, 0, 1},  // the root is an object or an array
      {"[1] 2", engine::kJsonUnexpectedCharacter, 4, 1},
      {"[ :]", engine::kJsonUnexpectedCharacter, 2, 1},  // a colon only inside an object
      {"[+1]", engine::kJsonUnexpectedCharacter, 1, 1},
      {"{\"a\":1}\n{\"b\":2}", engine::kJsonSecondRoot, 8, 2},
      {"{\"a\":1]}", engine::kJsonMismatch, 6, 1},
      {"[1]]", engine::kJsonMismatch, 3, 1},
      {"[nul]", engine::kJsonUnknownIdentifier, 1, 1},
      {"[\n\n fals]", engine::kJsonUnknownIdentifier, 4, 3},
      {"[12a]", engine::kJsonBadInteger, 1, 1},
      {"[-]", engine::kJsonBadInteger, 1, 1},
      {"[1-2]", engine::kJsonBadInteger, 1, 1},
      {"[1.5.5]", engine::kJsonBadFloat, 1, 1},
      {"[1.]", engine::kJsonBadFloat, 1, 1},
      {"[1e]", engine::kJsonBadFloat, 1, 1},
      {"[\"ab\x01\"]", engine::kJsonControlCharacter, 2, 1},
      {"[\"abc", engine::kJsonControlCharacter, 2, 1},  // unterminated: the terminator is a control character
      {"[\"ab\\u12G4\"]", engine::kJsonBadUnicode, 4, 1},
      {"[\"ab\\u12", engine::kJsonBadUnicode, 4, 1},
      {"[\"ab\\x\"]", engine::kJsonUnrecognizedEscape, 2, 1},
      // A resolved \n escape is no line of the text; the raw line feed is.
      {"[\"a\\nb\",\n\"\\q\"]", engine::kJsonUnrecognizedEscape, 10, 2},
      {"{\n\"a\":[1,\n2", engine::kJsonNotClosed, 11, 3},
      {"{\"a\":1", engine::kJsonNotClosed, 6, 1},  // the number ends at the end of the text
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh copy for each case, because parsing changes the buffer.
    const Parsed parsed(c.text);
    EXPECT_EQ(parsed.root, nullptr);
    ASSERT_NE(parsed.errorDesc, nullptr);
    EXPECT_STREQ(parsed.errorDesc, c.description);
    EXPECT_EQ(parsed.ErrorOffset(), c.position);
    EXPECT_EQ(parsed.errorLine, c.line);
  }
}

// A null root alone does not mean a syntax error; a caller has to look at the description to tell
// the two apart.
TEST(JsonReaderTest, EmptyTextIsNoDocumentAndNoError) {
  const Parsed parsed("");
  EXPECT_EQ(parsed.root, nullptr);
  EXPECT_EQ(parsed.errorDesc, nullptr);
}

TEST(JsonReaderTest, TreeOfEveryType) {
  // White space after the root is accepted, while the error table shows that white space before it
  // is not.
  const Parsed parsed(
      "{\"s\":\"caf\\u00e9 \\\"q\\\" \\/\\\\\", \"i\":-42, \"r\":1.5e2, \"t\":true, \"f\":false, \"n\":null,\n"
      " \"o\":{\"x\":[1,2]}, \"a\":[], \"num\":\"12abc\", \"big\":4294967297, \"min\":-2147483648}  \n");
  ASSERT_NE(parsed.root, nullptr) << parsed.errorDesc;
  EXPECT_EQ(parsed.root->type, JsonType::kObject);
  EXPECT_EQ(parsed.root->name, nullptr);
  const std::vector<const JsonValue*> members = parsed.Children();
  // Stops the test here if a member is missing, since the lines below index up to 10 in document
  // order.
  ASSERT_EQ(members.size(), 11u);
  const JsonValue& s = *members[0];
  EXPECT_STREQ(s.name, "s");
  EXPECT_EQ(s.type, JsonType::kString);
  EXPECT_STREQ(s.stringValue, "caf\xC3\xA9 \"q\" /\\");  // \u00e9 became C3 A9
  EXPECT_EQ(members[1]->type, JsonType::kInteger);
  EXPECT_EQ(members[1]->intValue, -42);
  EXPECT_EQ(members[2]->type, JsonType::kReal);
  EXPECT_FLOAT_EQ(members[2]->floatValue, 150.0f);
  EXPECT_EQ(members[3]->type, JsonType::kBoolean);
  // Booleans share intValue with the integers: 1 for true, 0 for false.
  EXPECT_EQ(members[3]->intValue, 1);
  EXPECT_EQ(members[4]->intValue, 0);
  EXPECT_EQ(members[5]->type, JsonType::kNull);
  const JsonValue& o = *members[6];
  EXPECT_EQ(o.type, JsonType::kObject);
  ASSERT_NE(o.firstChild, nullptr);
  EXPECT_EQ(o.firstChild->parent, &o);
  EXPECT_EQ(o.firstChild->type, JsonType::kArray);
  EXPECT_EQ(o.firstChild->firstChild->intValue, 1);
  EXPECT_EQ(o.firstChild->firstChild->name, nullptr);  // elements have no name
  EXPECT_EQ(o.firstChild->lastChild->intValue, 2);
  EXPECT_EQ(members[7]->firstChild, nullptr);
  EXPECT_EQ(members[8]->intValue, 12);  // a string counts by the number it begins with
  EXPECT_EQ(members[9]->intValue, 1);   // 2^32 + 1 wraps
  // The magnitude 2147483648 does not fit a positive int32, so this checks that the sign is
  // applied without losing the lowest value.
  EXPECT_EQ(members[10]->intValue, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(parsed.root->lastChild, members[10]);
}

TEST(JsonReaderTest, ArrayRootAndLenientSeparators) {
  const Parsed array("[1,2]");
  ASSERT_NE(array.root, nullptr);
  EXPECT_EQ(array.root->type, JsonType::kArray);
  ASSERT_EQ(array.Children().size(), 2u);
  EXPECT_EQ(array.Children()[1]->intValue, 2);
  // Commas are skipped, a name needs no colon.
  const Parsed lenient("{\"a\" 1,,\"b\":2,}");
  // The text leaves out one colon, doubles a comma and ends with another, and still yields both
  // members.
  ASSERT_NE(lenient.root, nullptr);
  EXPECT_EQ(JsonFindMember(lenient.root, "a")->intValue, 1);
  EXPECT_EQ(JsonFindMember(lenient.root, "b")->intValue, 2);
}

TEST(JsonReaderTest, FindMemberTakesNamedStringsAndIntegersOnly) {
  // The boolean and the object named "v" are passed over, "V" differs in case, and the string "7"
  // comes before the integer 8, so "7" is the answer.
  const Parsed parsed("{\"v\":true,\"v\":{},\"V\":5,\"v\":\"7\",\"v\":8}");
  ASSERT_NE(parsed.root, nullptr);
  const JsonValue* found = JsonFindMember(parsed.root, "v");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->stringValue, "7");  // the first string or integer, case-sensitive
  EXPECT_EQ(JsonFindMember(parsed.root, "w"), nullptr);
  const Parsed array("[3800]");
  EXPECT_EQ(JsonFindMember(array.root, "version3"), nullptr);  // elements have no name
}

TEST(JsonReaderTest, DeepAndLongDocumentsParseWithoutRecursion) {
  // 100000 nested arrays; a reader that called itself for each level would need as many stack
  // frames.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_NE(Parsed(deep).root, nullptr);
  std::string wide = "[";
  // The loop writes 0 to 19999 and the closing "0" adds one more, hence 20001 children with 19999
  // at index 19999.
  for (int i = 0; i < 20000; ++i) wide += std::to_string(i) + ",";
  wide += "0]";
  const Parsed parsed(wide);
  ASSERT_NE(parsed.root, nullptr);
  EXPECT_EQ(parsed.Children().size(), 20001u);
  EXPECT_EQ(parsed.Children()[19999]->intValue, 19999);
}

TEST(JsonBlockAllocatorTest, ServesAnySizeAlignedAndRefusesTheImpossible) {
  JsonBlockAllocator allocator(1024);
  std::vector<char*> pieces;
  // The 1 puts the following piece off alignment unless it is rounded, 1000 nearly fills a
  // 1024-byte block, 5000 exceeds one, and 0 must still give a usable pointer.
  for (std::size_t size : {1u, 40u, 1000u, 5000u, 0u, 24u}) {
    char* piece = static_cast<char*>(allocator.Allocate(size));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % alignof(std::max_align_t), 0u);
    // Fills the whole piece with a value derived from its size, so a later piece that overlapped
    // it would show. 1000 becomes 232 modulo 256 and 5000 becomes 136; the checks below cast the
    // same way.
    std::fill(piece, piece + size, static_cast<char>(size));
    pieces.push_back(piece);
  }
  EXPECT_EQ(pieces[2][999], static_cast<char>(1000));  // later pieces never overlap earlier ones
  EXPECT_EQ(pieces[3][4999], static_cast<char>(5000));
  // Sizes at the very top of the range, where adding a header or rounding up could wrap to a small
  // number and appear to succeed.
  const std::size_t impossible = std::numeric_limits<std::size_t>::max();
  EXPECT_THROW(allocator.Allocate(impossible), std::bad_alloc);
  EXPECT_THROW(allocator.Allocate(impossible - 20), std::bad_alloc);
  // The pieces are read before this call and not after it.
  allocator.Free();
  EXPECT_NE(allocator.Allocate(8), nullptr);  // usable again after Free
}

TEST(ReleaseInfoTest, VersionsFromTheRootObject) {
  const struct {
    std::wstring text;
    int version2;
    int version3;
  } cases[] = {
      {L"{\"version2\":2890,\"version3\":\"3801\"}", 2890, 3801},
      {L"{\"version3\":true,\"version2\":{\"a\":1}}", -1, -1},  // neither a string nor an integer
      {L"{\"version3\":3773", -1, -1},                          // no document
      {L"[3773]", -1, -1},                                      // no root object
      {L"{\"inner\":{\"version3\":3773}}", -1, -1},             // members of the root only
      {L"", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winbase::ToNarrow(c.text));
    // Start values that no case expects from a document, so a -1 afterwards shows that the output
    // was left untouched.
    int version2 = -1;
    int version3 = -1;
    // The result is true even for broken or empty text; a caller learns that a version is missing
    // from its unchanged variable alone.
    EXPECT_TRUE(engine::ParseReleaseInfo(c.text, &version2, &version3));
    EXPECT_EQ(version2, c.version2);
    EXPECT_EQ(version3, c.version3);
  }
}

}  // namespace
}  // namespace enginetest
