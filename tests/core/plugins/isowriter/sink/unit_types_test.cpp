// The sink's reading of H.264 units: only IDR pictures are sync samples,
// whatever the source flagged.
#include <gtest/gtest.h>

#include <vector>

#include "core/plugins/isowriter/box/mp4_writer.h"
#include "core/plugins/isowriter/sink/mp4_unit_types.h"
#include "writer/track_format.h"

namespace {

TEST(UnitTypesTest, OnlyIdrPicturesOfH264AreSyncSamples) {
  // The low five bits of the byte after a start code give the NAL unit type: 0x65 is type 5, an
  // IDR slice, after a type 9 delimiter.
  const std::vector<BYTE> idr = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  // Here 0x41 is type 1, a non-IDR slice, behind a delimiter and an SEI unit (0x06). The
  // three-byte start codes have to be recognised too.
  const std::vector<BYTE> openGopI = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x41, 0x9A, 0x02};
  const struct {
    const char* name;
    const std::vector<BYTE>& bytes;
    LONG flagged;  // the frame type the source gave
    LONG refined;
  } cases[] = {
      {"IDR picture flagged sync", idr, BS::kFrameSync, BS::kFrameSync},
      {"IDR picture not flagged", idr, BS::kFrameUnknown, BS::kFrameSync},
      {"open-GOP I picture flagged sync", openGopI, BS::kFrameSync, BS::kFrameUnknown},
      {"P picture", openGopI, BS::kFrameP, BS::kFrameP},
  };
  for (const auto& c : cases) {
    BS::MediaPacket unit{};
    // A fresh copy per case, since the packet's data pointer is not const and two vectors serve
    // four cases.
    std::vector<BYTE> bytes = c.bytes;
    unit.data = bytes.data();
    unit.size = static_cast<LONG>(bytes.size());
    unit.frame_type = c.flagged;
    RefineFrameType(&unit, BS::kCodecH264);
    EXPECT_EQ(unit.frame_type, c.refined) << c.name;
    EXPECT_EQ((SampleFlags(unit) & MP4_SAMPLE_SYNC) != 0, c.refined == BS::kFrameSync) << c.name;
  }
}

}  // namespace
