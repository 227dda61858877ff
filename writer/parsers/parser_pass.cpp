/*
 * Queues one unit per Parse call, with the frame type recorded beside its time.
 */
#include "writer/parsers/parser_pass.h"

namespace BS {

bool CParserPass::Initialize(LONG bufferSize) { return Init(bufferSize, 1); }

void CParserPass::Parse(const BYTE* /*buffer*/, LONG start, LONG length) {
  LONG frameType = kFrameUnknown;
  base_time_ = LookupTimestamp(start, &frameType);
  if (MediaPacket* unit = CreateAccessUnit(start, length, 0)) {
    unit->frame_type = frameType;
    units_.push_back(unit);
  }
  // Runs even when no unit was created.
  Consume(fill_);
}

}  // namespace BS
