// The codec kit's numbers: status codes, colour formats, picture structures
// and frame types, as the kit's records and the filters on top of it use them.
#pragma once

namespace UMC {

enum Status : int {
  UMC_OK = 0,
  UMC_ERR_INVALID_PARAMS = -876,
  UMC_ERR_NOT_IMPLEMENTED = -878,
  UMC_ERR_UNSUPPORTED = -879,
  UMC_ERR_INVALID_STREAM = -882,
  UMC_ERR_ALLOC = -883,
  UMC_ERR_NO_NAL_UNIT = -897,  // data, but no NAL unit could be taken from it
  UMC_ERR_INIT = -899,
  UMC_ERR_NULL_PTR = -995,
  UMC_ERR_NOT_ENOUGH_DATA = -996,
  UMC_ERR_NOT_INITIALIZED = -998,
  UMC_ERR_FAILED = -999,
};

// 4:2:0 = chroma at half width and height, 4:2:2 half width, 4:1:1 quarter width.
enum ColorFormat : int {
  YV12 = 0,     // planar 4:2:0, planes Y, V, U
  NV12 = 1,     // Y plane and one plane of interleaved U, V
  YUY2 = 2,     // packed 4:2:2: Y0 U Y1 V
  UYVY = 3,     // packed 4:2:2: U Y0 V Y1
  YUV411 = 4,   // planar 4:1:1
  YUV420 = 5,   // planar 4:2:0, planes Y, U, V
  YUV422 = 6,   // planar 4:2:2
  YUV444 = 7,   // planar 4:4:4
  YUV420M = 8,  // planar 4:2:0 with a VC-1 range-mapping value per plane (in its bit-depth field)
  Y411 = 9,     // packed 4:1:1: U0 Y0 Y1 V0 Y2 Y3
  Y41P = 10,    // packed 4:1:1, 12 bytes per 8 pixels: U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7
  RGB32 = 11,   // B G R and a fourth byte
  RGB24 = 12,   // B G R
  RGB565 = 13,
  RGB555 = 14,
  RGB444 = 15,
  GRAY = 16,
  YUV420A = 17,
  YUV422A = 18,
  YUV444A = 19,
  YVU9 = 20,  // planar, chroma at a quarter of width and height, planes Y, V, U
  GRAYA = 21,
};

enum PictureStructure : int {
  PS_TOP_FIELD = 1,
  PS_BOTTOM_FIELD = 2,
  PS_FRAME = 3,
  PS_TOP_FIELD_FIRST = 7,
  PS_BOTTOM_FIELD_FIRST = 11,
};

enum FrameType : int {
  NONE_PICTURE = 0,
  I_PICTURE = 1,
  P_PICTURE = 2,
  B_PICTURE = 3,
  D_PICTURE = 4,
};

}  // namespace UMC
