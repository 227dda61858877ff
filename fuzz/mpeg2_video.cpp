// The MPEG-1/MPEG-2 video parser, cutting pictures or in chunk mode.
#include "fuzz/fuzz_support.h"
#include "writer/parsers/parser_mpeg2video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using BS::CParserMPEG2Video;
  FuzzedDataProvider input(data, size);
  // Headers-once is tried only together with chunk mode; 0 sets neither flag.
  const LONG modes[] = {0, CParserMPEG2Video::kChunkMode,
                        CParserMPEG2Video::kChunkMode | CParserMPEG2Video::kHeadersOnce};
  // Only the first argument varies. It is drawn ahead of the stream, because the parser must be
  // set up before FeedParser uses up the input.
  CParserMPEG2Video parser(input.ConsumeBool(), 0, 1, 1);
  parser.Initialize(fuzz::BufferSize(input), input.PickValueInArray(modes));
  fuzz::FeedParser(parser, input);
  return 0;
}
