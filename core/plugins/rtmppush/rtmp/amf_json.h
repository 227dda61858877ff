// JSON texts as AMF0: the optional argument of the connect command and the
// properties of the data messages the sink builds from JSON. Members are
// written in JsonCpp's member order (sorted by name); a member that does not
// fit the room left is skipped and later smaller ones may still be written.
#pragma once

#include <cstddef>
#include <string>

#include <json/value.h>

#include "core/plugins/rtmppush/rtmp/amf_writer.h"

// Parses `json` (comments allowed); false, with `root` untouched, when it does not parse.
bool ParseJsonText(const std::string& json, Json::Value* root);

// The members of the JSON object `value` as AMF0 properties (name and value),
// without an enclosing object start or end. Objects and arrays nest (an array
// as an empty ECMA array, its elements having no names) down to the second
// level; deeper ones stay empty. A member is written only while the body stays
// 16 bytes below `capacity`. `depth` is 0 for the caller's own object.
void AppendJsonProperties(AmfWriter& writer, const Json::Value& value, std::size_t capacity, int depth);

// The connect command's extra argument from a JSON text of at least 3
// characters whose root has members: an AMF0 object with the root's strings,
// booleans and numbers (null for anything else), each only while the body
// stays 16 bytes below 8192 bytes. Nothing for a shorter or unparsable text.
void AppendConnectArguments(AmfWriter& writer, const std::string& json);
