/*
 * Builds the sample-description entry of a video track, the box that tells a reader the codec,
 * picture size and decoder setup of its samples. MP4Writer_VideoEntry has ChooseVideoEntry turn
 * the track's code and the mux mode into a box type, a field layout and a configuration box. It
 * then writes the fields in file order, because they carry no tags and a reader finds them by
 * offset. The layout decides the head, the compressor name and the extra boxes, and child boxes
 * come last, behind the fixed fields.
 */
#include "core/plugins/isowriter/box/mp4_sample_entry.h"

#include <cstring>
#include <string_view>

#include "common/debuglog.h"
#include "core/plugins/isowriter/box/mp4_codec_config.h"
#include "core/plugins/isowriter/box/mp4_imx.h"

namespace {

// 16.16 fixed point: the upper half 0x0048 is 72, the fraction is zero.
constexpr uint32_t k72Dpi = 0x00480000;

enum class VideoLayout { kPlain, kXdcam, kImx };

enum class VideoConfig { kNone, kAvcC, kEsds };

struct VideoEntryChoice {
  uint32_t type;
  VideoLayout layout;
  VideoConfig config;
};

// Bit 0 alone counts; a value of 2 is taken as progressive.
bool IsInterlaced(const MP4TrackDescription& desc) { return (desc.interlaced & 0x1) != 0; }

// The rate is matched as an exact pair, not as a quotient: 2997/100 gives xd5b, while 50/2 falls
// through to xd5c. Interlacing matters at 25/1 alone.
uint32_t XdcamEntryType(const MP4TrackDescription& desc) {
  if (desc.frameRateBase == 1 && desc.frameRateNum == 25) {
    return IsInterlaced(desc) ? MP4_FOURCC('x', 'd', '5', 'c') : MP4_FOURCC('x', 'd', '5', 'e');
  }
  if (desc.frameRateBase == 1 && desc.frameRateNum == 50) return MP4_FOURCC('x', 'd', 'h', '2');
  if (desc.frameRateBase == 100 && desc.frameRateNum == 2398) return MP4_FOURCC('x', 'd', '5', 'd');
  if (desc.frameRateBase == 100 && desc.frameRateNum == 2997) return MP4_FOURCC('x', 'd', '5', 'b');
  if (desc.frameRateBase == 100 && desc.frameRateNum == 5994) return MP4_FOURCC('x', 'd', 'h', '2');
  return MP4_FOURCC('x', 'd', '5', 'c');
}

// Combines the nominal rate with the system: 30000000 bit/s with a rate base of 1 gives mx3p,
// 50000000 with a base of 100 gives mx5n.
uint32_t ImxEntryType(const MP4TrackDescription& desc) {
  const int32_t rate = static_cast<int32_t>(desc.bitrate);
  const bool ntsc = desc.frameRateBase == 100;
  int megabits = 40;
  // An unknown bitrate (0) counts as 50. The bands leave slack around the nominal rates: 35000000
  // is still 30, 45000000 still 40.
  if (rate == 0 || rate > 45000000) {
    megabits = 50;
  } else if (rate > 0 && rate <= 35000000) {
    megabits = 30;
  }
  orvaDbgLog(TRACE, 1, ntsc ? L"Detected IMX %d NTSC - Bitrate: %d" : L"Detected IMX %d - Bitrate: %d", megabits,
             rate);
  const char digit = static_cast<char>('0' + megabits / 10);
  return MP4_FOURCC('m', 'x', digit, ntsc ? 'n' : 'p');
}

VideoEntryChoice ChooseVideoEntry(const MP4Writer* writer, const MP4TrackDescription& desc) {
  switch (desc.fourcc) {
    case MP4_FOURCC('h', '2', '6', '4'): return {MP4_FOURCC('a', 'v', 'c', '1'), VideoLayout::kPlain, VideoConfig::kAvcC};
    case MP4_FOURCC('m', 'p', '4', 'v'): return {desc.fourcc, VideoLayout::kPlain, VideoConfig::kEsds};
    case MP4_FOURCC('M', 'J', 'P', 'G'): return {MP4_FOURCC('m', 'j', 'p', 'a'), VideoLayout::kPlain, VideoConfig::kNone};
    case MP4_FOURCC('m', 'p', 'g', 'v'): break;
    default: return {desc.fourcc, VideoLayout::kPlain, VideoConfig::kNone};
  }
  // The mask drops the layout flags above the low byte: 0x206 still selects XDCAM (6).
  switch (writer->muxMode & 0xFF) {
    case MP4MUXTYPE_XDCAM: {
      const uint32_t type = XdcamEntryType(desc);
      // xd5e takes the plain layout, so it gets a zeroed head and name and no XDCAM boxes.
      return {type, type == MP4_FOURCC('x', 'd', '5', 'e') ? VideoLayout::kPlain : VideoLayout::kXdcam,
              VideoConfig::kNone};
    }
    case MP4MUXTYPE_IMX: return {ImxEntryType(desc), VideoLayout::kImx, VideoConfig::kNone};
    case MP4MUXTYPE_MPEG2_MOV: return {desc.fourcc, VideoLayout::kPlain, VideoConfig::kEsds};
    default:
      // MPEG-2 video in an MP4 file is an MPEG-4 visual entry whose esds names
      // the MPEG-2 object type; readers know no other entry type for it.
      return {MP4_FOURCC('m', 'p', '4', 'v'), VideoLayout::kPlain, VideoConfig::kEsds};
  }
}

// A compressor name: a length byte and up to 31 characters in 32 bytes.
void PutCompressorName(BoxBuffer* entry, std::string_view name) {
  // Zeroed first so that the unused tail is defined: a 25-character IMX name gives the length byte
  // 25, the text and 6 zeros.
  uint8_t field[32] = {};
  const size_t length = name.size() < 31 ? name.size() : 31;
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, name.data(), length);
  BoxBuffer_PutBytes(entry, field, sizeof(field));
}

