#include <gtest/gtest.h>

#include "../../../../common/log_capture.h"
#include "core/plugins/rtmppush/parsers/rtmp_nalu_modifier.h"
#include "support/parsers/h264_test_stream.h"
#include "support/parsers/parser_fixtures.h"
#include "writer/parsers/parser_reset.h"

namespace parsertest {
namespace {

Bytes LengthPrefixed(std::initializer_list<Bytes> nals) {
  Bytes out;
  for (const Bytes& nal : nals) {
    const uint32_t size = static_cast<uint32_t>(nal.size());
    out.insert(out.end(), {static_cast<BYTE>(size >> 24), static_cast<BYTE>(size >> 16), static_cast<BYTE>(size >> 8),
                           static_cast<BYTE>(size)});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

Bytes Record(const Bytes& sps, const Bytes& pps) {
  Bytes record = {
      1, sps[1], sps[2], sps[3], 0xFF, 0xE1, static_cast<BYTE>(sps.size() >> 8), static_cast<BYTE>(sps.size())};
  record.insert(record.end(), sps.begin(), sps.end());
  record.insert(record.end(), {1, static_cast<BYTE>(pps.size() >> 8), static_cast<BYTE>(pps.size())});
  record.insert(record.end(), pps.begin(), pps.end());
  return record;
}

class ParserH264Test : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(parser_.Init(kBufferSize, true)); }

  // Feeds in random chunks of up to 50 bytes and takes the units, flushing at the end.
  std::vector<Unit> Run(const Bytes& stream, bool final = true) {
    FeedInRandomChunks(parser_, stream, 50, random_);
    return Drain(parser_, final);
  }

  CParserH264RTMP parser_;
  std::mt19937 random_{3};
  const Bytes sps_ = MakeSps();
  const Bytes pps_ = MakePps();
  const Bytes idr_ = MakeSlice({});
  const Bytes idrSecond_ = MakeSlice({.firstMb = 150});
  const Bytes p_ = MakeSlice({.nalType = 1, .sliceType = 0, .frameNum = 1, .pocLsb = 2});
  const Bytes sei_ = MakeNal(6, 12);
  const Bytes aud_ = {0x09, 0xF0};
};

// The configuration record first, then per picture its slices alone, each
// behind its length: SEI and delimiters are never sent.
TEST_F(ParserH264Test, ConfigurationRecordThenLengthPrefixedSlices) {
  const auto units = Run(AnnexB({aud_, sps_, pps_, sei_, idr_, idrSecond_, aud_, p_}));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].marker, 1);
  EXPECT_EQ(units[0].bytes, Record(sps_, pps_));
  EXPECT_EQ(units[0].bytes.size(), 11 + sps_.size() + pps_.size());
  EXPECT_EQ(units[1].marker, 0);
  EXPECT_EQ(units[1].bytes, LengthPrefixed({idr_, idrSecond_}));
  EXPECT_EQ(units[1].frame_type, BS::kFrameSync);
  EXPECT_EQ(units[2].bytes, LengthPrefixed({p_}));
  EXPECT_EQ(units[2].frame_type, BS::kFrameP);
  EXPECT_EQ(units[2].duration, 40);

  BS::TrackFormat format;
  parser_.GetTrackFormat(&format);
  EXPECT_EQ(format.kind, BS::kTrackVideo);
  EXPECT_EQ(format.codec_id, BS::kCodecH264);
  EXPECT_EQ(format.video.width, 320);
  EXPECT_EQ(format.video.height, 240);
  EXPECT_EQ(format.video.frame_rate, 25.0);
  Bytes codecPrivate = {static_cast<BYTE>(sps_.size()), 0};
  codecPrivate.insert(codecPrivate.end(), sps_.begin(), sps_.end());
  codecPrivate.insert(codecPrivate.end(), {static_cast<BYTE>(pps_.size()), 0});
  codecPrivate.insert(codecPrivate.end(), pps_.begin(), pps_.end());
  EXPECT_EQ(Bytes(format.codec_private, format.codec_private + format.codec_private_size), codecPrivate);
}

TEST_F(ParserH264Test, NothingLeavesBeforeParameterSets) {
  EXPECT_TRUE(Run(AnnexB({idr_, p_, p_})).empty());
  const auto units = Run(AnnexB({sps_, pps_, idr_, p_}));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].marker, 1);
}

