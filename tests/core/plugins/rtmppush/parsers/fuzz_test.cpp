// Damaged and truncated streams: the parsers and readers must neither crash
// nor read outside their data (run under ASan too), and what the H.264 parser
// still gives out keeps rising decode times.
#include <gtest/gtest.h>

#include "../../../../common/log_capture.h"
#include "codecs/h264_slice_patch.h"
#include "core/plugins/rtmppush/parsers/parser_aac_rtmp.h"
#include "core/plugins/rtmppush/parsers/rtmp_nalu_modifier.h"
#include "support/parsers/h264_test_stream.h"

namespace parsertest {
namespace {

constexpr int kIterations = 60;

// Returns a damaged copy; the caller's stream stays intact for the next iteration. Besides the
// damage of its kind, each result that is not empty gets byte changes: 1 to 200 for kind 1,
// otherwise 3. The input must not be empty, or size() - 1 would wrap around.
Bytes Mutate(Bytes data, std::mt19937& random) {
  std::uniform_int_distribution<size_t> position(0, data.size() - 1);
  const int kind = static_cast<int>(random() % 4);
  if (kind == 0) data.resize(position(random));  // truncated
  const int flips = kind == 1 ? 1 + static_cast<int>(random() % 200) : 3;
  // XOR with 1 to 255 never leaves the byte as it was. The modulo is needed because positions are
  // drawn for the original size, while truncation may have shortened the data, even to nothing.
  for (int i = 0; i < flips && !data.empty(); ++i)
    data[position(random) % data.size()] ^= static_cast<BYTE>(1 + random() % 255);
  if (kind == 2 && !data.empty()) {  // start codes where none belong
    for (int i = 0; i < 20; ++i) {
      const size_t at = position(random) % data.size();
      data.insert(data.begin() + static_cast<long>(at), {0, 0, 1});
    }
  }
  if (kind == 3 && data.size() > 2000) {  // a stretch lost
    // Keeps the removed stretch inside the data: with 2500 bytes, at is at most 1499 and the end
    // at most 2499.
    const size_t at = position(random) % (data.size() - 1000);
    data.erase(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + 1000));
  }
  return data;
}

// Feeds chunks of 1 to 4000 bytes. About a third carry no time; for the others the time moves by
// -20 to +59, so the parser also sees times that stand still or run backwards.
void FeedWithRandomTimes(BS::CBaseParser& parser, const Bytes& data, std::mt19937& random) {
  LONGLONG time = static_cast<LONGLONG>(random() % 100000);
  for (size_t position = 0; position < data.size();) {
    const size_t size = std::min<size_t>(1 + random() % 4000, data.size() - position);
    const LONGLONG pts = random() % 3 == 0 ? BS::kNoTime : (time += static_cast<LONGLONG>(random() % 80) - 20);
    Feed(parser, data.data() + position, size, pts);
    position += size;
  }
}

class FuzzTest : public testing::Test {
 protected:
  commontest::LogCapture log_{0};  // keeps the many error lines off the console
  orvatest::TempDir dir_{"orva-parser-fuzz"};
  // The fixed seed makes each test repeatable, while the generator runs on across iterations so
  // that each gets different damage.
  std::mt19937 random_{2024};
};

TEST_F(FuzzTest, H264ParserSurvivesDamagedStreams) {
  const Bytes stream = Concatenate(MakeH264Units(dir_, "fuzz", "-profile:v main -bf 3 -g 10"));
  for (int i = 0; i < kIterations; ++i) {
    CParserH264RTMP parser;
    ASSERT_TRUE(parser.Init(1 << 20, true));
    FeedWithRandomTimes(parser, Mutate(stream, random_), random_);
    LONGLONG lastDts = -1;
    // Damage may leave few units or none, so no count is required; only the order of what comes
    // out is checked.
    for (const Unit& unit : Drain(parser, true)) {
      if (unit.marker == 1) continue;
      EXPECT_GT(unit.dts, lastDts) << "iteration " << i;
      EXPECT_GE(unit.pts, unit.dts) << "iteration " << i;
      lastDts = unit.dts;
    }
  }
}

TEST_F(FuzzTest, AacParserSurvivesDamagedStreams) {
  const Bytes stream = MakeAdts(dir_, "fuzz", 44100, 2);
  for (int i = 0; i < kIterations; ++i) {
    CParserAACRTMP parser;
    ASSERT_TRUE(parser.Init(1 << 20, false));
    FeedWithRandomTimes(parser, Mutate(stream, random_), random_);
    for (const Unit& unit : Drain(parser, true)) {
      // Must stop the test before the first byte is read from a unit that is too short.
      ASSERT_GE(unit.bytes.size(), 2u);
      EXPECT_EQ(unit.bytes[0], 0xAF);
    }
  }
}

// Random bytes behind valid NAL unit headers, at every length up to 48 bytes.
TEST_F(FuzzTest, SyntaxReadersSurviveRandomBytes) {
  const Bytes spsNal = MakeSps();
  const Bytes ppsNal = MakePps({.cabac = true});
  H264SPS sps;
  H264PPS pps;
  // These valid sets serve as context for the PPS and slice readers below, so that random bytes
  // are the only damaged input there.
  ASSERT_EQ(H264ReadSPS(spsNal.data(), static_cast<int>(spsNal.size()), &sps), 0);
  ASSERT_EQ(H264ReadPPS(ppsNal.data(), static_cast<int>(ppsNal.size()), sps, &pps), 0);
  Bytes out(256);
  for (int i = 0; i < 3000; ++i) {
    Bytes nal(1 + random_() % 48);
    // At least a quarter of the bytes are zero, which favours long Exp-Golomb prefixes and
    // emulation prevention sequences.
    for (BYTE& byte : nal) byte = static_cast<BYTE>(random_() % 4 == 0 ? 0 : random_());
    // Gives the headers 0x67, 0x68 and 0x65 in turn. All readers get each unit, so they also meet
    // types that are not theirs.
    nal[0] = static_cast<BYTE>(0x60 | (i % 3 == 0 ? 7 : i % 3 == 1 ? 8 : 5));
    const int size = static_cast<int>(nal.size());
    H264SPS readSps;
    H264PPS readPps;
    H264SliceHeader header;
    int written = 0;
    // Results are ignored on purpose: random bytes may be accepted or refused, but must not cause
    // a crash or a read outside the data.
    H264ReadSPS(nal.data(), size, &readSps);
    H264ReadPPS(nal.data(), size, sps, &readPps);
    H264ReadSliceHeader(nal.data(), size, sps, pps, &header);
    H264ReadFirstMbInSlice(nal.data(), size);
    if (PatchSliceHeader(nal.data(), size, sps, pps, 3, out.data(), static_cast<int>(out.size()), &written) == 0) {
      EXPECT_LE(written, static_cast<int>(out.size()));
    }
  }
}

}  // namespace
}  // namespace parsertest
