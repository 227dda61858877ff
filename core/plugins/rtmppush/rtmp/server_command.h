// The commands a server sends (AMF0 command messages, and AMF3 ones behind
// their leading byte), read into a record the client acts on. Pure code: a
// message in, a record out; malformed AMF gives an error text, never a read
// beyond the message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/plugins/rtmppush/rtmp/chunk_stream.h"

struct ServerCommand {
  std::string name;  // "_result", "onStatus", "_error", ...
  std::int64_t transactionId = 0;
  // "_result": the number behind the command object as written (the stream
  // id of a createStream answer; an AMF3 answer has one more number before
  // the object).
  std::optional<double> resultNumber;
  // "_error" and "onStatus": the information object's properties ("level",
  // "code", "description", ...) as texts, in order, up to the first value that
  // is not a number, a boolean or a string.
  std::vector<std::pair<std::string, std::string>> information;

  // The text of an information property; empty when there is none.
  std::string Information(const std::string& property) const;
};

// The name of a command message (type 20, or 17); nothing when it has none.
std::optional<std::string> CommandName(const RtmpMessage& message);

// Reads a command message (type 20, or 17). False with `error` set when the
// name or the transaction id cannot be read.
bool ParseServerCommand(const RtmpMessage& message, ServerCommand* command, std::string* error);

// The 32-bit big-endian value at the start of a control message; nothing
// when the payload is shorter.
std::optional<std::uint32_t> ControlValue(const std::vector<BYTE>& payload, std::size_t offset = 0);
// The 16-bit event type of a user control message.
std::optional<std::uint32_t> UserControlEvent(const std::vector<BYTE>& payload);