TEST_F(ParserH264Test, BytesBeforeTheFirstStartCodeAreDropped) {
  commontest::LogCapture log(0);
  Bytes stream = {0x12, 0x34, 0x56, 0x00, 0x00};
  const Bytes rest = AnnexB({sps_, pps_, idr_, p_});
  stream.insert(stream.end(), rest.begin(), rest.end());
  const auto units = Run(stream);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].bytes, LengthPrefixed({idr_}));
  EXPECT_NE(log.Text().find("startcode found but not in the beginning of the buffer"), std::string::npos);
}

// 300 bytes without a start code: all but the last 2 are dropped, so a start
// code that begins in those 2 bytes is still found.
TEST_F(ParserH264Test, DataWithoutStartCodeIsDroppedButTheLastTwoBytes) {
  commontest::LogCapture log(0);
  Bytes garbage(298, 0x55);
  garbage.insert(garbage.end(), {0x00, 0x00});
  Feed(parser_, garbage.data(), garbage.size());
  EXPECT_NE(log.Text().find("not any startcode in the data!!!! m_iBufferFillness: 300"), std::string::npos);
  const Bytes stream = AnnexB({sps_, pps_, idr_, p_});
  Feed(parser_, stream.data() + 2, stream.size() - 2);  // 00 01 67 ...: the start code continues the kept bytes
  const auto units = Drain(parser_, true);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].bytes, Record(sps_, pps_));
}

// A new PPS that only raises pic_init_qp from 26 to 30: no new configuration,
// the slices are rewritten with slice_qp_delta raised by 4.
TEST_F(ParserH264Test, PicInitQpChangeRewritesSlices) {
  const Bytes pps30 = MakePps({.picInitQp = 30});
  const Bytes p30 =
      MakeSlice({.nalType = 1, .sliceType = 0, .frameNum = 1, .pocLsb = 2, .qpDelta = -3}, {.picInitQp = 30});
  const auto units = Run(AnnexB({sps_, pps_, idr_, sps_, pps30, p30, p_}));
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].marker, 1);
  ASSERT_EQ(units[2].marker, 0);
  const Bytes rewritten(units[2].bytes.begin() + 4, units[2].bytes.end());
  H264SPS sps;
  H264PPS pps26;
  ASSERT_EQ(H264ReadSPS(sps_.data(), static_cast<int>(sps_.size()), &sps), 0);
  ASSERT_EQ(H264ReadPPS(pps_.data(), static_cast<int>(pps_.size()), sps, &pps26), 0);
  H264SliceHeader header;
  ASSERT_EQ(H264ReadSliceHeader(rewritten.data(), static_cast<int>(rewritten.size()), sps, pps26, &header), 0);
  EXPECT_EQ(header.slice_qp_delta, 1);
  EXPECT_EQ(rewritten, MakeSlice({.nalType = 1, .sliceType = 0, .frameNum = 1, .pocLsb = 2, .qpDelta = 1}));
}

// A new SPS (another picture size) or a PPS that changes more than
// pic_init_qp: a new configuration record before the picture that uses it.
TEST_F(ParserH264Test, ChangedParameterSetsSendANewConfiguration) {
  const Bytes largerSps = MakeSps({.widthMbs = 22, .heightMapUnits = 18});
  const Bytes cabacPps = MakePps({.cabac = true});
  const Bytes cabacIdr = MakeSlice({}, {.cabac = true});
  const auto units = Run(AnnexB({sps_, pps_, idr_, p_, aud_, largerSps, pps_, sei_, idr_, sps_, cabacPps, cabacIdr}));
  std::vector<Bytes> records;
  for (const Unit& unit : units) {
    if (unit.marker == 1) records.push_back(unit.bytes);
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], Record(largerSps, pps_));
  EXPECT_EQ(records[2], Record(sps_, cabacPps));
  ASSERT_EQ(units.size(), 7u);
  EXPECT_EQ(units[3].marker, 1);
  EXPECT_EQ(units[4].bytes, LengthPrefixed({idr_}));
  EXPECT_EQ(units[6].bytes, LengthPrefixed({cabacIdr}));
}

