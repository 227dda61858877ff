// The elementary-stream header parsers over byte fixtures written field by
// field, with the media types they build.
#include <gtest/gtest.h>

#include <cstring>

#include "bit_fixture.h"

namespace {

using splittertest::Fields;
using splittertest::ParsedFile;

// The reference points into the type's own format block, so it must not outlive the type, and the
// block must really hold a WAVEFORMATEX; tests that check cbFormat do so before using it.
const WAVEFORMATEX& Wave(const CMediaType& type) { return *reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat); }

// An MPEG video sequence header (frame rate code 3, VBV 112, no matrices) after its start code.
Fields SequenceHeader(int width, int height, int aspect, std::uint32_t bitrate18) {
  // The fields after the start code fill 64 bits, so the header is 12 bytes long, the size the
  // tests expect to be copied. The bit rate is its low 18 bits, in units of 400 bits per second.
  return Fields()
      .Bytes({0, 0, 1, 0xB3})
      .Put(12, static_cast<std::uint64_t>(width))
      .Put(12, static_cast<std::uint64_t>(height))
      .Put(4, static_cast<std::uint64_t>(aspect))
      .Put(4, 3)
      .Put(18, bitrate18)
      .Put(1, 1)
      .Put(10, 112)
      .Put(1, 0)
      .Put(1, 0)
      .Put(1, 0);
}

// A sequence extension: Main profile at Main level, 4:2:0, progressive or not.
Fields& SequenceExtension(Fields& fields, bool progressive, std::uint32_t bitrate12 = 0, int chroma = 1) {
  // Appends to the caller's fields and returns the same object, so a chain can go on from it. The
  // start code and 48 bits of fields make 10 bytes; `bitrate12` holds the bits above the 18 of the
  // sequence header.
  return fields.Bytes({0, 0, 1, 0xB5})
      .Put(4, 1)
      .Put(1, 0)
      .Put(3, 4)
      .Put(4, 8)
      .Put(1, progressive)
      .Put(2, static_cast<std::uint64_t>(chroma))
      .Put(2, 0)
      .Put(2, 0)
      .Put(12, bitrate12)
      .Put(1, 1)
      .Put(8, 0)
      .Put(1, 0)
      .Put(2, 0)
      .Put(5, 0);
}

TEST(EsHeadersTest, Mpeg2SequenceHeaderWithExtensionGivesAnMpeg2Type) {
  Fields fields = SequenceHeader(720, 576, 3, 15000);
  // The start code after the extension is not part of the sequence header, so the copy has to stop
  // in front of it, at byte 22.
  SequenceExtension(fields, false).Bytes({0, 0, 1, 0xB8, 0, 0, 0});
  ParsedFile file(fields.Done());
  CBaseSplitterFileEx::SequenceHeader header;
  CMediaType type;
  ASSERT_TRUE(file->ReadSequenceHeader(&header, 100, &type));
  EXPECT_EQ(header.arx, 16u);
  EXPECT_EQ(header.ary, 9u);
  // The duration of a frame in 100 ns units: frame rate code 3 is 25 frames per second, which
  // gives 400000. The bit rate is 15000 * 400 = 6000000.
  EXPECT_EQ(header.ifps, 400000u);
  EXPECT_EQ(header.bitrate, 6000000u);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  ASSERT_EQ(type.formattype, FORMAT_MPEG2Video);
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
  EXPECT_EQ(info->cbSequenceHeader, 22u);  // 12 bytes of header, 10 of the extension
  // The struct already contains the first element of dwSequenceHeader, so the size is counted from
  // that member's offset; sizeof plus 22 would be too large.
  EXPECT_EQ(type.cbFormat, offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + 22);
  EXPECT_EQ(info->hdr.dwInterlaceFlags, AMINTERLACE_IsInterlaced);
  EXPECT_EQ(info->hdr.dwPictAspectRatioX, 16u);
  EXPECT_EQ(info->hdr.bmiHeader.biWidth, 720);
  EXPECT_EQ(info->dwProfile, 4u);
  EXPECT_EQ(info->dwLevel, 8u);
  const std::vector<BYTE> raw = fields.Done();
  EXPECT_EQ(std::memcmp(info->dwSequenceHeader, raw.data(), 22), 0);
  EXPECT_EQ(file->GetPosition(), 22);  // after the last copied extension
}