const char* ImxCompressorName(uint32_t type) {
  switch (type) {
    case MP4_FOURCC('m', 'x', '3', 'p'): return "MPEG IMX 625/50 (30 Mb/s)";
    case MP4_FOURCC('m', 'x', '4', 'p'): return "MPEG IMX 625/50 (40 Mb/s)";
    case MP4_FOURCC('m', 'x', '5', 'p'): return "MPEG IMX 625/50 (50 Mb/s)";
    case MP4_FOURCC('m', 'x', '3', 'n'): return "MPEG IMX 525/60 (30 Mb/s)";
    case MP4_FOURCC('m', 'x', '4', 'n'): return "MPEG IMX 525/60 (40 Mb/s)";
    default: return "MPEG IMX 525/60 (50 Mb/s)";
  }
}

// xdh2 covers both 50/1 and 5994/100, so the rate base tells the two names apart. xd5e does not
// get here, because its layout is plain.
const char* XdcamCompressorName(uint32_t type, const MP4TrackDescription& desc) {
  switch (type) {
    case MP4_FOURCC('x', 'd', '5', 'b'): return "XDCAM HD422 1080i60 NTSC (50 MBit/s)";
    case MP4_FOURCC('x', 'd', '5', 'd'): return "XDCAM HD422 1080i24 NTSC (50 MBit/s)";
    case MP4_FOURCC('x', 'd', 'h', '2'):
      return desc.frameRateBase == 1 ? "XDCAM HD422 1080p50 (50 MBit/s)" : "XDCAM HD422 1080p60 NTSC (50 MBit/s)";
    default: return "XDCAM HD422 1080i50 (50 MBit/s)";
  }
}

// Version, revision, vendor and qualities: zero for plain entries; the
// broadcast entries name their vendor and qualities.
void PutVideoHead(BoxBuffer* entry, VideoLayout layout) {
  // Both branches fill exactly 16 bytes (2 + 2 + 4 + 4 + 4), which keeps the width at the same
  // offset in every layout.
  if (layout == VideoLayout::kPlain) {
    BoxBuffer_PutZeros(entry, 16);
    return;
  }
  BoxBuffer_Put16(entry, 1);  // version
  BoxBuffer_Put16(entry, 0);  // revision
  BoxBuffer_PutFourcc(entry, "appl");
  BoxBuffer_Put32(entry, layout == VideoLayout::kXdcam ? 0x200 : 0);      // temporal quality
  BoxBuffer_Put32(entry, layout == VideoLayout::kXdcam ? 0x200 : 0x400);  // spatial quality
}

