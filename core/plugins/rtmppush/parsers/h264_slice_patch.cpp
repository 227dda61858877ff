#include "core/plugins/rtmppush/parsers/h264_slice_patch.h"

#include "core/plugins/rtmppush/parsers/h264_bit_writer.h"
#include "core/plugins/rtmppush/parsers/h264_bitstream.h"
#include "core/plugins/rtmppush/parsers/h264_slice_syntax.h"

namespace {

// Reads each field and writes it again; only slice_qp_delta changes.
class SliceHeaderCopier {
 public:
  SliceHeaderCopier(H264Bitstream& in, H264BitWriter& out, int qpDifference)
      : in_(in), out_(out), qpDifference_(qpDifference) {}
  uint32_t Bits(int count) {
    const uint32_t value = in_.ReadBits(count);
    out_.WriteBits(value, count);
    return value;
  }
  uint32_t UE() {
    const uint32_t value = in_.ReadUE();
    out_.WriteUE(value);
    return value;
  }
  int32_t SE() {
    const int32_t value = in_.ReadSE();
    out_.WriteSE(value);
    return value;
  }
  int32_t QpDelta() {
    const int32_t value = in_.ReadSE();
    out_.WriteSE(value + qpDifference_);
    return value;
  }
  bool Failed() const { return in_.Failed() || out_.Failed(); }

 private:
  H264Bitstream& in_;
  H264BitWriter& out_;
  int qpDifference_;
};

// The slice data after the header: CABAC data starts byte aligned in both
// input and output, CAVLC data simply follows bit for bit. The copy ends with
// the stop bit; the output is then padded with zero bits.
void CopySliceData(H264Bitstream& in, H264BitWriter& out, bool cabac) {
  if (cabac) {
    while (!in.IsByteAligned()) in.ReadBit();  // cabac_alignment_one_bit
    out.AlignWith(1);
  }
  int64_t left = in.BitsLeft();
  for (; left >= 32 && !out.Failed(); left -= 32) out.WriteBits(in.ReadBits(32), 32);
  out.WriteBits(in.ReadBits(static_cast<int>(left)), static_cast<int>(left));
  out.AlignWith(0);
}

}  // namespace

int PatchSliceHeader(const BYTE* nal, int size, const H264SPS& sps, const H264PPS& pps, int qpDifference, BYTE* out,
                     int capacity, int* written) {
  if (!nal || !out || !written || size < 2) return 1;
  H264Bitstream in(nal, size);
  H264BitWriter writer(out, capacity);
  SliceHeaderCopier copier(in, writer, qpDifference);
  H264SliceHeader header;
  if (h264_slice_syntax::SliceHeader(copier, sps, pps, &header) != 0) return 1;
  CopySliceData(in, writer, pps.entropy_coding_mode_flag != 0);
  if (writer.Failed() || in.Failed()) return 1;
  *written = writer.BytesWritten();
  return 0;
}
