/*
 * Builds small H.264 NAL units field by field, so tests can choose the exact header values a
 * parser will meet. MakeSps, MakePps and MakeSlice each pass a body to WriteNal, which adds the
 * header byte, the stop bit and the escaping. The three must agree: a slice is readable only with
 * the SPS and PPS it was written for. AnnexB then joins finished units into a byte stream.
 */
#include "h264_test_stream.h"

#include "core/plugins/rtmppush/parsers/h264_bit_writer.h"

namespace parsertest {

namespace {

// MakeSps announces these widths less 4, as 0 and 4, and MakeSlice writes its fields with the same
// widths. A change in only one place would shift each field that follows.
constexpr int kLog2MaxFrameNum = 4;
constexpr int kLog2MaxPocLsb = 8;

// Writes a NAL unit with a bit writer and ends it with the stop bit.
template <class Body>
Bytes WriteNal(BYTE header, Body body) {
  // Working space for one unit, cut down to the bytes written at the end.
  Bytes out(4096);
  H264BitWriter writer(out.data(), static_cast<int>(out.size()));
  writer.WriteBits(header, 8);
  body(writer);
  writer.WriteBit(1);
  writer.AlignWith(0);
  out.resize(writer.BytesWritten());
  return out;
}

void WriteVui(H264BitWriter& w, const SpsFields& fields) {
  w.WriteBits(0, 4);  // aspect ratio, overscan, video signal, chroma location
  w.WriteBit(fields.numUnitsInTick != 0);
  if (fields.numUnitsInTick != 0) {
    w.WriteBits(fields.numUnitsInTick, 32);
    w.WriteBits(fields.timeScale, 32);
    w.WriteBit(1);
  }
  w.WriteBits(0, 3);  // NAL and VCL HRD, pic_struct
  // A negative maxNumReorderFrames leaves the whole bitstream restriction block out, while 0
  // writes it and states that no reordering happens.
  w.WriteBit(fields.maxNumReorderFrames >= 0);
  if (fields.maxNumReorderFrames >= 0) {
    w.WriteBit(1);
    for (int i = 0; i < 4; ++i) w.WriteUE(0);
    w.WriteUE(fields.maxNumReorderFrames);
    w.WriteUE(4);
  }
}

}  // namespace

Bytes MakeSps(const SpsFields& fields) {
  return WriteNal(0x67, [&](H264BitWriter& w) {
    w.WriteBits(fields.profile, 8);
    w.WriteBits(fields.profile == 66 ? 0xC0 : 0, 8);  // constraint_set0/1_flag for baseline
    w.WriteBits(30, 8);                               // level_idc
    w.WriteUE(0);                                     // seq_parameter_set_id
    w.WriteUE(kLog2MaxFrameNum - 4);
    w.WriteUE(fields.pocType);
    // MakeSlice writes pocLsb in each slice, so its slices match only an SPS with pocType 0.
    if (fields.pocType == 0) w.WriteUE(kLog2MaxPocLsb - 4);
    w.WriteUE(4);  // num_ref_frames
    w.WriteBit(0);
    // Sizes are in macroblocks of 16 pixels and stored less one: 20 is written as 19 and means 320
    // pixels.
    w.WriteUE(fields.widthMbs - 1);
    w.WriteUE(fields.heightMapUnits - 1);
    w.WriteBit(fields.frameMbsOnly);
    if (!fields.frameMbsOnly) w.WriteBit(0);  // mb_adaptive_frame_field_flag
    w.WriteBit(1);                            // direct_8x8_inference_flag
    w.WriteBit(0);                            // frame_cropping_flag
    const bool vui = fields.numUnitsInTick != 0 || fields.maxNumReorderFrames >= 0;
    w.WriteBit(vui);
    if (vui) WriteVui(w, fields);
  });
}

Bytes MakePps(const PpsFields& fields) {
  return WriteNal(0x68, [&](H264BitWriter& w) {
    w.WriteUE(0);
    w.WriteUE(0);
    w.WriteBit(fields.cabac);
    w.WriteBit(0);  // bottom_field_pic_order_in_frame_present_flag
    w.WriteUE(0);   // one slice group
    w.WriteUE(0);   // num_ref_idx_l0_default_active_minus1
    w.WriteUE(0);
    w.WriteBit(0);
    w.WriteBits(0, 2);
    // Stored relative to 26, so a picInitQp of 30 is written as 4. A slice then starts at
    // picInitQp + qpDelta.
    w.WriteSE(fields.picInitQp - 26);
    w.WriteSE(0);
    w.WriteSE(0);
    w.WriteBit(1);  // deblocking_filter_control_present_flag
    w.WriteBit(0);
    w.WriteBit(0);
  });
}

Bytes MakeSlice(const SliceFields& fields, const PpsFields& pps, int dataBytes) {
  const bool intra = fields.sliceType == 2 || fields.sliceType == 4;
  const bool b = fields.sliceType == 1;
  return WriteNal(static_cast<BYTE>(fields.nalRefIdc << 5 | fields.nalType), [&](H264BitWriter& w) {
    w.WriteUE(fields.firstMb);
    w.WriteUE(fields.sliceType + 5);
    w.WriteUE(0);
    w.WriteBits(fields.frameNum, kLog2MaxFrameNum);
    // fieldPic must be negative for an SPS with frameMbsOnly set, where the flag is absent, and 0
    // or 1 otherwise.
    if (fields.fieldPic >= 0) {
      w.WriteBit(fields.fieldPic);
      if (fields.fieldPic) w.WriteBit(fields.bottomField);
    }
    if (fields.nalType == 5) w.WriteUE(0);  // idr_pic_id
    w.WriteBits(fields.pocLsb, kLog2MaxPocLsb);
    if (b) w.WriteBit(1);       // direct_spatial_mv_pred_flag
    if (!intra) w.WriteBit(0);  // num_ref_idx_active_override_flag
    if (!intra) w.WriteBit(0);  // ref_pic_list_modification_flag_l0
    if (b) w.WriteBit(0);
    // Reference marking exists only in reference pictures: two flags for an IDR slice, one for
    // others.
    if (fields.nalRefIdc) w.WriteBits(0, fields.nalType == 5 ? 2 : 1);
    if (pps.cabac && !intra) w.WriteUE(0);  // cabac_init_idc
    w.WriteSE(fields.qpDelta);
    w.WriteUE(0);  // disable_deblocking_filter_idc
    w.WriteSE(fields.alphaDiv2);
    w.WriteSE(0);
    // CABAC data must begin on a byte border, and the standard fills the gap with ones. Without
    // CABAC the data follows at once, at any bit position.
    if (pps.cabac) w.AlignWith(1);
    // A repeatable pattern, 5, 42, 79 and so on, wrapping at 256, lets a test see whether slice
    // data was moved or altered.
    for (int i = 0; i < dataBytes; ++i) w.WriteBits(static_cast<BYTE>(i * 37 + 5), 8);
  });
}

// type is the whole header byte, not just the five type bits, and size must be at least 1. The
// filler holds no zeros, so it cannot look like a start code.
Bytes MakeNal(int type, int size) {
  Bytes nal(size, 0x5A);
  nal[0] = static_cast<BYTE>(type);
  return nal;
}

Bytes AnnexB(std::initializer_list<Bytes> nals) {
  Bytes stream;
  for (const Bytes& nal : nals) {
    stream.insert(stream.end(), {0, 0, 0, 1});
    stream.insert(stream.end(), nal.begin(), nal.end());
  }
  return stream;
}

}  // namespace parsertest
