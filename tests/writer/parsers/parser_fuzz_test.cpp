// Damaged input for every parser: mutated streams in random chunks with
// random times, small buffers that overflow, resets and early final flushes.
// The parsers must neither crash (run it under ASan/UBSan) nor hand out more
// bytes than they were given, nor units without a decode time.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "support/parsers/mpeg2_stream_builder.h"
#include "support/parsers/parser_fixtures.h"
#include "writer/parsers/parser_mpeg2video.h"
#include "writer/parsers/parser_pass.h"
#include "writer/parsers/parser_pcm.h"

namespace parsertest {
using namespace BS;
namespace {

// Runs of each test; the generators have fixed seeds, so a failing run comes back when the same
// build is started again.
constexpr int kRuns = 1000;

// Two sequences back to back that put different paths in one sample: the first is interlaced, has
// frames in decode order (2, 0, 1, 5) and a field pair; the second switches to progressive and low
// delay with another frame rate code and holds a lone bottom field, a D picture and a sequence end
// code.
std::vector<BYTE> SampleMpeg2Stream() {
  Mpeg2StreamBuilder stream;
  stream.SequenceHeader(720, 576, 2, 3, 5000).SequenceExtension(false, false).Gop(false);
  stream.Frame(2, kCodingI).Frame(0, kCodingB).Frame(1, kCodingB).Frame(5, kCodingP);
  stream.Field(3, kCodingB, kTopField).Field(3, kCodingB, kBottomField);
  stream.SequenceHeader(720, 576, 3, 4, 5000).SequenceExtension(true, true).Gop(true);
  stream.Frame(0, kCodingI).Field(1, kCodingP, kBottomField).Frame(2, kCodingD).SequenceEnd();
  return stream.Bytes();
}

// Applies one to eight edits in place; later edits hit the result of earlier ones. The loop also
// ends on an empty vector, which truncating at position 0 can leave, because random() %
// bytes.size() would then divide by zero.
void Mutate(std::vector<BYTE>& bytes, std::mt19937& random) {
  const int edits = 1 + random() % 8;
  for (int i = 0; i < edits && !bytes.empty(); ++i) {
    const std::size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0: bytes[at] = static_cast<BYTE>(random()); break;
      case 1: {  // a start code of any kind
        const BYTE code[] = {0, 0, 1, static_cast<BYTE>(random())};
        bytes.insert(bytes.begin() + at, code, code + 4);
        break;
      }
      case 2: bytes.erase(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + random() % 200)); break;
      case 3: {
        // The piece, at most 399 bytes, is copied out first: insert must not be given iterators
        // into the vector it is growing.
        const std::vector<BYTE> copy(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + random() % 400));
        bytes.insert(bytes.begin() + random() % bytes.size(), copy.begin(), copy.end());
        break;
      }
      default: bytes.resize(at); break;
    }
  }
}

// A third of the results are ordinary times below 100000; the others are no time, the smallest
// LONGLONG, the value next to kNoTime and a wide range that starts at -2^40, so that time
// arithmetic is tried near its limits.
LONGLONG RandomTime(std::mt19937& random) {
  switch (random() % 6) {
    case 0: return kNoTime;
    case 1: return std::numeric_limits<LONGLONG>::min();
    case 2: return kNoTime - 1;
    case 3: return static_cast<LONGLONG>(random()) * 1000 - (1LL << 40);
    default: return static_cast<LONGLONG>(random() % 100000);
  }
}

// Feeds one mutated stream and checks what comes out.
void RunOnce(CBaseParser& parser, const std::vector<BYTE>& bytes, std::mt19937& random, bool expectTimedUnits) {
  std::size_t given = 0, taken = 0, offset = 0;
  auto take = [&](bool final) {
    for (const Unit& unit : Drain(parser, final)) {
      EXPECT_FALSE(unit.bytes.empty());
      if (expectTimedUnits) {
        EXPECT_NE(unit.dts, kNoTime);
      }
      taken += unit.bytes.size();
    }
  };
  for (std::size_t size : RandomChunkSizes(bytes.size(), 3000, random)) {
    Feed(parser, bytes.data() + offset, size, RandomTime(random), static_cast<LONG>(random() % 5) - 1);
    given += size;
    offset += size;
    take(random() % 20 == 0);
    // Bytes dropped by a Reset or lost to an overflow do not come out, which is why the last check
    // is only taken <= given.
    if (random() % 50 == 0) parser.Reset(random() % 2);
  }
  take(true);
  EXPECT_EQ(parser.GetQueuedCount(), 0);
  EXPECT_LE(taken, given);
}

TEST(ParserFuzzTest, Mpeg2VideoSurvivesDamagedStreams) {
  const std::vector<BYTE> sample = SampleMpeg2Stream();
  std::mt19937 random(1234);
  for (int run = 0; run < kRuns; ++run) {
    std::vector<BYTE> bytes = sample;
    Mutate(bytes, random);
    const LONG modes[] = {0, CParserMPEG2Video::kChunkMode, CParserMPEG2Video::kChunkMode | CParserMPEG2Video::kHeadersOnce};
    const LONG mode = modes[random() % 3];
    CParserMPEG2Video parser(static_cast<LONG>(random() % 2), 0, 1, 1);
    ASSERT_TRUE(parser.Initialize(random() % 2 ? 1 << 16 : 2000 + random() % 2000, mode));
    // Only mode 0, which cuts pictures, is held to decode times; the chunk modes run with
    // expectTimedUnits false.
    RunOnce(parser, bytes, random, mode == 0);
  }
}

TEST(ParserFuzzTest, PcmAndPassSurviveAnyInput) {
  std::mt19937 random(99);
  for (int run = 0; run < kRuns; ++run) {
    std::vector<BYTE> bytes(random() % 30000);
    for (BYTE& byte : bytes) byte = static_cast<BYTE>(random());
    TrackFormat format;
    // A third of the values are unrestricted 32-bit numbers; the others stay near real formats but
    // include 0 bits and 0 channels, values that must not end up as a divisor.
    format.audio.bits_per_sample = static_cast<LONG>(random() % 3 == 0 ? random() : random() % 33);
    format.audio.sample_rate = static_cast<LONG>(random() % 3 == 0 ? random() : 8000 + random() % 90000);
    format.audio.channels = static_cast<LONG>(random() % 3 == 0 ? random() : random() % 9);
    std::unique_ptr<CBaseParser> parser;
    if (random() % 2) {
      auto pcm = std::make_unique<CParserPCM>();
      ASSERT_TRUE(pcm->Initialize(random() % 2 ? 1 << 16 : 1921 + random() % 3000));
      parser = std::move(pcm);
    } else {
      auto pass = std::make_unique<CParserPass>();
      ASSERT_TRUE(pass->Initialize(random() % 2 ? 1 << 16 : 1 + random() % 3000));
      parser = std::move(pass);
    }
    parser->SetTrackFormat(&format);
    parser->SetBitrate(static_cast<LONG>(random()));
    RunOnce(*parser, bytes, random, true);
  }
}

}  // namespace
}  // namespace parsertest
