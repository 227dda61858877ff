/*
 * Reads slice headers into a record by handing the shared slice_header() template an accessor that
 * just reads bits. A second entry point fetches first_mb_in_slice alone, for callers without
 * parameter sets at hand.
 */
#include "codecs/bit_reader.h"
#include "codecs/h264_slice_syntax.h"
#include "codecs/h264_syntax.h"

namespace {

class SliceHeaderReader {
 public:
  explicit SliceHeaderReader(RbspReader& bits) : bits_(bits) {}
  uint32_t Bits(int count) { return bits_.ReadBits(count); }
  uint32_t UE() { return bits_.ReadUE(); }
  int32_t SE() { return bits_.ReadSE(); }
  int32_t QpDelta() { return bits_.ReadSE(); }
  bool Failed() const { return bits_.Failed(); }

 private:
  RbspReader& bits_;
};

}  // namespace

int H264ReadSliceHeader(const BYTE* nal, int size, const H264SPS& sps, const H264PPS& pps, H264SliceHeader* header) {
  if (!nal || !header || size < 2) return 1;
  RbspReader bits(nal, size);
  SliceHeaderReader reader(bits);
  H264SliceHeader read;
  // The template checks for reads past the data itself, so no separate Failed test is needed;
  // `*header` stays untouched on an error.
  if (h264_slice_syntax::SliceHeader(reader, sps, pps, &read) != 0) return 1;
  *header = read;
  return 0;
}

// Works without an SPS or PPS because this field comes directly after the NAL unit header.
// Unreadable input also gives 0, which a caller cannot tell from a slice that starts a picture.
int H264ReadFirstMbInSlice(const BYTE* nal, int size) {
  if (!nal || size < 2) return 0;
  RbspReader bits(nal, size);
  bits.ReadBits(8);  // NAL unit header
  const uint32_t firstMb = bits.ReadUE();
  return bits.Failed() || firstMb > INT32_MAX ? 0 : static_cast<int>(firstMb);
}
