// The PCM parser, with a track format as a capture pin's wave format gives it
// (16-bit sample size and channels, 32-bit rate) and an optional frame duration.
#include "fuzz/fuzz_support.h"
#include "writer/parsers/parser_pcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  BS::CParserPCM parser;
  parser.Initialize(fuzz::BufferSize(input));
  BS::TrackFormat format;
  format.audio.bits_per_sample = input.ConsumeIntegral<WORD>();
  format.audio.channels = input.ConsumeIntegral<WORD>();
  format.audio.sample_rate = static_cast<LONG>(input.ConsumeIntegral<DWORD>());
  parser.SetTrackFormat(&format);
  parser.SetBitrate(input.ConsumeIntegral<LONG>());
  if (input.ConsumeBool()) parser.SetFrameDuration(input.ConsumeFloatingPoint<double>());
  fuzz::FeedParser(parser, input);
  return 0;
}
