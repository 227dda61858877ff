// CParserH264Core: cutting access units from the queued NAL units.
#include <cmath>

#include "common/debuglog.h"
#include "writer/parsers/parser_h264_base.h"

// Cuts every unit the output policy finds complete; `final` takes what is
// left as the last unit.
void CParserH264Core::BuildAccessUnits(bool final) {
  while (!nals_.empty()) {
    int count = nals_.size() >= 2 ? modifier_.FindAccessUnit(nals_, Data()) : 0;
    if (count <= 0) {
      if (!final) return;
      count = static_cast<int>(nals_.size());
    }
    TakeAccessUnit(EndAtDelimiter(count));
  }
}

// An access unit delimiter after a slice begins the next unit.
int CParserH264Core::EndAtDelimiter(int count) const {
  bool slice = false;
  for (int i = 0; i < count; ++i) {
    if (slice && nals_[i].type == kNalAccessUnitDelimiter) return i;
    slice = slice || IsSliceNal(nals_[i].type);
  }
  return count;
}

// The unit's bytes leave the input buffer even when the policy makes nothing of them.
void CParserH264Core::TakeAccessUnit(int count) {
  const std::span<const NalUnitRecord> nals(nals_.data(), count);
  const LONG end = nals.back().End();
  const int size = modifier_.GetOutputSize(nals, Data());
  if (size > 0) {
    if (std::unique_ptr<H264AccessUnit> unit = MakeAccessUnit(nals, size)) {
      orvaDbgLog(TRACE, 9,
                 L"CParserH264Base::ProcessNALU: m_OutputBuffer.PutAccessUnit(au): time %I64d, #slices %d, "
                 L"data->duration: %I64d data->size_actual: %d data->size_max: %d",
                 unit->time, unit->num_of_slices, unit->data->duration, unit->data->size, unit->data->capacity);
      outputBuffer_.PutAccessUnit(std::move(unit));
    }
  }
  nals_.erase(nals_.begin(), nals_.begin() + count);
  Consume(end);
}

std::unique_ptr<H264AccessUnit> CParserH264Core::MakeAccessUnit(std::span<const NalUnitRecord> nals, int size) {
  PacketPtr packet(BS::NewMediaPacket(size, BS::kNoTime, BS::kNoTime, BS::kNoTime));
  if (!packet) {
    orvaDbgLog(TRACE, 0, L"CParserH264Base::GetAccessUnit: Error: no memory for an access unit of %d bytes", size);
    return nullptr;
  }
  auto unit = std::make_unique<H264AccessUnit>();
  int written = modifier_.WriteHeader(nals, Data(), packet->data, size);
  for (const NalUnitRecord& nal : nals) written += AddNalUnit(*unit, nal, packet->data + written, size - written);
  modifier_.FinishAccessUnit(packet.get());
  if (written == 0) return nullptr;
  packet->size = written;
  if (!unit->params) unit->params = nals.back().params;
  if (unit->num_of_slices > 0) {
    const double seconds = (unit->first_slice.field_pic_flag ? 0.5 : 1.0) / unit->params->frameRate;
    packet->duration_seconds = seconds;
    packet->duration = static_cast<LONGLONG>(std::floor(seconds * 1000.0));
  }
  unit->data = std::move(packet);
  return unit;
}

// The unit takes the time of its first timed NAL unit and the picture
// details of its first slice.
int CParserH264Core::AddNalUnit(H264AccessUnit& unit, const NalUnitRecord& nal, BYTE* out, int capacity) {
  if (unit.time == BS::kNoTime) {
    unit.time = nal.time;
    unit.decodeTime = nal.decodeTime;
  }
  if (nal.sliceParsed) {
    if (unit.num_of_slices++ == 0) {
      unit.first_slice = nal.slice;
      unit.params = nal.params;
    }
  }
  return modifier_.WriteNalu(nal, Data(), out, capacity);
}
