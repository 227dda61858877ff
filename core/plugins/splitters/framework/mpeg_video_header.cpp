// The MPEG video parser of CBaseSplitterFileEx: MPEG-1 and MPEG-2 sequence
// headers with their extensions (ISO/IEC 11172-2, 13818-2). Both splitter
// modules carry it.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/plugins/splitters/framework/format_blocks.h"
#include "core/plugins/splitters/framework/splitter_file_ex.h"

namespace {

// Frame durations in 27 MHz ticks by frame_rate_code.
constexpr DWORD kFrameTicks[16] = {0, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};
// Pel aspect ratios of ISO/IEC 11172-2 by aspect ratio code.
constexpr double kPelAspect[16] = {1.0,    1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                   0.9157, 0.9815, 1.0255, 1.0695, 1.095,  1.1575, 1.2015, 1.0};

constexpr BYTE kSequenceHeaderCode = 0xB3;
constexpr BYTE kExtensionCode = 0xB5;
// Bounds each search for a further extension, so that the loop ends soon after the last one
// instead of running on into picture data.
constexpr int kExtensionSearchBytes = 8;

// Where a header lies in the stream, its start code included. A length of 0 means it was not seen,
// and the second reading skips it.
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
};

// The picture aspect ratio of an MPEG-2 aspect_ratio_information code.
void SetMpeg2Aspect(CBaseSplitterFileEx::SequenceHeader* header) {
  // Codes 2 to 4 name the shape of the whole picture. With the others the pixels count as square
  // and the picture size itself is the ratio, so width and height must be complete before this
  // runs.
  switch (header->ar) {
    case 2: header->arx = 4, header->ary = 3; break;
    case 3: header->arx = 16, header->ary = 9; break;
    case 4: header->arx = 221, header->ary = 100; break;
    default: header->arx = header->width, header->ary = header->height; break;
  }
}

void BuildMpeg1VideoType(const CBaseSplitterFileEx::SequenceHeader& header, const std::vector<BYTE>& raw,
                         CMediaType* type) {
  // The size is taken up to the start of the trailing array and not from sizeof, so the raw header
  // bytes fill the block exactly to its end.
  BYTE* block = SetFormatBlock(type, MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo,
                               offsetof(MPEG1VIDEOINFO, bSequenceHeader) + raw.size());
  if (!block) return;
  auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(block);
  info->hdr.dwBitRate = header.bitrate;
  info->hdr.AvgTimePerFrame = header.ifps;
  info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->hdr.bmiHeader.biWidth = header.width;
  info->hdr.bmiHeader.biHeight = header.height;
  // The two values carry the pixel shape as a ratio, not real densities. For 352x288 shown at 4:3
  // they are 352 * 3 = 1056 and 288 * 4 = 1152, about 0.917.
  info->hdr.bmiHeader.biXPelsPerMeter = static_cast<LONG>(header.width * header.ary);
  info->hdr.bmiHeader.biYPelsPerMeter = static_cast<LONG>(header.height * header.arx);
  info->cbSequenceHeader = static_cast<DWORD>(raw.size());
  std::memcpy(block + offsetof(MPEG1VIDEOINFO, bSequenceHeader), raw.data(), raw.size());
}

void BuildMpeg2VideoType(const CBaseSplitterFileEx::SequenceHeader& header, const std::vector<BYTE>& raw,
                         CMediaType* type) {
  BYTE* block = SetFormatBlock(type, MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                               offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + raw.size());
  if (!block) return;
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
  info->hdr.dwBitRate = header.bitrate;
  info->hdr.AvgTimePerFrame = header.ifps;
  // This format has fields for interlacing and the picture ratio, so the pels per metre stay at
  // the zero SetFormatBlock left.
  info->hdr.dwInterlaceFlags = header.progressive ? 0 : AMINTERLACE_IsInterlaced;
  info->hdr.dwPictAspectRatioX = header.arx;
  info->hdr.dwPictAspectRatioY = header.ary;
  info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->hdr.bmiHeader.biWidth = header.width;
  info->hdr.bmiHeader.biHeight = header.height;
  info->cbSequenceHeader = static_cast<DWORD>(raw.size());
  info->dwProfile = header.profile;
  info->dwLevel = header.level;
  std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), raw.data(), raw.size());
}

}  // namespace