TEST_F(ParserH264Test, ResetKeepingTheConfigurationDropsKnownParameterSets) {
  ASSERT_EQ(Run(AnnexB({sps_, pps_, idr_, p_})).size(), 3u);
  parser_.Reset(kResetKeepConfiguration);
  auto units = Run(AnnexB({sps_, pps_, idr_, p_}));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes, LengthPrefixed({idr_}));
  parser_.Reset(0);
  units = Run(AnnexB({sps_, pps_, idr_, p_}));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].marker, 1);
}

// A reset in the middle of a picture (the sink's reconnection): the rest of
// that picture and its delimiter arrive before the next parameter sets. The
// remainder is dropped and the next IDR picture follows a configuration
// record again, or directly when the receiver kept the configuration.
TEST_F(ParserH264Test, ResetInsideAPictureStillFindsTheNextConfiguration) {
  const Bytes pSecond = MakeSlice({.nalType = 1, .sliceType = 0, .firstMb = 150, .frameNum = 1, .pocLsb = 2});
  const Bytes head = AnnexB({aud_, sps_, pps_, idr_, aud_, p_});
  const Bytes rest = AnnexB({pSecond, aud_, sps_, pps_, sei_, idr_, aud_, p_});
  for (const DWORD flags : {DWORD{0}, kResetKeepConfiguration}) {
    SCOPED_TRACE(flags);
    parser_.Reset(0);
    FeedInRandomChunks(parser_, head, 50, random_);
    Drain(parser_, false);
    parser_.Reset(flags);
    const auto units = Run(rest);
    const size_t first = flags == 0 ? 1 : 0;
    ASSERT_EQ(units.size(), first + 2);
    if (flags == 0) {
      EXPECT_EQ(units[0].marker, 1);
      EXPECT_EQ(units[0].bytes, Record(sps_, pps_));
    }
    EXPECT_EQ(units[first].marker, 0);
    EXPECT_EQ(units[first].bytes, LengthPrefixed({idr_}));
    EXPECT_EQ(units[first].frame_type, BS::kFrameSync);
    EXPECT_EQ(units[first + 1].bytes, LengthPrefixed({p_}));
  }
}

// After a reset (the sink's reconnection) the first chunks are the rest of
// a group of pictures without delimiters; the key frame that follows, and
// its configuration record, keep the key frame's own time.
TEST_F(ParserH264Test, AfterAResetTheKeyFrameKeepsItsOwnTime) {
  const Bytes pLater = MakeSlice({.nalType = 1, .sliceType = 0, .frameNum = 2, .pocLsb = 4});
  for (const int profile : {66, 77}) {
    SCOPED_TRACE(profile);
    const Bytes sps = MakeSps({.profile = profile});
    parser_.Reset(0);
    const Bytes rest[] = {AnnexB({p_}), AnnexB({pLater})};
    Feed(parser_, rest[0].data(), rest[0].size(), 1000);
    Feed(parser_, rest[1].data(), rest[1].size(), 1040);
    const Bytes key = AnnexB({sps, pps_, idr_});
    Feed(parser_, key.data(), key.size(), 1200);
    Feed(parser_, rest[0].data(), rest[0].size(), 1240);
    const auto units = Drain(parser_, true);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].marker, 1);
    EXPECT_EQ(units[1].bytes, LengthPrefixed({idr_}));
    EXPECT_EQ(units[1].pts, 1200);
    EXPECT_EQ(units[0].dts, units[1].dts);
    EXPECT_EQ(units[2].pts, 1240);
  }
}

// The drop levels of the sink take pictures alone only when no other picture
// refers to them: in a B pyramid the middle B picture is a reference.
TEST_F(ParserH264Test, PicturesNoOtherRefersToAreDisposable) {
  const Bytes p = MakeSlice({.nalType = 1, .sliceType = kSliceP, .frameNum = 1, .pocLsb = 8});
  const Bytes referenceB = MakeSlice({.nalType = 1, .nalRefIdc = 2, .sliceType = kSliceB, .frameNum = 2, .pocLsb = 4});
  const Bytes b = MakeSlice({.nalType = 1, .nalRefIdc = 0, .sliceType = kSliceB, .frameNum = 3, .pocLsb = 2});
  const auto units = Run(AnnexB({sps_, pps_, idr_, p, referenceB, b}));
  ASSERT_EQ(units.size(), 5u);
  const BYTE expected[] = {0, 0, 0, 0, 1};  // configuration, I, P, reference B, B
  for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].disposable, expected[i]) << i;
  EXPECT_EQ(units[4].frame_type, BS::kFrameB);
}

