// A bounded fuzz run under AddressSanitizer: mutated chunk streams and
// command messages fed to the chunk parser and the AMF readers, in random
// read sizes. Nothing may read or write out of bounds, and every message
// handed out must be as long as its header says.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "core/plugins/rtmppush/rtmp/server_command.h"

namespace {

constexpr int kRounds = 20000;

std::vector<BYTE> Command(const char* name, double transactionId, bool withObject) {
  AmfWriter writer;
  writer.WriteString(name);
  writer.WriteNumber(transactionId);
  writer.WriteNull();
  if (withObject) {
    writer.WriteObjectStart();
    writer.WritePropertyName("code");
    writer.WriteString("NetStream.Publish.Start");
    writer.WritePropertyName("clientid");
    writer.WriteNumber(7);
    writer.WriteObjectEnd();
  } else {
    writer.WriteNumber(1);
  }
  return writer.Bytes();
}

// A server's greeting and answers, chunked: the seed every round mutates.
std::vector<BYTE> SeedStream() {
  AMF3 server;
  std::vector<BYTE> stream;
  auto add = [&](const std::vector<BYTE>& body, int chunkStream, int type, LONGLONG time) {
    MediaPacketPtr packet = PacketFromBytes(body, time, time);
    const auto chunks = server.Prepare(*packet, chunkStream, type, 1, false, 0);
    stream.insert(stream.end(), chunks.begin(), chunks.end());
  };
  add({0x00, 0x00, 0x10, 0x00}, 2, kRtmpSetChunkSize, 0);
  add({0x00, 0x06, 0x00, 0x00, 0x00, 0x05}, 2, kRtmpUserControl, 0);
  add(Command("_result", 3, false), 3, kRtmpAmf0Command, 10);
  add(Command("onStatus", 0, true), 4, kRtmpAmf0Command, 0x1000000);
  add(std::vector<BYTE>(700, 0x41), 5, kRtmpVideo, 0x1000040);
  return stream;
}

std::vector<BYTE> Mutate(std::vector<BYTE> bytes, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < edits && !bytes.empty(); ++i) {
    const std::size_t at = random() % bytes.size();
    switch (random() % 4) {
      case 0: bytes[at] = static_cast<BYTE>(random()); break;
      case 1: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
      case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<BYTE>(random())); break;
      default: bytes.resize(at); break;
    }
  }
  return bytes;
}

// Every malformed input is logged; thousands of lines would only hide the result.
class QuietLog : public ::testing::Test {
 protected:
  void SetUp() override { orvaDbgSetLoggingEnabled(false); }
  void TearDown() override { orvaDbgSetLoggingEnabled(true); }
};

TEST_F(QuietLog, MutatedChunkStreamsNeverBreakTheParser) {
  std::mt19937 random(20261217);
  const std::vector<BYTE> seed = SeedStream();
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<BYTE> input = Mutate(seed, random);
    AMF3 chunks;
    if (round % 3 == 0) chunks.SetIncomingChunkSize(1 + random() % 5000);
    const int phase = round % 10 == 0 ? kPhaseHandshake : kPhaseMessages;
    std::size_t at = 0;
    bool stopped = false;
    while (at < input.size() && !stopped) {
      const std::size_t piece = std::min<std::size_t>(1 + random() % 300, input.size() - at);
      chunks.PutData(input.data() + at, piece);
      at += piece;
      RtmpMessage message;
      ChunkResult result;
      while ((result = chunks.GetMessage(phase, &message, 0)) == ChunkResult::kMessage) {
        if (message.handshakePart < 0) {
          ASSERT_EQ(message.payload.size(), message.header.length);
        }
        message.payload.shrink_to_fit();  // so a read one byte too far leaves the allocation
        ServerCommand command;
        std::string error;
        ParseServerCommand(message, &command, &error);
        ControlValue(message.payload, 2);
        UserControlEvent(message.payload);
      }
      stopped = result == ChunkResult::kError;
    }
  }
}

TEST_F(QuietLog, MutatedCommandsAreReadInsideTheirMessage) {
  std::mt19937 random(7);
  const std::vector<std::vector<BYTE>> seeds = {Command("_result", 3, false), Command("onStatus", 0, true),
                                                Command("_error", 1, true)};
  for (int round = 0; round < kRounds; ++round) {
    RtmpMessage message;
    message.header.type = round % 2 == 0 ? kRtmpAmf0Command : kRtmpAmf3Command;
    message.payload = Mutate(seeds[round % seeds.size()], random);
    message.payload.shrink_to_fit();  // so a read one byte too far leaves the allocation
    ServerCommand command;
    std::string error;
    ParseServerCommand(message, &command, &error);
  }
}

}  // namespace