TEST(EsHeadersTest, SequenceHeaderAspectsAndBitRates) {
  struct Case {
    const char* what;
    int width, height, aspect;
    std::uint32_t bitrate18, bitrate12;
    bool extension;
    DWORD arx, ary, bitrate;
  };
  // Code 1 reduces the picture size: 720:576 by 144 gives 5:4, and 352:288 by 32 gives 11:9. All
  // 30 bit rate bits set stand for no stated rate and are reported as 0, not multiplied by 400.
  for (const Case& c : {Case{"MPEG-2 code 1 reduces w:h", 720, 576, 1, 15000, 0, true, 5, 4, 6000000},
                        Case{"MPEG-2 code 2", 720, 576, 2, 15000, 0, true, 4, 3, 6000000},
                        Case{"MPEG-2 all-ones bit rate", 720, 576, 3, 0x3FFFF, 0xFFF, true, 16, 9, 0},
                        Case{"MPEG-1 square pels", 352, 288, 1, 2880, 0, false, 11, 9, 1152000}}) {
    Fields fields = SequenceHeader(c.width, c.height, c.aspect, c.bitrate18);
    if (c.extension) SequenceExtension(fields, true, c.bitrate12);
    // Nothing follows the headers here, so the end of the data has to end them just as a start
    // code does.
    ParsedFile file(fields.Done());
    CBaseSplitterFileEx::SequenceHeader header;
    CMediaType type;
    ASSERT_TRUE(file->ReadSequenceHeader(&header, 100, &type)) << c.what;
    EXPECT_EQ(header.arx, c.arx) << c.what;
    EXPECT_EQ(header.ary, c.ary) << c.what;
    EXPECT_EQ(header.bitrate, c.bitrate) << c.what;
    if (!c.extension) {
      ASSERT_EQ(type.formattype, FORMAT_MPEGVideo);
      const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(type.pbFormat);
      EXPECT_EQ(info->cbSequenceHeader, 12u);
      EXPECT_EQ(type.cbFormat, offsetof(MPEG1VIDEOINFO, bSequenceHeader) + 12);
      // Width times the vertical aspect equals height times the horizontal one for square pels:
      // 352 * 9 and 288 * 11 are both 3168.
      EXPECT_EQ(info->hdr.bmiHeader.biXPelsPerMeter, 352 * 9);
      EXPECT_EQ(info->hdr.bmiHeader.biYPelsPerMeter, 288 * 11);
    }
  }
}

TEST(EsHeadersTest, SequenceHeaderRefusals) {
  // Six bytes in front put the end of the start code at byte 10, beyond the budget of 8 used
  // below.
  Fields late = Fields().Bytes({1, 2, 3, 4, 5, 6});
  late.Bytes(SequenceHeader(720, 576, 3, 1).Done());
  ParsedFile outOfBudget(late.Done());
  CBaseSplitterFileEx::SequenceHeader header;
  EXPECT_FALSE(outOfBudget->ReadSequenceHeader(&header, 8, nullptr));
  EXPECT_FALSE(outOfBudget->ReadSequenceHeader(&header, 0, nullptr));

  std::vector<BYTE> badMarker = SequenceHeader(720, 576, 3, 1).Done();
  // The bit rate starts at byte 8, so its last two bits are the top bits of byte 10 and the marker
  // is the next bit, 0x20.
  badMarker[10] &= static_cast<BYTE>(~0x20);  // the marker after the 18-bit bit rate
  ParsedFile marked(badMarker);
  EXPECT_FALSE(marked->ReadSequenceHeader(&header, 100, nullptr));

  std::vector<BYTE> cut = SequenceHeader(720, 576, 3, 1).Done();
  // Seven bytes hold the start code, the width and the height; the data ends where the aspect code
  // should be.
  cut.resize(7);
  ParsedFile shortFile(cut);
  EXPECT_FALSE(shortFile->ReadSequenceHeader(&header, 100, nullptr));
}

