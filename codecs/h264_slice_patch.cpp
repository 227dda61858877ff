#include "codecs/h264_slice_patch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codecs/bit_reader.h"
#include "codecs/bit_writer.h"
#include "codecs/h264_slice_syntax.h"
#include "codecs/nal_escape.h"

namespace {

// Reads each field and writes it again; only slice_qp_delta changes.
class SliceHeaderCopier {
 public:
  SliceHeaderCopier(RbspReader& in, BitWriter& out, int qpDifference)
      : in_(in), out_(out), qpDifference_(qpDifference) {}
  uint32_t Bits(int count) {
    const uint32_t value = in_.ReadBits(count);
    out_.PutBits(count, value);
    return value;
  }
  uint32_t UE() {
    const uint32_t value = in_.ReadUE();
    out_.PutUE(value);
    return value;
  }
  int32_t SE() {
    const int32_t value = in_.ReadSE();
    out_.PutSE(value);
    return value;
  }
  int32_t QpDelta() {
    const int32_t value = in_.ReadSE();
    // Saturated: a damaged value near the 32-bit limits (refused by the QP
    // check right after) must not overflow first.
    out_.PutSE(static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} + qpDifference_, INT32_MIN, INT32_MAX)));
    return value;
  }
  bool Failed() const { return in_.Failed() || out_.Failed(); }

 private:
  RbspReader& in_;
  BitWriter& out_;
  int qpDifference_;
};

// The slice data after the header: CABAC data starts byte aligned in both
// input and output, CAVLC data simply follows bit for bit. The copy ends with
// the stop bit; the output is then padded with zero bits.
void CopySliceData(RbspReader& in, BitWriter& out, bool cabac) {
  if (cabac) {
    while (!in.IsByteAligned()) in.ReadBit();  // cabac_alignment_one_bit
    out.AlignWith(1);
  }
  int64_t left = in.BitsLeft();
  for (; left >= 32 && !out.Failed(); left -= 32) out.PutBits(32, in.ReadBits(32));
  out.PutBits(static_cast<int>(left), in.ReadBits(static_cast<int>(left)));
  out.AlignWith(0);
}

}  // namespace

int PatchSliceHeader(const BYTE* nal, int size, const H264SPS& sps, const H264PPS& pps, int qpDifference, BYTE* out,
                     int capacity, int* written) {
  if (!nal || !out || !written || size < 2 || capacity < 0) return 1;
  // The new slice_qp_delta code is at most 64 bits longer than the old one,
  // and the CABAC alignment may take up to 7 bits more.
  std::vector<BYTE> rbsp(static_cast<size_t>(size) + 16);
  RbspReader in(nal, size);
  BitWriter writer(rbsp.data(), rbsp.size());
  SliceHeaderCopier copier(in, writer, qpDifference);
  H264SliceHeader header;
  if (h264_slice_syntax::SliceHeader(copier, sps, pps, &header) != 0) return 1;
  CopySliceData(in, writer, pps.entropy_coding_mode_flag != 0);
  if (writer.Failed() || in.Failed()) return 1;
  const int64_t escaped = NalEscape(rbsp.data(), writer.BytesWritten(), out, static_cast<size_t>(capacity));
  if (escaped < 0) return 1;
  *written = static_cast<int>(escaped);
  return 0;
}
