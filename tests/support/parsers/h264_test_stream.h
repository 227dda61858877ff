// Small H.264 NAL units written field by field for the parser tests: a
// sequence parameter set, a picture parameter set and slices whose headers
// carry what a test asks for, followed by a few bytes of slice data.
#pragma once

#include <functional>
#include <initializer_list>

#include "codecs/bit_writer.h"
#include "support/parsers/parser_fixtures.h"

namespace parsertest {

struct SpsFields {
  int profile = 77;
  int widthMbs = 20;
  int heightMapUnits = 15;
  int frameMbsOnly = 1;
  int pocType = 0;
  uint32_t numUnitsInTick = 0;  // VUI timing when not 0
  uint32_t timeScale = 0;
  int maxNumReorderFrames = -1;  // bitstream restriction when not -1
};

struct PpsFields {
  int picInitQp = 26;
  bool cabac = false;
};

struct SliceFields {
  int nalType = 5;
  int nalRefIdc = 3;
  int sliceType = 2;  // H264SliceType
  int firstMb = 0;
  int frameNum = 0;
  int pocLsb = 0;
  int qpDelta = 0;
  int alphaDiv2 = 0;
  int fieldPic = -1;  // written when not -1 (streams with frame_mbs_only_flag 0)
  int bottomField = 0;
};

// A NAL unit written field by field: `header`, what `body` writes into the
// bit writer, the stop bit, then emulation prevention.
Bytes WriteNal(BYTE header, const std::function<void(BitWriter&)>& body);

// NAL units without start code (log2_max_frame_num 4, log2_max_pic_order_cnt_lsb 8).
Bytes MakeSps(const SpsFields& fields = {});
Bytes MakePps(const PpsFields& fields = {});
// Slice data after the header: for CABAC aligned with 1 bits, then `dataBytes` bytes.
Bytes MakeSlice(const SliceFields& fields, const PpsFields& pps = {}, int dataBytes = 40);
Bytes MakeNal(int type, int size);

// The NAL units as an Annex B stream with 4-byte start codes.
Bytes AnnexB(std::initializer_list<Bytes> nals);

}  // namespace parsertest