// A baseline SPS of 1920 x 1088 coded, cropped by 8 rows at the bottom, square samples.
std::vector<BYTE> Sps1080() {
  // Sizes are stored in macroblocks less one: (119 + 1) * 16 = 1920 and (67 + 1) * 16 = 1088. The
  // bottom crop of 4 counts units of two rows in 4:2:0, so 8 rows go and 1080 remain. Picture
  // order count type 2 brings no fields of its own, so the reference frame count follows directly.
  return Fields()
      .Bytes({0x67, 66, 0, 40})
      .UE(0)
      .UE(0)
      .UE(2)
      .UE(1)
      .Put(1, 0)
      .UE(119)
      .UE(67)
      .Put(1, 1)
      .Put(1, 1)
      .Put(1, 1)
      .UE(0)
      .UE(0)
      .UE(0)
      .UE(4)
      .Put(1, 1)  // VUI
      .Put(1, 1)  // aspect ratio info
      .Put(8, 1)  // 1:1
      .Put(1, 0)  // overscan
      .Put(1, 0)  // video signal type
      .Put(1, 0)  // chroma location
      .Put(1, 0)  // timing
      .Put(1, 0)  // NAL HRD
      .Put(1, 0)  // VCL HRD
      .Put(1, 0)  // picture structure
      .Put(1, 0)  // bitstream restriction
      .Put(1, 1)  // RBSP stop bit
      .Done();
}

std::vector<BYTE> WithStartCode(const std::vector<BYTE>& nal, bool fourBytes) {
  std::vector<BYTE> out = fourBytes ? std::vector<BYTE>{0, 0, 0, 1} : std::vector<BYTE>{0, 0, 1};
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

TEST(EsHeadersTest, AvcHeaderWithThreeAndFourByteStartCodes) {
  const std::vector<BYTE> sps = Sps1080();
  const std::vector<BYTE> pps = {0x68, 0xCE, 0x3C, 0x80};
  const std::vector<BYTE> slice = {0x65, 0x88, 0x84, 0x00};
  for (const bool fourBytes : {true, false}) {
    std::vector<BYTE> stream = {0x09, 0xF0};  // bytes before the first start code are skipped
    // The order matters: the start code of the slice is what shows where the PPS ends.
    for (const auto* nal : {&sps, &pps, &slice}) {
      const std::vector<BYTE> unit = WithStartCode(*nal, fourBytes);
      stream.insert(stream.end(), unit.begin(), unit.end());
    }
    ParsedFile file(stream);
    CBaseSplitterFileEx::AvcHeader header;
    CMediaType type;
    ASSERT_TRUE(file->ReadAvcHeader(&header, static_cast<std::int64_t>(stream.size()), &type)) << fourBytes;
    EXPECT_EQ(header.width, 1920u);
    EXPECT_EQ(header.height, 1088u);
    EXPECT_EQ(header.cropped_height, 1080u);
    EXPECT_EQ(header.crop_bottom, 8);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_AVC1);
    ASSERT_EQ(type.formattype, FORMAT_MPEG2Video);
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
    EXPECT_EQ(info->hdr.bmiHeader.biWidth, 1920);
    // The media type carries the cropped height, while header.height keeps the coded 1088.
    EXPECT_EQ(info->hdr.bmiHeader.biHeight, 1080);
    // With square samples the aspect is the cropped picture size as it stands, not reduced to
    // 16:9.
    EXPECT_EQ(info->hdr.dwPictAspectRatioX, 1920u);
    EXPECT_EQ(info->hdr.dwPictAspectRatioY, 1080u);
    EXPECT_EQ(info->dwProfile, 66u);
    // For AVC1 this field gives the size in bytes of the length in front of each NAL unit.
    EXPECT_EQ(info->dwFlags, 4u);
    // The start codes are gone: each parameter set stands behind a 2-byte big-endian length. The
    // SPS therefore begins at offset 2 and the PPS at 4 + sps.size(), and the low length byte at
    // offset 1 is enough for an SPS this short.
    ASSERT_EQ(info->cbSequenceHeader, 2 + sps.size() + 2 + pps.size());
    EXPECT_EQ(type.cbFormat, offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + info->cbSequenceHeader);
    const auto* sequence = reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
    EXPECT_EQ(sequence[1], sps.size());
    EXPECT_EQ(std::memcmp(sequence + 2, sps.data(), sps.size()), 0);
    EXPECT_EQ(std::memcmp(sequence + 4 + sps.size(), pps.data(), pps.size()), 0);
  }
}

