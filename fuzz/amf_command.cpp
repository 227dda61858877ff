// The AMF readers on a server's command message (AMF0, or with ORVA_FUZZ_AMF3
// an AMF3 one behind its leading byte), and the control message values.
#include <string>

#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "core/plugins/rtmppush/rtmp/server_command.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RtmpMessage message;
  message.header.type = ORVA_FUZZ_AMF3 ? kRtmpAmf3Command : kRtmpAmf0Command;
  message.payload.assign(data, data + size);
  ServerCommand command;
  std::string error;
  ParseServerCommand(message, &command, &error);
  ControlValue(message.payload, 2);
  UserControlEvent(message.payload);
  return 0;
}
