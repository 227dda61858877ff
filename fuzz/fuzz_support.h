// What the libFuzzer targets share: sample times, feeding an elementary-stream
// parser the way a sink does, and (fuzz_support.cpp) a quiet log: damaged
// input is logged line by line, and the log would cost more than the parsing.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include "writer/parsers/base_parser.h"

namespace fuzz {

// An input buffer size for a parser: the usual 64 KiB, or a small one that
// the chunks overflow.
LONG BufferSize(FuzzedDataProvider& input);

// A time as a media sample can carry it (any 64-bit 100 ns time, in ms), none
// (kNoTime), or one a little after `last`, as a live source sends them.
LONGLONG SampleTime(FuzzedDataProvider& input, LONGLONG& last);

// Feeds the input to `parser` in chunks until it is used up, and takes every
// unit out, at the end with the final flush. Each chunk's size, time, frame
// type and what follows it (taking units, an early final flush, a reset) come
// from the input's last bytes; the stream comes from its front. A unit whose
// size does not fit its buffer aborts; its bytes are copied, so one past its
// allocation shows under AddressSanitizer.
void FeedParser(BS::CBaseParser& parser, FuzzedDataProvider& input);

}  // namespace fuzz