TEST(EsHeadersTest, AvcHeaderNeedsBothParameterSetsEnded) {
  const std::vector<BYTE> sps = WithStartCode(Sps1080(), true);
  const std::vector<BYTE> pps = WithStartCode({0x68, 0xCE, 0x3C, 0x80}, true);
  std::vector<BYTE> onlySps = sps;
  onlySps.insert(onlySps.end(), {0, 0, 0, 1, 0x65, 0x88});
  // Both sets are present, but no start code follows the PPS, so its end is not known and the
  // header is refused.
  std::vector<BYTE> ppsAtTheEnd = sps;
  ppsAtTheEnd.insert(ppsAtTheEnd.end(), pps.begin(), pps.end());
  std::vector<BYTE> damagedSps = WithStartCode({0x67, 66, 0, 40}, true);  // ends inside the SPS
  damagedSps.insert(damagedSps.end(), pps.begin(), pps.end());
  damagedSps.insert(damagedSps.end(), {0, 0, 0, 1, 0x65});
  for (const auto& stream : {onlySps, ppsAtTheEnd, damagedSps, std::vector<BYTE>{}}) {
    ParsedFile file(stream);
    CBaseSplitterFileEx::AvcHeader header;
    CMediaType type;
    EXPECT_FALSE(file->ReadAvcHeader(&header, static_cast<std::int64_t>(stream.size()), &type));
    // A refused header must leave the type without a format block.
    EXPECT_EQ(type.cbFormat, 0u);
  }
}