// Finds a sequence header, parses it bit by bit, lets the extensions behind it complete or replace
// its values, and then reads the raw bytes again for the format block. The fields must be read in
// stream order, since each read moves the position for the next. After false the header may be
// partly filled.
bool CBaseSplitterFileEx::ReadSequenceHeader(SequenceHeader* header, std::int64_t budget, CMediaType* type) {
  *header = {};
  if (budget <= 0) return false;
  const std::int64_t begin = GetPosition();
  BYTE code = 0;
  do {
    // Worked out anew from the position each time, so the budget covers the whole search and not
    // each start code.
    const std::int64_t left = budget - (GetPosition() - begin);
    if (left <= 0 || !FindStartCode(&code, left)) return false;
  } while (code != kSequenceHeaderCode);
  // The reader now stands behind the four-byte start code, which belongs to the raw header too.
  const ByteRange sequence{GetPosition() - 4, 0};

  header->width = static_cast<WORD>(ReadBits(12));
  header->height = static_cast<WORD>(ReadBits(12));
  header->ar = static_cast<BYTE>(ReadBits(4));
  const auto frameRateCode = static_cast<int>(ReadBits(4));
  auto bitrate = static_cast<DWORD>(ReadBits(18));
  // A marker bit that must be 1; a zero means this is no valid header.
  if (!ReadBits(1)) return false;
  header->vbv = static_cast<DWORD>(ReadBits(10));
  header->constrained = ReadBits(1);
  header->fiqm = ReadBits(1);
  // The matrices lie inline, and the second flag comes after the first matrix, so a loaded matrix
  // has to be read to reach what follows.
  if (header->fiqm) {
    for (BYTE& value : header->iqm) value = static_cast<BYTE>(ReadBits(8));
  }
  header->fniqm = ReadBits(1);
  if (header->fniqm) {
    for (BYTE& value : header->niqm) value = static_cast<BYTE>(ReadBits(8));
  }
  // Codes without a table entry give 0, an unknown duration.
  header->ifps = kFrameTicks[frameRateCode];
  // Measured before the extension search moves the reader. The fixed fields add up to 64 bits, so
  // the range is 12 bytes with the start code when no matrix is loaded.
  ByteRange sequenceRange{sequence.start, GetPosition() - sequence.start};
  // The table holds pixel height over width, hence the division: code 8 at 352x288 gives 352 /
  // 0.9157, rounded to 384, and 384:288 is later reduced to 4:3. A sequence extension replaces
  // this ratio.
  header->arx = static_cast<DWORD>(header->width / kPelAspect[header->ar] + 0.5);
  header->ary = header->height;

  ByteRange sequenceExtension;
  ByteRange displayExtension;
  // Ends at the first start code that is no extension, or when none is near. Extensions with other
  // ids are passed over. The reader may end up beyond the headers, which is why the raw bytes are
  // fetched by Seek later.
  while (FindStartCode(&code, kExtensionSearchBytes) && code == kExtensionCode) {
    const std::int64_t start = GetPosition() - 4;
    const auto id = static_cast<int>(ReadBits(4));
    if (id == 1) {
      header->escape = ReadBits(1);
      header->profile = static_cast<BYTE>(ReadBits(3));
      header->level = static_cast<BYTE>(ReadBits(4));
      header->progressive = ReadBits(1);
      header->chroma = static_cast<BYTE>(ReadBits(2));
      // The extension holds the two bits above the header's twelve: a width of 7680 comes as 3584
      // in the header and 1 here, 4096 + 3584. The bitrate (18 + 12 bits) and vbv (10 + 8 bits)
      // are joined the same way.
      header->width = static_cast<WORD>(header->width | (ReadBits(2) << 12));
      header->height = static_cast<WORD>(header->height | (ReadBits(2) << 12));
      bitrate |= static_cast<DWORD>(ReadBits(12) << 18);
      if (!ReadBits(1)) return false;
      header->vbv |= static_cast<DWORD>(ReadBits(8) << 10);
      header->lowdelay = ReadBits(1);
      const auto n = static_cast<DWORD>(ReadBits(2));
      const auto d = static_cast<DWORD>(ReadBits(5));
      header->ifps = header->ifps * (n + 1) / (d + 1);
      // Has to follow the size bits above, since the default case copies width and height.
      SetMpeg2Aspect(header);
      header->seq_ext_seen = true;
      sequenceExtension = {start, GetPosition() - start};
    } else if (id == 2) {
      header->video_format = static_cast<BYTE>(ReadBits(3));
      header->colour_description = ReadBits(1);
      if (header->colour_description) {
        header->colour_primaries = static_cast<BYTE>(ReadBits(8));
        header->transfer_characteristics = static_cast<BYTE>(ReadBits(8));
        header->matrix_coefficients = static_cast<BYTE>(ReadBits(8));
      }
      header->display_width = static_cast<WORD>(ReadBits(14));
      // The marker bit between the two sizes is dropped whatever its value.
      ReadBits(1);
      header->display_height = static_cast<WORD>(ReadBits(14));
      header->display_ext_seen = true;
      displayExtension = {start, GetPosition() - start};
    }
  }

  // From 27 MHz ticks to 100 ns units: 1080000 ticks (25 frames per second) become 400000.
  // Multiplying first keeps the precision.
  header->ifps = header->ifps * 10 / 27;
  // The field counts units of 400 bits per second, so 10000 means 4 Mbit/s. All 30 bits set is
  // reported as 0, no known rate.
  header->bitrate = bitrate == 0x3FFFFFFF ? 0 : bitrate * 400;
  // The gcd is 0 when both terms are 0, and the test then also prevents a division by zero.
  // 720:576 has the divisor 144 and becomes 5:4.
  const DWORD divisor = std::gcd(header->arx, header->ary);
  if (divisor > 1) header->arx /= divisor, header->ary /= divisor;

  // The header and the extensions seen, read again as they are in the stream.
  std::vector<BYTE> raw;
  // The order is fixed whatever the order in the stream, and of a repeated extension the last one
  // counts. This runs without a `type` too, so a failed read gives false either way, and the
  // reader is left behind the last range read.
  for (const ByteRange& range : {sequenceRange, sequenceExtension, displayExtension}) {
    if (range.length <= 0) continue;
    const std::size_t at = raw.size();
    raw.resize(at + static_cast<std::size_t>(range.length));
    Seek(range.start);
    if (ReadBytes(raw.data() + at, range.length) != S_OK) return false;
  }
  if (type) {
    // The sequence extension is what tells MPEG-2 from MPEG-1.
    if (header->seq_ext_seen) {
      BuildMpeg2VideoType(*header, raw, type);
    } else {
      BuildMpeg1VideoType(*header, raw, type);
    }
  }
  return true;
}
