// The H.264 parser of CBaseSplitterFileEx: the sequence and picture
// parameter sets of an Annex B byte stream (3- or 4-byte start codes), the
// SPS read with codecs/' reader.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/h264_start_code.h"
#include "codecs/h264_syntax.h"
#include "core/plugins/splitters/framework/format_blocks.h"
#include "core/plugins/splitters/framework/splitter_file_ex.h"

namespace {

// A parameter set's place in the scan buffer, filled in two steps. Start without length marks an
// open range, and a range that stays open counts as not found.
struct NalRange {
  int start = -1;   // the NAL header byte
  int length = -1;  // set once the next start code is seen
};

// Tests the forbidden bit together with the type and also demands a non-zero reference field. 0x67
// passes as type 7, while 0x07 and 0xE7 do not.
bool IsParameterSet(BYTE nalHeader, int nalType) { return (nalHeader & 0x9F) == nalType && (nalHeader & 0x60) != 0; }

// Fills the record from a sequence parameter set that codecs/ could read; false for a damaged one.
bool TakeSps(const BYTE* nal, int size, CBaseSplitterFileEx::AvcHeader* header) {
  H264SPS sps;
  if (H264ReadSPS(nal, size, &sps) != 0) return false;
  // Field-coded streams count height in map units of two macroblock rows, so the factor is 2 for
  // them and 1 for frame-only streams.
  const int fieldFactor = 2 - sps.frame_mbs_only_flag;
  const auto width = static_cast<DWORD>(sps.pic_width_in_mbs * 16);
  const auto height = static_cast<DWORD>(fieldFactor * sps.pic_height_in_map_units * 16);
  // Crop offsets count chroma samples (H.264 7.4.2.1.1): two luma samples each way in 4:2:0, one in 4:4:4.
  const int chroma = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
  // Example for 4:2:0 and frame-only: 68 map units give 1088 lines, and a bottom crop of 4 counts
  // 2 lines each, leaving 1080. With field coding, 34 units and a crop of 2 give the same result.
  const int unitX = (chroma == 1 || chroma == 2) ? 2 : 1;
  const int unitY = (chroma == 1 ? 2 : 1) * fieldFactor;
  const auto left = static_cast<DWORD>(sps.frame_crop_left_offset * unitX);
  const auto right = static_cast<DWORD>(sps.frame_crop_right_offset * unitX);
  const auto top = static_cast<DWORD>(sps.frame_crop_top_offset * unitY);
  const auto bottom = static_cast<DWORD>(sps.frame_crop_bottom_offset * unitY);
  // Cropping must leave at least one pixel each way, or the unsigned sizes below would wrap. The
  // record is still untouched here, so a refused set keeps the values of an earlier good one.
  if (left + right >= width || top + bottom >= height) return false;
  *header = {};
  header->profile = static_cast<BYTE>(sps.profile_idc);
  header->level = static_cast<BYTE>(sps.level_idc);
  header->frame_mbs_only = sps.frame_mbs_only_flag;
  header->width = width;
  header->height = height;
  header->crop_left = static_cast<BYTE>(left);
  header->crop_right = static_cast<BYTE>(right);
  header->crop_top = static_cast<BYTE>(top);
  header->crop_bottom = static_cast<BYTE>(bottom);
  header->cropped_width = width - left - right;
  header->cropped_height = height - top - bottom;
  header->aspect_present = sps.vui_parameters_present_flag && sps.aspect_ratio_info_present_flag;
  if (header->aspect_present) {
    // aspect_ratio_idc 0 (unspecified) counts as square pixels.
    const bool unspecified = sps.aspect_ratio_idc == 0;
    header->sar_width = unspecified ? 1 : static_cast<DWORD>(sps.sar_width);
    header->sar_height = unspecified ? 1 : static_cast<DWORD>(sps.sar_height);
  }
  return true;
}

// Builds the type from the parsed sizes and the raw bytes of both parameter sets. Both ranges must
// be closed and at most 0xFFFF long.
void BuildAvcType(const CBaseSplitterFileEx::AvcHeader& header, const BYTE* scan, NalRange sps, NalRange pps,
                  CMediaType* type) {
  // Each set is stored behind a 2-byte big-endian length: 25 and 4 bytes make 2 + 25 + 2 + 4 = 33.
  const std::size_t sequenceBytes = 2 + sps.length + 2 + pps.length;
  BYTE* block = SetFormatBlock(type, MEDIATYPE_Video, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video,
                               offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequenceBytes);
  if (!block) return;
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
  // Unless both sample aspect values are non-zero, pixels count as square. 1440x1080 with 4:3
  // pixels gives 5760:3240, which is 16:9.
  const bool sar = header.sar_width && header.sar_height;
  info->hdr.dwPictAspectRatioX = header.cropped_width * (sar ? header.sar_width : 1);
  info->hdr.dwPictAspectRatioY = header.cropped_height * (sar ? header.sar_height : 1);
  info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->hdr.bmiHeader.biWidth = static_cast<LONG>(header.cropped_width);
  info->hdr.bmiHeader.biHeight = static_cast<LONG>(header.cropped_height);
  info->hdr.bmiHeader.biCompression = MAKEFOURCC('A', 'V', 'C', '1');
  info->dwProfile = header.profile;
  info->dwLevel = header.level;
  info->dwFlags = 4;
  info->cbSequenceHeader = static_cast<DWORD>(sequenceBytes);
  BYTE* out = block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
  for (const NalRange& nal : {sps, pps}) {
    *out++ = static_cast<BYTE>(nal.length >> 8);
    *out++ = static_cast<BYTE>(nal.length);
    std::memcpy(out, scan + nal.start, static_cast<std::size_t>(nal.length));
    out += nal.length;
  }
}

constexpr int kMaxAvcScan = 1 << 24;
// The largest length that the 2-byte prefix can hold.
constexpr int kMaxParameterSetBytes = 0xFFFF;

}  // namespace

