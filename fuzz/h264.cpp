// The H.264 parser on Annex B input, with the TS writer's output policy
// (access unit delimiters on or off) or the RTMP writer's.
#include "core/plugins/rtmppush/parsers/rtmp_nalu_modifier.h"
#include "core/plugins/tspush/parsers/annexb_nalu_modifier.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    CParserH264AnnexB parser;
    parser.Init(fuzz::BufferSize(input), input.ConsumeBool());
    parser.SetInsertAccessUnitDelimiter(input.ConsumeBool());
    fuzz::FeedParser(parser, input);
  } else {
    CParserH264RTMP parser;
    parser.Init(fuzz::BufferSize(input), input.ConsumeBool());
    fuzz::FeedParser(parser, input);
  }
  return 0;
}
