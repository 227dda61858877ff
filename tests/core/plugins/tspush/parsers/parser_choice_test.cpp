/*
 * Checks which parser the two factory functions pick for a codec, and how the picked parser is set
 * up. The factories return a base class pointer, so the tests find the concrete class by run-time
 * type and compare it with a table that has one column per sink. A second test looks inside the
 * H.264 and PCM parsers for the settings they were given.
 */
#include <gtest/gtest.h>

#include <memory>

#include "writer/parsers/parser_aac_base.h"
#include "core/plugins/tspush/parsers/annexb_nalu_modifier.h"
#include "core/plugins/tspush/parsers/parser_choice.h"
#include "writer/parsers/parser_mpeg2a.h"
#include "writer/parsers/parser_mpeg2video.h"
#include "writer/parsers/parser_pass.h"
#include "writer/parsers/parser_pcm.h"

namespace {

enum class Kind { kNone, kMpeg2Video, kH264, kPcm, kMpegAudio, kAac, kPass };

// Tries each class in turn and returns the first match, so a class derived from another in the
// list would have to be tested before it. Null and a parser of an unlisted class both give kNone.
Kind KindOf(const BS::CBaseParser* parser) {
  if (!parser) return Kind::kNone;
  if (dynamic_cast<const BS::CParserMPEG2Video*>(parser)) return Kind::kMpeg2Video;
  if (dynamic_cast<const CParserH264AnnexB*>(parser)) return Kind::kH264;
  if (dynamic_cast<const BS::CParserPCM*>(parser)) return Kind::kPcm;
  if (dynamic_cast<const CParserMPEG2A*>(parser)) return Kind::kMpegAudio;
  if (dynamic_cast<const CParserAACBase*>(parser)) return Kind::kAac;
  if (dynamic_cast<const BS::CParserPass*>(parser)) return Kind::kPass;
  return Kind::kNone;
}

// The cast is unchecked, so the caller must pass a parser created for kCodecH264.
bool Delimiters(BS::CBaseParser* parser) {
  return static_cast<CParserH264AnnexB*>(parser)->GetModifier().GetInsertAccessUnitDelimiter();
}

TEST(ParserChoiceTest, ParsersByCodecForBothSinks) {
  struct Case {
    LONG codecId;
    Kind transportStream;
    Kind elementaryStream;
  };
  // The columns differ in their fallback: a codec without a parser of its own gives no parser for
  // a transport stream but the pass parser for an elementary stream. Only MPEG-2 video and H.264
  // get the same specific parser in both.
  const Case cases[] = {
      {BS::kCodecMpeg2Video, Kind::kMpeg2Video, Kind::kMpeg2Video},
      {BS::kCodecH264, Kind::kH264, Kind::kH264},
      {BS::kCodecPcm, Kind::kPcm, Kind::kPass},
      {BS::kCodecMpeg1Audio, Kind::kMpegAudio, Kind::kPass},
      {BS::kCodecMpeg1AudioPayload, Kind::kMpegAudio, Kind::kPass},
      {BS::kCodecMp3, Kind::kMpegAudio, Kind::kPass},
      {BS::kCodecAac, Kind::kAac, Kind::kPass},
      {BS::kCodecMpeg2VideoVariant1, Kind::kNone, Kind::kPass},
      {BS::kCodecAvc1, Kind::kNone, Kind::kPass},
      {BS::kCodecNone, Kind::kNone, Kind::kPass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codecId);
    BS::TrackFormat format;
    format.codec_id = c.codecId;
    // The test owns what the factories return; a null result is fine here, since KindOf accepts
    // it.
    const std::unique_ptr<BS::CBaseParser> ts(CreateTransportStreamParser(format));
    const std::unique_ptr<BS::CBaseParser> es(CreateElementaryStreamParser(format));
    EXPECT_EQ(KindOf(ts.get()), c.transportStream);
    EXPECT_EQ(KindOf(es.get()), c.elementaryStream);
  }
}

// Delimiters for every transport stream, none for elementary streams; PCM
// keeps the track's format.
TEST(ParserChoiceTest, SettingsOfTheChosenParsers) {
  BS::TrackFormat h264;
  h264.codec_id = BS::kCodecH264;
  const std::unique_ptr<BS::CBaseParser> transport(CreateTransportStreamParser(h264));
  const std::unique_ptr<BS::CBaseParser> elementary(CreateElementaryStreamParser(h264));
  EXPECT_TRUE(Delimiters(transport.get()));
  EXPECT_FALSE(Delimiters(elementary.get()));

  BS::TrackFormat pcm;
  pcm.kind = BS::kTrackAudio;
  pcm.codec_id = BS::kCodecPcm;
  pcm.audio.sample_rate = 48000;
  pcm.audio.channels = 2;
  pcm.audio.bits_per_sample = 16;
  const std::unique_ptr<BS::CBaseParser> parser(CreateTransportStreamParser(pcm));
  // Starts as a default format, so the values checked below have to come from the parser.
  BS::TrackFormat kept;
  parser->GetTrackFormat(&kept);
  EXPECT_EQ(kept.audio.sample_rate, 48000);
  EXPECT_EQ(kept.audio.channels, 2);
  EXPECT_EQ(kept.audio.bits_per_sample, 16);
}

}  // namespace