// Copies a stretch of the stream into memory and walks it from one start code to the next. It
// needs a readable SPS and a PPS, each closed by a following start code. A later readable SPS
// replaces the earlier one, while the first PPS is kept. The record may already be filled when the
// result is false.
bool CBaseSplitterFileEx::ReadAvcHeader(AvcHeader* header, std::int64_t budget, CMediaType* type) {
  *header = {};
  if (budget < 0) return false;
  const std::int64_t begin = GetPosition();
  const auto scanBytes = static_cast<int>(std::min<std::int64_t>({budget + 4, GetRemaining(), kMaxAvcScan}));
  if (scanBytes <= 0) return false;
  std::vector<BYTE> scan(static_cast<std::size_t>(scanBytes));
  if (ReadBytes(scan.data(), scanBytes) != S_OK) return false;

  NalRange sps;
  NalRange pps;
  int codeLength = 0;
  int code = ::FindStartCode(scan.data(), 0, scanBytes, &codeLength);
  // The test makes sure that a NAL header byte follows the start code inside the buffer.
  while (code >= 0 && code + codeLength < scanBytes) {
    // This start code ends the set opened in the previous round. At most one range is open at a
    // time, because each round opens no more than one.
    if (sps.start >= 0 && sps.length < 0) {
      sps.length = code - sps.start;
    } else if (pps.start >= 0 && pps.length < 0) {
      pps.length = code - pps.start;
    }
    const int nal = code + codeLength;
    int nextLength = 0;
    const int next = ::FindStartCode(scan.data(), nal, scanBytes, &nextLength);
    const int nalSize = (next >= 0 ? next : scanBytes) - nal;
    if (IsParameterSet(scan[nal], 7) && TakeSps(scan.data() + nal, nalSize, header)) {
      sps = {nal, -1};
    } else if (IsParameterSet(scan[nal], 8) && pps.start < 0) {
      pps = {nal, -1};
    }
    code = next;
    codeLength = nextLength;
  }
  // A start code cut off from its header byte at the end of the buffer is left unread, so the next
  // scan can find it again. Otherwise the position moves past the scanned bytes, also when no
  // header was found.
  Seek(begin + (code >= 0 ? code : scanBytes));
  // A set that reached the end of the buffer still has length -1 and fails here, since its true
  // end is unknown.
  if (sps.length <= 0 || pps.length <= 0) return false;
  if (sps.length > kMaxParameterSetBytes || pps.length > kMaxParameterSetBytes) return false;
  if (type) BuildAvcType(*header, scan.data(), sps, pps, type);
  return true;
}