TEST_F(ParserH264Test, FillerDataIsSentOnlyWithPassthroughPadding) {
  const Bytes filler = {0x0C, 0xFF, 0xFF, 0x80};
  auto units = Run(AnnexB({sps_, pps_, idr_, filler, p_}));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].bytes, LengthPrefixed({idr_}));
  parser_.Reset(0);
  parser_.SetPassthroughPadding(true);
  EXPECT_TRUE(parser_.GetPassthroughPadding());
  units = Run(AnnexB({sps_, pps_, idr_, filler, p_}));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].bytes, LengthPrefixed({idr_}));
  EXPECT_EQ(units[2].bytes, LengthPrefixed({filler, p_})) << "what follows the last slice goes with the next picture";
}

TEST_F(ParserH264Test, VuiTimingGivesFrameRateAndDuration) {
  const Bytes sps = MakeSps({.numUnitsInTick = 1001, .timeScale = 60000});
  const auto units = Run(AnnexB({sps, pps_, idr_, p_}));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].duration, 33);
  BS::TrackFormat format;
  parser_.GetTrackFormat(&format);
  EXPECT_DOUBLE_EQ(format.video.frame_rate, 29.97);
}

// Damaged parameter sets and slice headers are logged and dropped; the
// stream goes on with what it had.
TEST_F(ParserH264Test, DamagedNalUnitsAreDropped) {
  commontest::LogCapture log(0);
  const Bytes damagedSps(sps_.begin(), sps_.begin() + 5);
  const Bytes damagedSlice = MakeSlice({.nalType = 1, .sliceType = 0, .frameNum = 1, .pocLsb = 2, .alphaDiv2 = 9});
  const auto units = Run(AnnexB({pps_, sps_, pps_, idr_, damagedSps, damagedSlice, p_, p_}));
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].bytes, Record(sps_, pps_));
  EXPECT_EQ(units[1].bytes, LengthPrefixed({idr_}));
  EXPECT_EQ(units[2].bytes, LengthPrefixed({p_}));
  const std::string text = log.Text();
  EXPECT_NE(text.find("picture parameter set before any sequence parameter set dropped"), std::string::npos);
  EXPECT_NE(text.find("Error: damaged sequence parameter set of 5 bytes dropped"), std::string::npos);
  EXPECT_NE(text.find("Error: damaged slice header (NAL type 1"), std::string::npos);
}

// Chunk times go to the access units that begin in them.
TEST_F(ParserH264Test, UnitsTakeTheTimesOfTheirChunks) {
  const Bytes baselineSps = MakeSps({.profile = 66});
  const Bytes first = AnnexB({baselineSps, pps_, idr_});
  const Bytes second = AnnexB({p_});
  const Bytes third = AnnexB({MakeSlice({.nalType = 1, .sliceType = 0, .frameNum = 2, .pocLsb = 4})});
  Feed(parser_, first.data(), first.size(), 1000);
  Feed(parser_, second.data(), second.size(), 1040);
  Feed(parser_, third.data(), third.size(), 1080);
  const auto units = Drain(parser_, true);
  ASSERT_EQ(units.size(), 4u);
  const LONGLONG expected[] = {1000, 1000, 1040, 1080};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(units[i].dts, expected[i]) << i;
    EXPECT_EQ(units[i].pts, expected[i]) << i;
  }
}

