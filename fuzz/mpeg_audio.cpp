// The MPEG audio parser (Layers I to III, MPEG-1, 2 and 2.5).
#include "fuzz/fuzz_support.h"
#include "writer/parsers/parser_mpeg2a.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  CParserMPEG2A parser;
  parser.Init(fuzz::BufferSize(input), input.ConsumeBool());
  fuzz::FeedParser(parser, input);
  return 0;
}
