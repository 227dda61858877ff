/*
 * Decodes command and control messages from a server. CommandReader places a reader on the
 * command's name, and ParseServerCommand reads on from there in wire order: name, transaction id,
 * then the part that depends on the name. CommandName uses a reader of its own, so it does not
 * disturb a later full parse.
 */
#include "core/plugins/rtmppush/rtmp/server_command.h"

#include "core/plugins/rtmppush/rtmp/amf_reader.h"
#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"

namespace {

constexpr BYTE kTab = 0x09;
constexpr std::size_t kObjectEndSize = 3;

// The properties of the information object up to its end, a tab byte, the
// last three bytes of the message, or a value that is not read as text.
std::vector<std::pair<std::string, std::string>> ReadInformation(AmfReader& reader) {
  std::vector<std::pair<std::string, std::string>> properties;
  while (reader.PeekByte() == kAmf0Null || reader.PeekByte() == kAmf0ObjectStart) reader.Skip(1);
  // AMF0 ends an object with an empty name and the byte 0x09, three bytes in all, so with three or
  // fewer left no property can follow.
  while (reader.Remaining() > kObjectEndSize && reader.PeekByte() != kTab) {
    auto name = reader.ReadPropertyName();
    if (!name || name->empty()) break;  // an empty name is the object end
    auto value = reader.ReadValueAsText();
    if (!value) break;
    properties.emplace_back(std::move(*name), std::move(*value));
  }
  return properties;
}

}  // namespace

std::string ServerCommand::Information(const std::string& property) const {
  for (const auto& [name, value] : information) {
    // The first of several equal names wins; an absent property and an empty value look the same
    // to the caller.
    if (name == property) return value;
  }
  return {};
}

namespace {

// A reader at the command's name: an AMF3 command has one byte before it.
AmfReader CommandReader(const RtmpMessage& message) {
  // The check for an empty payload keeps the size below from wrapping around zero.
  const std::size_t skip = message.header.type == kRtmpAmf3Command && !message.payload.empty() ? 1 : 0;
  return AmfReader(message.payload.data() + skip, message.payload.size() - skip);
}

}  // namespace

std::optional<std::string> CommandName(const RtmpMessage& message) { return CommandReader(message).ReadString(); }

// Expects a fresh record: resultNumber and information are assigned only for the answers that
// carry them, and the name stays set when reading the transaction id fails.
bool ParseServerCommand(const RtmpMessage& message, ServerCommand* command, std::string* error) {
  const bool amf3 = message.header.type == kRtmpAmf3Command;
  AmfReader reader = CommandReader(message);
  auto name = reader.ReadString();
  if (!name) {
    *error = "command message without a name";
    return false;
  }
  command->name = std::move(*name);
  auto transactionId = reader.ReadNumber();
  if (!transactionId) {
    *error = "command " + command->name + " without a transaction id";
    return false;
  }
  command->transactionId = *transactionId;

  if (command->name == "_result") {
    if (amf3) reader.ReadNumber();
    reader.SkipNullOrObjectStart();
    command->resultNumber = reader.ReadDouble();
  } else if (command->name == "_error" || command->name == "onStatus") {
    command->information = ReadInformation(reader);
  }
  return true;
}

std::optional<std::uint32_t> ControlValue(const std::vector<BYTE>& payload, std::size_t offset) {
  // Without this, an offset past the end would wrap the remaining size to a huge value.
  if (payload.size() < offset) return std::nullopt;
  AmfReader reader(payload.data() + offset, payload.size() - offset);
  return reader.ReadUInt32();
}

std::optional<std::uint32_t> UserControlEvent(const std::vector<BYTE>& payload) {
  AmfReader reader(payload.data(), payload.size());
  return reader.ReadUInt16();
}
