// The AAC parser on ADTS input, with whole ADTS frames out (TS writer) or the
// RTMP writer's raw frames behind a configuration unit.
#include "core/plugins/rtmppush/parsers/parser_aac_rtmp.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    CParserAACBase parser;
    parser.Init(fuzz::BufferSize(input), input.ConsumeBool());
    fuzz::FeedParser(parser, input);
  } else {
    CParserAACRTMP parser;
    parser.Init(fuzz::BufferSize(input), input.ConsumeBool());
    fuzz::FeedParser(parser, input);
  }
  return 0;
}
