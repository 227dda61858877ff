/*
 * Finds picture types by scanning a unit's bytes for start codes, without parsing further into the
 * stream. The sink runs RefineFrameType on a unit first, so that SampleFlags later turns the
 * corrected frame type into writer flags. StartsFile decides between those two steps whether the
 * unit may open a file.
 */
#include "core/plugins/isowriter/sink/mp4_unit_types.h"

#include "core/plugins/isowriter/box/mp4_writer.h"
#include "writer/track_format.h"

namespace {

constexpr int kIdrSlice = 5;
constexpr int kNonIdrSlice = 1;

bool IsMpegVideo(LONG codecId) { return codecId >= BS::kCodecMpeg2Video && codecId <= BS::kCodecMpeg2VideoVariant3; }

// The first picture start code (00 00 01 00) with the two bytes behind it.
void ReadPictureHeader(BS::MediaPacket* unit) {
  const BYTE* d = unit->data;
  // Six bytes are read from i on, so a header cut off by the unit's end is passed over. Bytes 00
  // 00 01 00 01 50 give coding type 2, stored as frame type 1, and temporal reference 5.
  for (LONG i = 0; i + 6 <= unit->size; ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0) continue;
    const int codingType = (d[i + 5] >> 3) & 0x7;
    if (codingType >= 1 && codingType <= 3) unit->frame_type = codingType - 1;
    unit->temporal_reference = (d[i + 4] << 2) | (d[i + 5] >> 6);
    return;
  }
}

}  // namespace

bool HoldsIdrSlice(const BYTE* data, LONG size) {
  for (LONG i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const int type = data[i + 3] & 0x1F;
    if (type == kIdrSlice) return true;
    // The first non-IDR slice settles the answer, which spares scanning the rest of the picture.
    // Other NAL types, such as parameter sets, are stepped over.
    if (type == kNonIdrSlice) return false;
    i += 2;
  }
  return false;
}

void RefineFrameType(BS::MediaPacket* unit, LONG codecId) {
  if (IsMpegVideo(codecId)) {
    // Cleared first, so the source's own type does not survive when no valid coding type is found.
    unit->frame_type = BS::kFrameUnknown;
    ReadPictureHeader(unit);
  } else if (codecId == BS::kCodecH264) {
    // Sync samples are IDR pictures: a source may flag the I pictures of open
    // GOPs too, which a decoder cannot start at.
    const bool idr = HoldsIdrSlice(unit->data, unit->size);
    if (idr) unit->frame_type = BS::kFrameSync;
    if (!idr && unit->frame_type == BS::kFrameSync) unit->frame_type = BS::kFrameUnknown;
  }
}

bool StartsFile(const BS::MediaPacket& unit, LONG trackKind, LONG codecId) {
  if (trackKind == BS::kTrackAudio || codecId == BS::kCodecMjpg) return true;
  if (codecId == BS::kCodecH264) return HoldsIdrSlice(unit.data, unit.size);
  return unit.frame_type == BS::kFrameSync;
}

uint32_t SampleFlags(const BS::MediaPacket& unit) {
  uint32_t flags = 0;
  if (unit.frame_type == BS::kFrameSync) flags = MP4_SAMPLE_SYNC;
  if (unit.frame_type == BS::kFrameP) flags = MP4_SAMPLE_P;
  if (unit.frame_type == BS::kFrameB) flags = MP4_SAMPLE_B;
  return unit.preroll ? flags | MP4_SAMPLE_PREROLL : flags;
}