TEST(EsHeadersTest, MpegAudioHeaders) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    std::int64_t budget;
    // Whether the caller accepts MPEG-2.5 headers; the same kind of header is refused without it
    // and parsed with it.
    bool mpeg25;
    bool ok;
    int layer;
    DWORD rate, frameSize, bytesPerSecond;
    REFERENCE_TIME duration;
    WORD channels;
  };
  const Case cases[] = {
      {"layer II 192k 48k", {0xFF, 0xFD, 0xA4, 0x00}, 4, false, true, 2, 48000, 576, 24000, 240000, 2},
      {"layer II padded", {0xFF, 0xFD, 0xA6, 0x00}, 4, false, true, 2, 48000, 577, 24000, 240000, 2},
      {"MPEG-2 layer III 64k 24k mono", {0xFF, 0xF3, 0x84, 0xC0}, 4, false, true, 3, 24000, 192, 8000, 240000, 1},
      {"layer I 384k 44.1k", {0xFF, 0xFF, 0xC0, 0x00}, 4, false, true, 1, 44100, 416, 48000, 87074, 2},
      {"after garbage", {0x12, 0x34, 0xFF, 0xFD, 0xA4, 0x00}, 6, false, true, 2, 48000, 576, 24000, 240000, 2},
      {"MPEG-2.5 refused", {0xFF, 0xE3, 0x84, 0xC0}, 4, false, false, 0, 0, 0, 0, 0, 0},
      {"MPEG-2.5 allowed 12k", {0xFF, 0xE3, 0x44, 0xC0}, 4, true, true, 3, 12000, 192, 4000, 480000, 1},
      {"free format", {0xFF, 0xFD, 0x04, 0x00}, 4, false, false, 0, 0, 0, 0, 0, 0},
      {"bit rate index 15", {0xFF, 0xFD, 0xF4, 0x00}, 4, false, false, 0, 0, 0, 0, 0, 0},
      {"emphasis 2", {0xFF, 0xFD, 0xA4, 0x02}, 4, false, false, 0, 0, 0, 0, 0, 0},
      {"reserved rate", {0xFF, 0xFD, 0xAC, 0x00}, 4, false, false, 0, 0, 0, 0, 0, 0},
      {"budget 3", {0xFF, 0xFD, 0xA4, 0x00}, 3, false, false, 0, 0, 0, 0, 0, 0},
      {"cut short", {0xFF, 0xFD}, 4, false, false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ParsedFile file(c.bytes);
    CBaseSplitterFileEx::MpegAudioHeader header;
    CMediaType type;
    EXPECT_EQ(file->ReadMpegAudioHeader(&header, c.budget, c.mpeg25, &type), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(header.layer, c.layer) << c.what;
    EXPECT_EQ(header.nSamplesPerSec, c.rate) << c.what;
    EXPECT_EQ(header.FrameSize, c.frameSize) << c.what;
    EXPECT_EQ(header.nBytesPerSec, c.bytesPerSecond) << c.what;
    EXPECT_EQ(header.rtDuration, c.duration) << c.what;
    ASSERT_EQ(type.cbFormat, sizeof(WAVEFORMATEX)) << c.what;
    EXPECT_EQ(Wave(type).nChannels, c.channels) << c.what;
    EXPECT_EQ(Wave(type).nBlockAlign, c.frameSize) << c.what;
    EXPECT_EQ(type.subtype, FourCCGuid(c.layer == 3 ? WAVE_FORMAT_MPEGLAYER3 : WAVE_FORMAT_MPEG)) << c.what;
  }
}

// An ADTS header: MPEG-4, LC, 48 kHz, the channel configuration, the frame length.
std::vector<BYTE> Adts(int protectionAbsent, int channels, int frameLength, int frequencyIndex = 3) {
  // The fields fill 56 bits, the 7-byte header. The two bytes after it are the CRC when
  // `protectionAbsent` is 0 and the start of the payload otherwise. The profile is stored as the
  // object type less one, so LC is 1.
  return Fields()
      .Put(12, 0xFFF)
      .Put(1, 0)
      .Put(2, 0)
      .Put(1, static_cast<std::uint64_t>(protectionAbsent))
      .Put(2, 1)
      .Put(4, static_cast<std::uint64_t>(frequencyIndex))
      .Put(1, 0)
      .Put(3, static_cast<std::uint64_t>(channels))
      .Put(4, 0)
      .Put(13, static_cast<std::uint64_t>(frameLength))
      .Put(11, 0x7FF)
      .Put(2, 0)
      .Bytes({0x12, 0x34})
      .Done();
}

TEST(EsHeadersTest, AdtsHeaders) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool ok;
    int headerSize, payload;
    WORD channels;
    BYTE config1;
  };
  // The payload is the frame length less the header, 200 - 7 = 193 or, with a CRC, 10 - 9 = 1. A
  // frame that holds nothing but its header is refused, which is why lengths 7 and 9 fail.
  for (const Case& c :
       {Case{"stereo", Adts(1, 2, 200), true, 7, 193, 2, 0x10}, Case{"with CRC", Adts(0, 1, 10), true, 9, 1, 1, 0x08},
        Case{"with CRC, frame length 9", Adts(0, 1, 9), false, 0, 0, 0, 0},
        Case{"frame length 7", Adts(1, 2, 7), false, 0, 0, 0, 0}, Case{"5.1", Adts(1, 6, 400), true, 7, 393, 6, 0x30},
        Case{"configuration 7", Adts(1, 7, 400), true, 7, 393, 2, 0x10},
        Case{"frequency index 12", Adts(1, 2, 200, 12), false, 0, 0, 0, 0}}) {
    ParsedFile file(c.bytes);
    CBaseSplitterFileEx::AdtsHeader header;
    CMediaType type;
    EXPECT_EQ(file->ReadAdtsHeader(&header, 9, &type), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(header.header_size, c.headerSize) << c.what;
    EXPECT_EQ(header.payload_size, c.payload) << c.what;
    // A frame has 1024 samples: at 48 kHz that is 213333 units of 100 ns, rounded down.
    EXPECT_EQ(header.rtDuration, 213333) << c.what;
    ASSERT_EQ(type.cbFormat, sizeof(WAVEFORMATEX) + 2) << c.what;
    EXPECT_EQ(Wave(type).wFormatTag, 0xFF) << c.what;
    EXPECT_EQ(Wave(type).nChannels, c.channels) << c.what;
    EXPECT_EQ(Wave(type).nSamplesPerSec, 48000u) << c.what;
    EXPECT_EQ(Wave(type).cbSize, 2) << c.what;
    const BYTE* config = type.pbFormat + sizeof(WAVEFORMATEX);
    // The two config bytes hold 5 bits of object type, 4 of frequency index and 4 of channels.
    // Type 2 and index 3 give 0x11 with one index bit left over for the second byte; the mask 0x78
    // picks out the channels there, so stereo is 2 << 3 = 0x10.
    EXPECT_EQ(config[0], 0x11) << c.what;
    EXPECT_EQ(config[1] & 0x78, c.config1 & 0x78) << c.what;
  }
}

