/*
 * Turns parsed JSON into AMF0 bytes in two forms: nested properties for message bodies and a flat
 * object for the connect argument. Both forms share one member loop, which works out a member's
 * encoded size first and then writes or skips it as a whole. WriteNested and AppendJsonProperties
 * call each other, and the depth counter ends that recursion. Room is measured against everything
 * the writer already holds, not just the bytes added here.
 */
#include "core/plugins/rtmppush/rtmp/amf_json.h"

#include <exception>
#include <memory>

#include <json/reader.h>

namespace {

// Members may fill the body right up to the limit, and a nested object's 3-byte end marker is then
// written after them. Those bytes fall into this margin.
constexpr std::size_t kRoomMargin = 16;
constexpr std::size_t kConnectArgumentsRoom = 8192;
constexpr std::size_t kMinConnectArgumentsLength = 3;
constexpr int kMaxNesting = 2;
// An empty ECMA array takes 1 + 4 bytes for its start and 3 for its end; an empty object needs
// only 4. Nested members are measured separately when they are written.
constexpr std::size_t kContainerSize = 8;

bool IsNumber(const Json::Value& value) { return value.isInt() || value.isUInt() || value.isDouble(); }

// The bytes a value takes when strings, booleans and numbers are written as
// themselves and anything else as null.
std::size_t ScalarSize(const Json::Value& value) {
  if (value.isString()) return value.asString().size() + 3;
  if (value.isBool()) return 2;
  if (IsNumber(value) && value.isConvertibleTo(Json::realValue)) return 9;
  return 1;
}

void WriteScalar(AmfWriter& writer, const Json::Value& value) {
  if (value.isString()) {
    writer.WriteString(value.asString());
  } else if (value.isBool()) {
    writer.WriteBoolean(value.asBool());
  } else if (IsNumber(value) && value.isConvertibleTo(Json::realValue)) {
    writer.WriteNumber(value.asDouble());
  } else {
    writer.WriteNull();
  }
}

std::size_t NestedSize(const Json::Value& value) {
  return value.isArray() || value.isObject() ? kContainerSize : ScalarSize(value);
}

void WriteNested(AmfWriter& writer, const Json::Value& value, std::size_t capacity, int depth) {
  if (value.isArray()) {
    // The count is 0 because AppendJsonProperties writes nothing for an array.
    writer.WriteEcmaArrayStart(0);
    AppendJsonProperties(writer, value, capacity, depth);
    writer.WriteObjectEnd();
  } else if (value.isObject()) {
    writer.WriteObjectStart();
    AppendJsonProperties(writer, value, capacity, depth);
    writer.WriteObjectEnd();
  } else {
    WriteScalar(writer, value);
  }
}

// Writes each named member of `object` whose name and value keep the body at
// or below `limit` bytes.
template <typename SizeOf, typename WriteValue>
void WriteFittingMembers(AmfWriter& writer, const Json::Value& object, std::size_t limit, SizeOf sizeOf,
                         WriteValue writeValue) {
  for (const std::string& name : object.getMemberNames()) {
    // An empty name would be written as 00 00, which is how an object end begins.
    if (name.empty()) continue;
    const Json::Value& member = object[name];
    // The 2 is the name's length prefix: "fps" with a number takes 3 + 2 + 9 = 14 bytes.
    const std::size_t size = name.size() + 2 + sizeOf(member);
    if (writer.Size() + size > limit) continue;
    writer.WritePropertyName(name);
    writeValue(member);
  }
}

}  // namespace

bool ParseJsonText(const std::string& json, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  try {
    if (!reader->parse(json.data(), json.data() + json.size(), &parsed, &errors)) return false;
  } catch (const std::exception&) {
    return false;  // nesting beyond the reader's limit
  }
  *root = std::move(parsed);
  return true;
}

void AppendJsonProperties(AmfWriter& writer, const Json::Value& value, std::size_t capacity, int depth) {
  ++depth;
  // At depth 3 a container is left as just its start and end. The capacity test also keeps the
  // unsigned subtraction below from wrapping.
  if (depth > kMaxNesting || capacity < kRoomMargin) return;
  if (!value.isObject()) return;  // array elements have no names
  WriteFittingMembers(writer, value, capacity - kRoomMargin, NestedSize,
                      [&](const Json::Value& member) { WriteNested(writer, member, capacity, depth); });
}

void AppendConnectArguments(AmfWriter& writer, const std::string& json) {
  if (json.size() < kMinConnectArgumentsLength) return;
  Json::Value root;
  // A root array with elements passes this test and gives an empty object.
  if (!ParseJsonText(json, &root) || !(root.isObject() || root.isArray()) || root.empty()) return;
  writer.WriteObjectStart();
  if (root.isObject()) {
    WriteFittingMembers(writer, root, kConnectArgumentsRoom - kRoomMargin, ScalarSize,
                        [&](const Json::Value& member) { WriteScalar(writer, member); });
  }
  writer.WriteObjectEnd();
}
