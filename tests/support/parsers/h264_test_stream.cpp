/*
 * Builds small H.264 NAL units for parser tests by writing their syntax elements in bitstream
 * order. MakeSps, MakePps and MakeSlice each hand WriteNal a function that writes the body, and
 * WriteNal adds what units have in common; AnnexB joins finished units into a stream. A slice can
 * be read only with matching parameter sets: its field widths come from constants shared with
 * MakeSps, and MakeSlice needs the PpsFields that were given to MakePps.
 */
#include "support/parsers/h264_test_stream.h"

#include "codecs/nal_escape.h"

namespace parsertest {

namespace {

// MakeSps stores these less 4 and MakeSlice uses them as bit widths, so frameNum runs from 0 to 15
// and pocLsb from 0 to 255.
constexpr int kLog2MaxFrameNum = 4;
constexpr int kLog2MaxPocLsb = 8;

void WriteVui(BitWriter& w, const SpsFields& fields) {
  w.PutBits(4, 0);  // aspect ratio, overscan, video signal, chroma location
  w.PutBit(fields.numUnitsInTick != 0);
  if (fields.numUnitsInTick != 0) {
    w.PutBits(32, fields.numUnitsInTick);
    w.PutBits(32, fields.timeScale);
    // fixed_frame_rate_flag. A frame lasts two ticks, so 1001 and 60000 mean 29.97 frames per
    // second.
    w.PutBit(1);
  }
  w.PutBits(3, 0);  // NAL and VCL HRD, pic_struct
  w.PutBit(fields.maxNumReorderFrames >= 0);
  if (fields.maxNumReorderFrames >= 0) {
    w.PutBit(1);
    for (int i = 0; i < 4; ++i) w.PutUE(0);
    w.PutUE(fields.maxNumReorderFrames);
    // max_dec_frame_buffering, which may not be below the reorder count, so a test can ask for at
    // most 4.
    w.PutUE(4);
  }
}

}  // namespace

Bytes WriteNal(BYTE header, const std::function<void(BitWriter&)>& body) {
  // The unit before escaping has to fit in here, which limits dataBytes in MakeSlice.
  Bytes rbsp(4096);
  BitWriter writer(rbsp.data(), rbsp.size());
  writer.PutBits(8, header);
  body(writer);
  writer.PutBit(1);
  writer.AlignWith(0);
  Bytes out(NalEscapedSizeLimit(writer.BytesWritten()));
  out.resize(static_cast<size_t>(NalEscape(rbsp.data(), writer.BytesWritten(), out.data(), out.size())));
  return out;
}

Bytes MakeSps(const SpsFields& fields) {
  return WriteNal(0x67, [&](BitWriter& w) {
    // High profiles (100 and up) carry chroma and bit depth fields after the set's id. They are
    // not written, so the profile has to be one such as 66 or 77.
    w.PutBits(8, fields.profile);
    w.PutBits(8, fields.profile == 66 ? 0xC0 : 0);  // constraint_set0/1_flag for baseline
    w.PutBits(8, 30);                               // level_idc
    w.PutUE(0);                                     // seq_parameter_set_id
    w.PutUE(kLog2MaxFrameNum - 4);
    w.PutUE(fields.pocType);
    // Type 1 would need further fields here, and MakeSlice always writes pocLsb, so slices go only
    // with type 0.
    if (fields.pocType == 0) w.PutUE(kLog2MaxPocLsb - 4);
    w.PutUE(4);  // num_ref_frames
    w.PutBit(0);
    // Sizes are stored less one. 20 by 15 is 320x240; with frameMbsOnly 0 a map unit is two
    // macroblock rows, which makes it 320x480.
    w.PutUE(fields.widthMbs - 1);
    w.PutUE(fields.heightMapUnits - 1);
    w.PutBit(fields.frameMbsOnly);
    if (!fields.frameMbsOnly) w.PutBit(0);  // mb_adaptive_frame_field_flag
    w.PutBit(1);                            // direct_8x8_inference_flag
    w.PutBit(0);                            // frame_cropping_flag
    const bool vui = fields.numUnitsInTick != 0 || fields.maxNumReorderFrames >= 0;
    w.PutBit(vui);
    if (vui) WriteVui(w, fields);
  });
}

Bytes MakePps(const PpsFields& fields) {
  return WriteNal(0x68, [&](BitWriter& w) {
    w.PutUE(0);
    w.PutUE(0);
    w.PutBit(fields.cabac);
    w.PutBit(0);  // bottom_field_pic_order_in_frame_present_flag
    w.PutUE(0);   // one slice group
    w.PutUE(0);   // num_ref_idx_l0_default_active_minus1
    w.PutUE(0);
    w.PutBit(0);
    w.PutBits(2, 0);
    // A picInitQp of 30 writes 4; a slice with qpDelta -2 then has QP 28.
    w.PutSE(fields.picInitQp - 26);
    w.PutSE(0);
    w.PutSE(0);
    w.PutBit(1);  // deblocking_filter_control_present_flag
    w.PutBit(0);
    w.PutBit(0);
  });
}

Bytes MakeSlice(const SliceFields& fields, const PpsFields& pps, int dataBytes) {
  const bool intra = fields.sliceType == 2 || fields.sliceType == 4;
  const bool b = fields.sliceType == 1;
  return WriteNal(static_cast<BYTE>(fields.nalRefIdc << 5 | fields.nalType), [&](BitWriter& w) {
    w.PutUE(fields.firstMb);
    w.PutUE(fields.sliceType + 5);
    w.PutUE(0);
    w.PutBits(kLog2MaxFrameNum, fields.frameNum);
    if (fields.fieldPic >= 0) {
      w.PutBit(fields.fieldPic);
      if (fields.fieldPic) w.PutBit(fields.bottomField);
    }
    if (fields.nalType == 5) w.PutUE(0);  // idr_pic_id
    w.PutBits(kLog2MaxPocLsb, fields.pocLsb);
    if (b) w.PutBit(1);       // direct_spatial_mv_pred_flag
    if (!intra) w.PutBit(0);  // num_ref_idx_active_override_flag
    if (!intra) w.PutBit(0);  // ref_pic_list_modification_flag_l0
    if (b) w.PutBit(0);
    // Reference marking: an IDR picture has two flags, another reference picture one, and a
    // non-reference picture none.
    if (fields.nalRefIdc) w.PutBits(fields.nalType == 5 ? 2 : 1, 0);
    if (pps.cabac && !intra) w.PutUE(0);  // cabac_init_idc
    w.PutSE(fields.qpDelta);
    w.PutUE(0);  // disable_deblocking_filter_idc
    w.PutSE(fields.alphaDiv2);
    w.PutSE(0);
    if (pps.cabac) w.AlignWith(1);
    // Filler (5, 42, 79, ...) and not coded macroblocks, so only the header can be parsed
    // meaningfully.
    for (int i = 0; i < dataBytes; ++i) w.PutBits(8, static_cast<BYTE>(i * 37 + 5));
  });
}

Bytes MakeNal(int type, int size) {
  // `size` must be at least 1, as the header takes the first byte. The filler has no zeros, so it
  // needs no escaping.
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
