// A bounded fuzz run under AddressSanitizer: mutated chunk streams and
// command messages fed to the chunk parser and the AMF readers, and mutated
// HTTP responses (with a length or in chunks) fed to the RTMPT response
// reader, in random read sizes. Nothing may read or write out of bounds,
// every message handed out must be as long as its header says, and malformed
// input must end in a reported error that stops the parser.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "core/plugins/rtmppush/rtmp/chunk_stream.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "core/plugins/rtmppush/rtmp/rtmpt_http.h"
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

// Feeds the bytes in random pieces and reads every message as a client
// would. Answers false when the parser stopped with an error.
bool ReadInPieces(const std::vector<BYTE>& input, int phase, AMF3& chunks, std::mt19937& random, int* messages) {
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t piece = std::min<std::size_t>(1 + random() % 300, input.size() - at);
    chunks.PutData(input.data() + at, piece);
    at += piece;
    RtmpMessage message;
    ChunkResult result;
    while ((result = chunks.GetMessage(phase, &message, 0)) == ChunkResult::kMessage) {
      ++*messages;
      if (message.handshakePart < 0) {
        EXPECT_EQ(message.payload.size(), message.header.length);
      }
      message.payload.shrink_to_fit();  // so a read one byte too far leaves the allocation
      ServerCommand command;
      std::string error;
      ParseServerCommand(message, &command, &error);
      ControlValue(message.payload, 2);
      UserControlEvent(message.payload);
    }
    if (result == ChunkResult::kError) return false;
  }
  return true;
}

TEST_F(QuietLog, TheSeedStreamIsReadWhole) {
  std::mt19937 random(1);
  AMF3 chunks;
  int messages = 0;
  EXPECT_TRUE(ReadInPieces(SeedStream(), kPhaseMessages, chunks, random, &messages));
  EXPECT_EQ(messages, 5);
}

// A parser that stopped with an error reports it and stays stopped, whatever
// comes after; the rounds reach both messages and errors.
TEST_F(QuietLog, MutatedChunkStreamsNeverBreakTheParser) {
  std::mt19937 random(20261217);
  const std::vector<BYTE> seed = SeedStream();
  int messages = 0;
  int stoppedRounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<BYTE> input = Mutate(seed, random);
    AMF3 chunks;
    if (round % 3 == 0) chunks.SetIncomingChunkSize(1 + random() % 5000);
    const int phase = round % 10 == 0 ? kPhaseHandshake : kPhaseMessages;
    if (ReadInPieces(input, phase, chunks, random, &messages)) continue;
    ++stoppedRounds;
    ASSERT_FALSE(chunks.LastError().empty()) << "round " << round;
    chunks.PutData(seed.data(), seed.size());
    RtmpMessage message;
    ASSERT_EQ(chunks.GetMessage(phase, &message, 0), ChunkResult::kError) << "round " << round;
  }
  EXPECT_GT(messages, kRounds);
  EXPECT_GT(stoppedRounds, 0);
}

// A command that cannot be read says why; the rounds reach both outcomes.
TEST_F(QuietLog, MutatedCommandsAreReadInsideTheirMessage) {
  std::mt19937 random(7);
  const std::vector<std::vector<BYTE>> seeds = {Command("_result", 3, false), Command("onStatus", 0, true),
                                                Command("_error", 1, true)};
  int read = 0;
  for (int round = 0; round < kRounds; ++round) {
    RtmpMessage message;
    message.header.type = round % 2 == 0 ? kRtmpAmf0Command : kRtmpAmf3Command;
    message.payload = Mutate(seeds[round % seeds.size()], random);
    message.payload.shrink_to_fit();  // so a read one byte too far leaves the allocation
    ServerCommand command;
    std::string error;
    if (ParseServerCommand(message, &command, &error)) {
      ++read;
    } else {
      ASSERT_FALSE(error.empty()) << "round " << round;
    }
  }
  EXPECT_GT(read, 0);
  EXPECT_LT(read, kRounds);
}

// Answers of a tunnel: with a length, in chunks with an extension and a
// trailer, a refusal without a body.
TEST_F(QuietLog, MutatedRtmptResponsesNeverBreakTheReader) {
  const std::string text =
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\x01"
      "ab"
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;x=y\r\n\x01\r\n4\r\nabcd\r\n0\r\nT: t\r\n\r\n"
      "HTTP/1.0 403 Forbidden\r\n\r\n";
  const std::vector<BYTE> seed(text.begin(), text.end());
  std::mt19937 random(44);
  int responses = 0;
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<BYTE> input = round == 0 ? seed : Mutate(seed, random);
    RtmptResponseReader reader;
    for (std::size_t at = 0; at < input.size() && !reader.Failed();) {
      const std::size_t piece = std::min<std::size_t>(1 + random() % 40, input.size() - at);
      reader.Put(input.data() + at, piece);
      at += piece;
      RtmptResponse response;
      while (reader.Next(&response)) {
        ++responses;
        ASSERT_LE(response.body.size(), input.size()) << "round " << round;
      }
    }
    if (round == 0) {
      ASSERT_EQ(responses, 3);
    }
    failed += reader.Failed() ? 1 : 0;
  }
  // The rounds reach both outcomes.
  EXPECT_GT(responses, 3);
  EXPECT_GT(failed, 0);
}

}  // namespace
