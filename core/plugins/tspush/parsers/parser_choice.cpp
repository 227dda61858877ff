/*
 * Maps a track's codec id to a new parser, with one table for transport streams and one for
 * elementary streams. Both draw on the same helpers, which build a parser, set it up with a video
 * or audio buffer size and give it to the caller, or return null when the setup fails. The H.264
 * parser is the one whose setup differs between the two: only the transport stream gets
 * delimiters.
 */
#include "core/plugins/tspush/parsers/parser_choice.h"

#include <memory>

#include "core/plugins/tspush/parsers/annexb_nalu_modifier.h"
#include "writer/parsers/parser_aac_base.h"
#include "writer/parsers/parser_mpeg2a.h"
#include "writer/parsers/parser_mpeg2video.h"
#include "writer/parsers/parser_pass.h"
#include "writer/parsers/parser_pcm.h"

namespace {

constexpr LONG kVideoBufferBytes = 0xF00000;
constexpr LONG kAudioBufferBytes = 0x100000;

BS::CBaseParser* CreateMpeg2VideoParser() {
  auto parser = std::make_unique<BS::CParserMPEG2Video>(0, 0, 1, 1);
  const bool ready = parser->Initialize(kVideoBufferBytes, 0);
  // release passes ownership to the caller; on failure the unique_ptr frees the parser. The other
  // helpers end the same way.
  return ready ? parser.release() : nullptr;
}

BS::CBaseParser* CreateH264Parser(bool delimiters) {
  auto parser = std::make_unique<CParserH264AnnexB>();
  const bool ready = parser->Init(kVideoBufferBytes, true);
  // Set after Init, because a Reset of the modifier switches the delimiters off.
  parser->SetInsertAccessUnitDelimiter(delimiters);
  return ready ? parser.release() : nullptr;
}

BS::CBaseParser* CreatePcmParser(const BS::TrackFormat& format) {
  auto parser = std::make_unique<BS::CParserPCM>();
  const bool ready = parser->Initialize(kAudioBufferBytes);
  parser->SetTrackFormat(&format);
  return ready ? parser.release() : nullptr;
}

BS::CBaseParser* CreateMpegAudioParser() {
  auto parser = std::make_unique<CParserMPEG2A>();
  const bool ready = parser->Init(kAudioBufferBytes, false);
  return ready ? parser.release() : nullptr;
}

BS::CBaseParser* CreateAacParser() {
  auto parser = std::make_unique<CParserAACBase>();
  const bool ready = parser->Init(kAudioBufferBytes, false);
  return ready ? parser.release() : nullptr;
}

BS::CBaseParser* CreatePassParser() {
  auto parser = std::make_unique<BS::CParserPass>();
  const bool ready = parser->Initialize(kAudioBufferBytes);
  return ready ? parser.release() : nullptr;
}

}  // namespace

BS::CBaseParser* CreateTransportStreamParser(const BS::TrackFormat& format) {
  switch (format.codec_id) {
    case BS::kCodecMpeg2Video: return CreateMpeg2VideoParser();
    case BS::kCodecH264: return CreateH264Parser(true);
    case BS::kCodecPcm: return CreatePcmParser(format);
    // The three MPEG audio ids share one parser.
    case BS::kCodecMpeg1Audio:
    case BS::kCodecMpeg1AudioPayload:
    case BS::kCodecMp3: return CreateMpegAudioParser();
    case BS::kCodecAac: return CreateAacParser();
    default: return nullptr;
  }
}

BS::CBaseParser* CreateElementaryStreamParser(const BS::TrackFormat& format) {
  switch (format.codec_id) {
    case BS::kCodecMpeg2Video: return CreateMpeg2VideoParser();
    case BS::kCodecH264: return CreateH264Parser(false);
    // Audio lands here too: AAC, which the transport stream cuts into units, passes through
    // unchanged.
    default: return CreatePassParser();
  }
}

void SwitchOnAccessUnitDelimiters(BS::CBaseParser* parser) {
  // The cast gives null for other parsers and for a null pointer, so both are left alone.
  if (auto* h264 = dynamic_cast<CParserH264AnnexB*>(parser)) h264->SetInsertAccessUnitDelimiter(true);
}