std::vector<BYTE> Ac3(int fscod, int frmsizecod, int bsid, int acmod, int lfe) {
  Fields fields;
  fields.Put(16, 0x0B77)
      .Put(16, 0)
      .Put(2, static_cast<std::uint64_t>(fscod))
      .Put(6, static_cast<std::uint64_t>(frmsizecod))
      .Put(5, static_cast<std::uint64_t>(bsid))
      .Put(3, 0)
      .Put(3, static_cast<std::uint64_t>(acmod));
  // The mix level fields exist only for some channel modes, and the LFE flag comes right after
  // them, so its position depends on `acmod`. Mode 7 has two of these 2-bit fields and mode 2 has
  // one; leaving one out would make the parser read the wrong bit as LFE.
  if ((acmod & 1) && acmod != 1) fields.Put(2, 0);
  if (acmod & 4) fields.Put(2, 0);
  if (acmod == 2) fields.Put(2, 0);
  return fields.Put(1, static_cast<std::uint64_t>(lfe)).Put(8, 0).Done();
}

TEST(EsHeadersTest, Ac3Headers) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool ok;
    WORD channels;
    DWORD rate, bytesPerSecond;
    WORD blockAlign;
  };
  // For 5.1, mode 7 gives five channels and the LFE flag the sixth; 448 kbit/s is 56000 bytes per
  // second, and a frame of 1536 samples at 48 kHz takes 56000 * 1536 / 48000 = 1792 bytes. A bsid
  // of 10 divides the sample rate by four, from 48000 to 12000.
  for (const Case& c :
       {Case{"reduced rate bsid 10", Ac3(0, 8, 10, 2, 0), true, 2, 12000, 8000, 1024},
        Case{"5.1 448k 48k", Ac3(0, 30, 8, 7, 1), true, 6, 48000, 56000, 1792},
        Case{"bsid 12", Ac3(0, 8, 12, 2, 0), false, 0, 0, 0, 0}, Case{"fscod 3", Ac3(3, 8, 8, 2, 0), false, 0, 0, 0, 0},
        Case{"frmsizecod 38", Ac3(0, 38, 8, 2, 0), false, 0, 0, 0, 0}}) {
    ParsedFile file(c.bytes);
    CBaseSplitterFileEx::Ac3Header header;
    CMediaType type;
    EXPECT_EQ(file->ReadAc3Header(&header, 20, &type), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(Wave(type).nChannels, c.channels) << c.what;
    EXPECT_EQ(Wave(type).nSamplesPerSec, c.rate) << c.what;
    EXPECT_EQ(Wave(type).nAvgBytesPerSec, c.bytesPerSecond) << c.what;
    EXPECT_EQ(Wave(type).nBlockAlign, c.blockAlign) << c.what;
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_DOLBY_AC3) << c.what;
  }
}

TEST(EsHeadersTest, DtsHeaderRatesAndSizes) {
  // One stray byte stands before the sync word, so the parser has to search for it. The frame size
  // is stored less one, hence 1005 here and 1006 below.
  const std::vector<BYTE> bytes = Fields()
                                      .Bytes({0x12})
                                      .Put(32, 0x7FFE8001)
                                      .Put(1, 1)
                                      .Put(5, 31)
                                      .Put(1, 0)
                                      .Put(7, 15)
                                      .Put(14, 1005)
                                      .Put(6, 9)
                                      .Put(4, 13)
                                      .Put(5, 28)
                                      .Put(16, 0)
                                      .Done();
  ParsedFile file(bytes);
  CBaseSplitterFileEx::DtsHeader header;
  CMediaType type;
  ASSERT_TRUE(file->ReadDtsHeader(&header, 20, &type));
  EXPECT_EQ(header.framebytes, 1006);
  // Rate code 28 means 3840 kbit/s, and 3840000 / 8 = 480000.
  EXPECT_EQ(Wave(type).nAvgBytesPerSec, 480000u);
  EXPECT_EQ(Wave(type).nSamplesPerSec, 48000u);
  EXPECT_EQ(Wave(type).nChannels, 5);
  EXPECT_EQ(Wave(type).nBlockAlign, 1006);
  ParsedFile noSync(std::vector<BYTE>(20, 0x7F));
  EXPECT_FALSE(noSync->ReadDtsHeader(&header, 20, &type));
}

