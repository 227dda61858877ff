/*
 * Rewrites one encoded access unit so that each non-empty NAL unit follows a 4-byte start code,
 * and notes whether an IDR slice is among them.
 */
#include "platform/modules/avcpack/annexb_output.h"

#include "codecs/h264_nal_types.h"
#include "codecs/h264_start_code.h"

void ToFourByteStartCodes(const BYTE* data, int length, AnnexBUnit* out) {
  static constexpr BYTE kStartCode[] = {0, 0, 0, 1};
  out->bytes.clear();
  out->idr = false;
  int codeLength = 0;
  int at = FindStartCode(data, 0, length, &codeLength);
  while (at >= 0) {
    const int payload = at + codeLength;
    int nextLength = 0;
    const int next = FindStartCode(data, payload, length, &nextLength);
    const int end = next >= 0 ? next : length;
    // A start code with nothing behind it is dropped, which also keeps data[payload] inside the
    // unit.
    if (end > payload) {
      out->bytes.insert(out->bytes.end(), std::begin(kStartCode), std::end(kStartCode));
      out->bytes.insert(out->bytes.end(), data + payload, data + end);
      out->idr = out->idr || NalUnitType(data[payload]) == kNalIdrSlice;
    }
    at = next;
    codeLength = nextLength;
  }
}
