// The bodies of the data and command messages a publisher adds to its stream:
// key/value records (metadata, cue points, named records), records from JSON,
// the "@clearDataFrame" message and the head of a command. Bodies grow with
// what they carry; one that RTMP cannot carry (an AMF0 text of 64 KiB or more,
// a body beyond the 24-bit message length) is refused, never cut.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <json/value.h>

#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "winbase/types.h"

// The largest body of one RTMP message (its length field has 24 bits).
inline constexpr std::size_t kMaxMessageBody = 0xFFFFFF;

// A text, a boolean or a number.
using RecordValue = std::variant<std::string, bool, double>;
struct RecordPair {
  std::string name;
  RecordValue value;
};

// "@setDataFrame" (unless `noPrefix`), the name and an ECMA array of the pairs in order.
std::optional<std::vector<BYTE>> BuildKeyValueRecord(std::string_view name, const std::vector<RecordPair>& pairs,
                                                     bool noPrefix);
// "@setDataFrame" (unless `noPrefix`), the name and an ECMA array (count 0)
// with the members of the JSON object `members` (nested two levels deep).
std::optional<std::vector<BYTE>> BuildJsonRecord(std::string_view name, const Json::Value& members, bool noPrefix);
// The AMF0 string "@clearDataFrame" alone.
std::vector<BYTE> BuildClearDataFrame();
// A command's name, transaction id 0 and null; its arguments follow.
void WriteCommandHead(AmfWriter& writer, std::string_view name);
// The body when RTMP can carry it.
std::optional<std::vector<BYTE>> CarriedBody(const AmfWriter& writer);
