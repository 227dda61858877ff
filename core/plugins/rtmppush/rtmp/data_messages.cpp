/*
 * Builds message bodies by appending AMF0 values to an AmfWriter in the order they go out. The two
 * record builders write the optional prefix, the name and an array closed by an end marker, then
 * let CarriedBody decide whether there is a result. A caller must therefore check the optional
 * before sending.
 */
#include "core/plugins/rtmppush/rtmp/data_messages.h"

#include "core/plugins/rtmppush/rtmp/amf_json.h"

namespace {

void WritePrefix(AmfWriter& writer, bool noPrefix) {
  if (!noPrefix) writer.WriteString("@setDataFrame");
}

void WriteRecordValue(AmfWriter& writer, const RecordValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    writer.WriteString(*text);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    writer.WriteBoolean(*flag);
  } else {
    writer.WriteNumber(std::get<double>(value));
  }
}

}  // namespace

std::optional<std::vector<BYTE>> BuildKeyValueRecord(std::string_view name, const std::vector<RecordPair>& pairs,
                                                     bool noPrefix) {
  AmfWriter writer;
  WritePrefix(writer, noPrefix);
  writer.WriteString(name);
  writer.WriteEcmaArrayStart(static_cast<std::uint32_t>(pairs.size()));
  // Pairs go out as given, repeated names included, so the count written above matches.
  for (const RecordPair& pair : pairs) {
    writer.WritePropertyName(pair.name);
    WriteRecordValue(writer, pair.value);
  }
  writer.WriteObjectEnd();
  return CarriedBody(writer);
}

std::optional<std::vector<BYTE>> BuildJsonRecord(std::string_view name, const Json::Value& members, bool noPrefix) {
  AmfWriter writer;
  WritePrefix(writer, noPrefix);
  writer.WriteString(name);
  // The members are not counted beforehand; the end marker closes the array.
  writer.WriteEcmaArrayStart(0);
  AppendJsonProperties(writer, members, kMaxMessageBody, 0);
  writer.WriteObjectEnd();
  return CarriedBody(writer);
}

std::vector<BYTE> BuildClearDataFrame() {
  AmfWriter writer;
  writer.WriteString("@clearDataFrame");
  return writer.Bytes();
}

void WriteCommandHead(AmfWriter& writer, std::string_view name) {
  writer.WriteString(name);
  writer.WriteNumber(0);
  writer.WriteNull();
}

std::optional<std::vector<BYTE>> CarriedBody(const AmfWriter& writer) {
  // A body of exactly 0xFFFFFF bytes still passes. A failed writer is refused whatever its size.
  if (writer.Failed() || writer.Size() > kMaxMessageBody) return std::nullopt;
  return writer.Bytes();
}