TEST(EsHeadersTest, LpcmHeaders) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool ok;
  };
  // Byte 2: quantisation (2), frequency (2), reserved, channels code (3).
  for (const Case& c : {Case{"24-bit 96 kHz stereo", {0x01, 0b10010001, 0x80}, true},
                        Case{"reserved bit of the first byte", {0x21, 0b10010001, 0x80}, false},
                        Case{"reserved bit of the second byte", {0x01, 0b10011001, 0x80}, false},
                        Case{"channels code 3", {0x01, 0b10010011, 0x80}, false}}) {
    ParsedFile file(c.bytes);
    CBaseSplitterFileEx::LpcmHeader header;
    CMediaType type;
    EXPECT_EQ(file->ReadLpcmHeader(&header, &type), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(Wave(type).nChannels, 2);
    EXPECT_EQ(Wave(type).nSamplesPerSec, 96000u);
    EXPECT_EQ(Wave(type).wBitsPerSample, 16);
    // Two channels of 16 bits make 4 bytes per sample frame, and 96000 * 4 = 384000 bytes per
    // second.
    EXPECT_EQ(Wave(type).nBlockAlign, 4);
    EXPECT_EQ(Wave(type).nAvgBytesPerSec, 384000u);
  }
}

TEST(EsHeadersTest, Ps2AudioHeaderFromItsChunks) {
  const std::vector<BYTE> bytes = Fields()
                                      .Bytes({'S', 'S', 'h', 'd'})
                                      .Little32(24)
                                      .Little32(1)
                                      .Little32(48000)
                                      .Little32(2)
                                      .Little32(512)
                                      .Bytes({'S', 'S', 'b', 'd'})
                                      .Little32(1000)
                                      .Done();
  ParsedFile file(bytes);
  CBaseSplitterFileEx::Ps2AudioHeader header;
  CMediaType type;
  ASSERT_TRUE(file->ReadPs2AudioHeader(&header, &type));
  EXPECT_EQ(file->GetPosition(), 0);  // back where it began
  // The 18 bytes of WAVEFORMATEX and the 6 counted by cbSize. The interleave is the last DWORD of
  // the block, at offset 20.
  ASSERT_EQ(type.cbFormat, 24u);
  EXPECT_EQ(Wave(type).wFormatTag, 0xF521);
  EXPECT_EQ(Wave(type).nChannels, 2);
  EXPECT_EQ(Wave(type).nAvgBytesPerSec, 192000u);
  EXPECT_EQ(Wave(type).cbSize, 6);
  DWORD interleave = 0;
  std::memcpy(&interleave, type.pbFormat + 20, 4);
  EXPECT_EQ(interleave, 512u);

  // An unknown chunk name that still starts with 'SS' is accepted, while 'RIFF' is not. Both calls
  // also show that the type pointer may be null.
  ParsedFile unknownChunk(std::vector<BYTE>{'S', 'S', 'x', 'x', 0, 0, 0, 0});
  EXPECT_TRUE(unknownChunk->ReadPs2AudioHeader(&header, nullptr));
  ParsedFile other(std::vector<BYTE>{'R', 'I', 'F', 'F'});
  EXPECT_FALSE(other->ReadPs2AudioHeader(&header, nullptr));
}

TEST(EsHeadersTest, SubpictureTypes) {
  using Reader = bool (CBaseSplitterFileEx::*)(CBaseSplitterFileEx::SubpictureHeader*, CMediaType*);
  struct Case {
    // The four readers share one signature, so a pointer to member lets a single loop run them
    // all.
    Reader read;
    GUID major, subtype;
  };
  for (const Case& c :
       {Case{&CBaseSplitterFileEx::ReadDvdSubpictureHeader, MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE},
        Case{&CBaseSplitterFileEx::ReadSvcdSubpictureHeader, MEDIATYPE_Video, MEDIASUBTYPE_SVCD_SUBPICTURE},
        Case{&CBaseSplitterFileEx::ReadCvdSubpictureHeader, MEDIATYPE_Video, MEDIASUBTYPE_CVD_SUBPICTURE},
        Case{&CBaseSplitterFileEx::ReadPs2SubtitleHeader, MEDIATYPE_Subtitle, MEDIASUBTYPE_PS2_SUB}}) {
    // The file is empty because these types are fixed: the readers have to succeed without any
    // data.
    ParsedFile file(std::vector<BYTE>{});
    CBaseSplitterFileEx::SubpictureHeader header;
    CMediaType type;
    // The unique_ptr is dereferenced by hand because it offers no ->* operator, and the outer
    // parentheses are needed because a call binds tighter than .*.
    ASSERT_TRUE(((*file.file).*c.read)(&header, &type));
    EXPECT_EQ(type.majortype, c.major);
    EXPECT_EQ(type.subtype, c.subtype);
    EXPECT_EQ(type.formattype, FORMAT_None);
    EXPECT_EQ(type.cbFormat, 0u);
  }
}

}  // namespace