// A demuxer's samples bring their decode times: each picture leaves with its
// chunk and keeps the times it came with (a B pyramid's first decode times lie
// before 0). Without them a picture waits for the next one and for the
// reorder depth (2), and takes a decode time derived from the picture order,
// never before 0.
TEST_F(ParserH264Test, PicturesThatBringTheirDecodeTimesLeaveAtOnceWithThem) {
  struct Picture {
    Bytes chunk;
    LONGLONG pts;
    LONGLONG dts;
    LONGLONG derivedDts;
  };
  const Picture pictures[] = {
      {AnnexB({MakeSps({.maxNumReorderFrames = 2}), pps_, idr_, idrSecond_}), 0, -80, 0},
      {AnnexB({MakeSlice({.nalType = 1, .sliceType = kSliceP, .frameNum = 1, .pocLsb = 8})}), 160, -40, 1},
      {AnnexB({MakeSlice({.nalType = 1, .nalRefIdc = 2, .sliceType = kSliceB, .frameNum = 2, .pocLsb = 4})}), 80, 0, 2},
      {AnnexB({MakeSlice({.nalType = 1, .nalRefIdc = 0, .sliceType = kSliceB, .frameNum = 3, .pocLsb = 2})}), 40, 40,
       40},
      {AnnexB({MakeSlice({.nalType = 1, .nalRefIdc = 0, .sliceType = kSliceB, .frameNum = 3, .pocLsb = 6})}), 120, 80,
       80},
  };
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given);
    parser_.Reset(0);
    std::vector<Unit> units;
    for (const Picture& picture : pictures) {
      const size_t before = units.size();
      Feed(parser_, picture.chunk.data(), picture.chunk.size(), picture.pts, BS::kFrameUnknown,
           given ? picture.dts : BS::kNoTime);
      const std::vector<Unit> left = Drain(parser_, false);
      units.insert(units.end(), left.begin(), left.end());
      if (given) {
        EXPECT_EQ(units.size(), before == 0 ? 2u : before + 1) << "the configuration and the picture";
      }
    }
    if (!given) {
      EXPECT_EQ(units.size(), 2u) << "only the configuration and the key frame";
    }
    const std::vector<Unit> rest = Drain(parser_, true);
    units.insert(units.end(), rest.begin(), rest.end());
    ASSERT_EQ(units.size(), 6u);
    EXPECT_EQ(units[0].marker, 1);
    EXPECT_EQ(units[0].dts, units[1].dts);
    EXPECT_EQ(units[1].bytes, LengthPrefixed({idr_, idrSecond_}));
    for (size_t i = 0; i < std::size(pictures); ++i) {
      EXPECT_EQ(units[i + 1].dts, given ? pictures[i].dts : pictures[i].derivedDts) << i;
      EXPECT_EQ(units[i + 1].pts, pictures[i].pts) << i;
    }
  }
}

// Bad chunks that bring decode times lose only themselves: a damaged picture
// and bytes before a start code are logged and dropped, and the next picture
// still leaves with its chunk; a decode time that does not rise is raised by
// 1 ms.
TEST_F(ParserH264Test, BadChunksWithDecodeTimesLoseOnlyThemselves) {
  commontest::LogCapture log(0);
  const Bytes damaged =
      AnnexB({MakeSlice({.nalType = 1, .sliceType = kSliceP, .frameNum = 1, .pocLsb = 8, .alphaDiv2 = 9})});
  const Bytes p = MakeSlice({.nalType = 1, .sliceType = kSliceP, .frameNum = 1, .pocLsb = 4});
  Bytes garbageThenP = {0x12, 0x34};
  const Bytes annexBP = AnnexB({p});
  garbageThenP.insert(garbageThenP.end(), annexBP.begin(), annexBP.end());
  struct Chunk {
    Bytes bytes;
    LONGLONG pts;
    LONGLONG dts;
    size_t units;
  };
  const Chunk chunks[] = {
      {AnnexB({MakeSps({.maxNumReorderFrames = 2}), pps_, idr_}), 0, -80, 2},
      {damaged, 160, -40, 0},
      {garbageThenP, 80, -80, 1},
  };
  std::vector<Unit> units;
  for (const Chunk& chunk : chunks) {
    Feed(parser_, chunk.bytes.data(), chunk.bytes.size(), chunk.pts, BS::kFrameUnknown, chunk.dts);
    const std::vector<Unit> left = Drain(parser_, false);
    EXPECT_EQ(left.size(), chunk.units) << chunk.pts;
    units.insert(units.end(), left.begin(), left.end());
  }
  EXPECT_TRUE(Drain(parser_, true).empty());
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].dts, -80);
  EXPECT_EQ(units[2].bytes, LengthPrefixed({p}));
  EXPECT_EQ(units[2].dts, -79);
  EXPECT_EQ(units[2].pts, 80);
  const std::string text = log.Text();
  const std::string damagedLine = "Error: damaged slice header (NAL type 1";
  const size_t first = text.find(damagedLine);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find(damagedLine, first + 1), std::string::npos) << "logged once: its bytes went with it";
  EXPECT_NE(text.find("startcode found but not in the beginning of the buffer"), std::string::npos);
}

}  // namespace
}  // namespace parsertest
