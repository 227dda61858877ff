#include "core/plugins/tspush/sink/decode_time_bridge.h"

LONGLONG DecodeTimeBridge::Apply(BS::MediaPacket* unit) {
  const LONGLONG source = unit->dts;
  if (source == BS::kNoTime) return source;
  // A jump back behind both the last written time and the source's previous
  // time starts a new offset: the unit then carries the last written time.
  if (source < lastWritten_ && source < previousSource_) offset_ = lastWritten_ - source;
  if (source < lastWritten_) {
    unit->dts += offset_;
    if (unit->pts != BS::kNoTime) unit->pts += offset_;
  }
  if (source != lastWritten_) previousSource_ = source;
  lastWritten_ = unit->dts;
  return source;
}
