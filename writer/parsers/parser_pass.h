// The pass-through parser: every incoming chunk becomes one access unit with
// that chunk's time (a chunk without a time takes the time of the one before).
#pragma once

#include "writer/parsers/base_parser.h"

namespace BS {

class CParserPass : public CBaseParser {
 public:
  bool Initialize(LONG bufferSize);

 protected:
  void Parse(const BYTE* buffer, LONG start, LONG length) override;
  bool ParsesChunksInPlace() const override { return true; }
};

}  // namespace BS