void PutXdcamBoxes(BoxBuffer* entry, const MP4TrackDescription& desc) {
  BoxBuffer* clap = BoxBuffer_NewBox(MP4_FOURCC('c', 'l', 'a', 'p'));
  // Four fractions, numerator first: width, height, horizontal and vertical offset. A 1920 by 1080
  // picture gets 1888/1 by 1062/1, centred by its 0/1 offsets.
  const uint32_t aperture[8] = {desc.width - 32, 1, desc.height - 18, 1, 0, 1, 0, 1};
  for (uint32_t value : aperture) BoxBuffer_Put32(clap, value);
  BoxBuffer_Append(entry, clap);

  BoxBuffer* pasp = BoxBuffer_NewBox(MP4_FOURCC('p', 'a', 's', 'p'));
  BoxBuffer_Put32(pasp, 1);
  BoxBuffer_Put32(pasp, 1);
  BoxBuffer_Append(entry, pasp);

  BoxBuffer* colr = BoxBuffer_NewBox(MP4_FOURCC('c', 'o', 'l', 'r'));
  BoxBuffer_PutFourcc(colr, "nclc");
  BoxBuffer_Put16(colr, 1);  // primaries
  BoxBuffer_Put16(colr, 1);  // transfer function
  BoxBuffer_Put16(colr, 1);  // matrix
  BoxBuffer_Append(entry, colr);

  BoxBuffer* fiel = BoxBuffer_NewBox(MP4_FOURCC('f', 'i', 'e', 'l'));
  BoxBuffer_Put8(fiel, 2);  // two fields
  BoxBuffer_Put8(fiel, 9);  // field ordering
  BoxBuffer_Append(entry, fiel);

  // Four zero bytes close the list of boxes. They can stand last because an XDCAM entry has no
  // configuration box to follow.
  BoxBuffer_Put32(entry, 0);
}

}  // namespace

// The 8 bytes that begin an entry's body, so this must run before any format field is put. The
// index counts from 1.
void MP4Writer_PutEntryHeader(BoxBuffer* entry) {
  BoxBuffer_PutZeros(entry, 6);
  BoxBuffer_Put16(entry, 1);  // data reference index
}

// The fixed part is 78 bytes: 8 common, 16 of head and 54 from the width to the colour table.
// Resizing any field makes readers look for the child boxes in the wrong place.
BoxBuffer* MP4Writer_VideoEntry(const MP4Writer* writer, MP4Track* track) {
  const MP4TrackDescription& desc = track->desc;
  const VideoEntryChoice choice = ChooseVideoEntry(writer, desc);
  const bool imx = choice.layout == VideoLayout::kImx;

  BoxBuffer* entry = BoxBuffer_NewBox(choice.type);
  MP4Writer_PutEntryHeader(entry);
  PutVideoHead(entry, choice.layout);
  BoxBuffer_Put16(entry, static_cast<uint16_t>(desc.width));
  BoxBuffer_Put16(entry, static_cast<uint16_t>(imx ? Imx_VisibleHeight(desc.height) : desc.height));
  BoxBuffer_Put32(entry, k72Dpi);
  BoxBuffer_Put32(entry, k72Dpi);
  BoxBuffer_Put32(entry, 0);  // data size
  BoxBuffer_Put16(entry, 1);  // frames per sample
  if (imx) {
    PutCompressorName(entry, ImxCompressorName(choice.type));
  } else if (choice.layout == VideoLayout::kXdcam) {
    PutCompressorName(entry, XdcamCompressorName(choice.type, desc));
  } else {
    // An empty name still takes its 32 bytes, or the depth would shift.
    BoxBuffer_PutZeros(entry, 32);
  }
  BoxBuffer_Put16(entry, 24);      // depth
  BoxBuffer_Put16(entry, 0xFFFF);  // no colour table

  if (choice.layout == VideoLayout::kXdcam) PutXdcamBoxes(entry, desc);
  if (choice.config == VideoConfig::kAvcC) BoxBuffer_Append(entry, MP4Writer_AvcC(track));
  if (choice.config == VideoConfig::kEsds) BoxBuffer_Append(entry, MP4Writer_Esds(writer, track));
  return entry;
}
