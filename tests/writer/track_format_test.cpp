/*
 * Checks how a DirectShow media type is turned into a TrackFormat: the track kind, the codec id,
 * the video or audio parameters and the codec private bytes. Small builders make format blocks of
 * a chosen length, MakeType wraps a block in a CMediaType, and Build or a direct
 * TrackFormatFromMediaType call fills the TrackFormat under test. Several tests write marker
 * values into the target first, so that the expectations show which fields a call overwrites and
 * which it leaves alone. The frame rate conversion and the major type checks on pins are tested
 * apart, the latter through a stub pin.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "com/guidliteral.h"
#include "strmbase/stream_interfaces.h"
#include "writer/track_format.h"

namespace BS {
namespace {

// Reads four characters without a length check, so the string must hold at least four. The first
// character lands in the lowest byte: "H264" becomes 0x34363248. Upper and lower case therefore
// give different GUIDs.
GUID Fourcc(const char* code) { return FourCCGuid(MAKEFOURCC(code[0], code[1], code[2], code[3])); }

// A media type with the given format block (copied).
CMediaType MakeType(const GUID& major, const GUID& subtype, const GUID& formatType,
                    const std::vector<BYTE>& block) {
  CMediaType type(&major);
  type.SetSubtype(&subtype);
  type.SetFormatType(&formatType);
  // An empty block skips SetFormat, which leaves the type with no format block and a length of
  // zero. The tests use this as the "missing block" input.
  if (!block.empty()) type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return type;
}

// The size may differ from the structure's own: a smaller one cuts the structure off, a larger one
// appends filler. Asking for 87 bytes of the 88-byte VIDEOINFOHEADER gives a block that is one
// byte too short.
template <typename T>
std::vector<BYTE> BlockOf(const T& value, std::size_t size = sizeof(T)) {
  // The filler is nonzero, so that bytes read from behind the structure show up in an expectation
  // instead of passing for cleared fields.
  std::vector<BYTE> block(size, 0xEE);
  std::memcpy(block.data(), &value, std::min(size, sizeof(T)));
  return block;
}

// Sample values shared by the VideoInfo2 and MPEG-2 tests. AvgTimePerFrame counts units of 100 ns,
// so 400000 means 10000000 / 400000 = 25 frames per second. The positive biHeight stands for a
// bottom-up picture, which the tests expect as top_down 0.
VIDEOINFOHEADER2 VideoInfo2() {
  VIDEOINFOHEADER2 info{};
  info.dwBitRate = 4000000;
  info.AvgTimePerFrame = 400000;
  info.dwInterlaceFlags = AMINTERLACE_IsInterlaced;
  info.dwPictAspectRatioX = 16;
  info.dwPictAspectRatioY = 9;
  info.bmiHeader.biWidth = 720;
  info.bmiHeader.biHeight = 576;
  return info;
}

// An MPEG2VIDEOINFO block whose sequence header bytes count 0, 1, 2, ...
std::vector<BYTE> Mpeg2Block(DWORD cbSequenceHeader, std::size_t headerBytesPresent) {
  // The declared length and the bytes really present are separate arguments, so that a test can
  // make them disagree. The fields start with recognisable values to show that they are copied
  // from the right offsets.
  MPEG2VIDEOINFO info{};
  info.hdr = VideoInfo2();
  info.dwStartTimeCode = 77;
  info.cbSequenceHeader = cbSequenceHeader;
  info.dwProfile = 4;
  info.dwLevel = 8;
  // The sequence header starts at byte 132, inside the structure, whose size is 136. Just the part
  // before it is copied from info; the header bytes follow directly, so the block ends exactly
  // after headerBytesPresent bytes.
  const std::size_t offset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
  std::vector<BYTE> block(offset + headerBytesPresent);
  std::memcpy(block.data(), &info, offset);
  for (std::size_t i = 0; i < headerBytesPresent; ++i) block[offset + i] = static_cast<BYTE>(i);
  return block;
}

void Build(TrackFormat* format, const CMediaType& type) { TrackFormatFromMediaType(format, &type); }

// Reset must bring back the state of a new object, not plain zeros: frame_rate_den returns to 1,
// which keeps the fraction valid as a divisor. It also has to clear the bytes of codec_private and
// not merely their count, hence the check of byte 5.
TEST(TrackFormatTest, NewAndResetFormatsAreEmpty) {
  TrackFormat format;
  EXPECT_EQ(format.kind, 0);
  EXPECT_EQ(format.video.frame_rate, 0.0);
  EXPECT_EQ(format.video.frame_rate_den, 1);
  format.kind = kTrackVideo;
  format.codec_private[5] = 9;
  format.codec_private_size = 6;
  format.video.width = 640;
  format.Reset();
  EXPECT_EQ(format.kind, 0);
  EXPECT_EQ(format.codec_private[5], 0);
  EXPECT_EQ(format.codec_private_size, 0);
  EXPECT_EQ(format.video.width, 0);
  EXPECT_EQ(format.video.frame_rate_den, 1);
}

// The codec id depends on the major type and the subtype together. An unknown pair still sets the
// kind but gives codec 0, as the PCM subtype under video and H264 under audio show.
TEST(TrackFormatTest, SubtypesMapToCodecIds) {
  struct Case {
    GUID major;
    GUID subtype;
    LONG kind;
    LONG codec;
  };
  // Different spellings of a FourCC need rows of their own because their GUIDs differ: "H264" and
  // "h264" both map to 11, while "AVC1" and "avc1" both map to 12. The numbers are written out, so
  // renumbering the codec constants fails here.
  const Case cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, kTrackVideo, 6},
      {MEDIATYPE_Video, com::GuidLiteral("{FFE1E0E0-6968-4243-AB58-90847D13EDEB}"), kTrackVideo, 7},
      {MEDIATYPE_Video, com::GuidLiteral("{D9C4598E-6C51-458E-B7DE-4648DD754EB6}"), kTrackVideo, 8},
      {MEDIATYPE_Video, com::GuidLiteral("{019A9BF1-3AB0-4044-92C6-3008B68FB752}"), kTrackVideo, 9},
      {MEDIATYPE_Video, Fourcc("H263"), kTrackVideo, 10},
      {MEDIATYPE_Video, Fourcc("H264"), kTrackVideo, 11},
      {MEDIATYPE_Video, Fourcc("h264"), kTrackVideo, 11},
      {MEDIATYPE_Video, com::GuidLiteral("{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}"), kTrackVideo, 11},
      {MEDIATYPE_Video, Fourcc("AVC1"), kTrackVideo, 12},
      {MEDIATYPE_Video, Fourcc("avc1"), kTrackVideo, 12},
      {MEDIATYPE_Video, Fourcc("MP4V"), kTrackVideo, 13},
      {MEDIATYPE_Video, Fourcc("mp4v"), kTrackVideo, 13},
      {MEDIATYPE_Video, Fourcc("MP4S"), kTrackVideo, 14},
      {MEDIATYPE_Video, Fourcc("M4S2"), kTrackVideo, 15},
      {MEDIATYPE_Video, Fourcc("MP41"), kTrackVideo, 16},
      {MEDIATYPE_Video, Fourcc("MP42"), kTrackVideo, 17},
      {MEDIATYPE_Video, Fourcc("DIVX"), kTrackVideo, 18},
      {MEDIATYPE_Video, Fourcc("XVID"), kTrackVideo, 19},
      {MEDIATYPE_Video, Fourcc("DV50"), kTrackVideo, 20},
      {MEDIATYPE_Video, Fourcc("dvsl"), kTrackVideo, 21},
      {MEDIATYPE_Video, Fourcc("dvsd"), kTrackVideo, 22},
      {MEDIATYPE_Video, Fourcc("dvhd"), kTrackVideo, 23},
      {MEDIATYPE_Video, Fourcc("MJPG"), kTrackVideo, 24},
      {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, kTrackVideo, 0},
      {MEDIATYPE_Video, MEDIASUBTYPE_PCM, kTrackVideo, 0},  // an audio subtype under video
      {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, kTrackAudio, 25},
      {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, kTrackAudio, 26},
      {MEDIATYPE_Audio, FourCCGuid(0x0050), kTrackAudio, 27},
      {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, kTrackAudio, 28},
      {MEDIATYPE_Audio, MEDIASUBTYPE_MP3, kTrackAudio, 29},
      {MEDIATYPE_Audio, MEDIASUBTYPE_AAC, kTrackAudio, 30},
      {MEDIATYPE_Audio, FourCCGuid(0x00FE), kTrackAudio, 31},
      {MEDIATYPE_Audio, Fourcc("SAMR"), kTrackAudio, 32},
      {MEDIATYPE_Audio, Fourcc("samr"), kTrackAudio, 32},
      {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, kTrackAudio, 0},
      {MEDIATYPE_Audio, Fourcc("H264"), kTrackAudio, 0},  // a video subtype under audio
      {MEDIATYPE_Text, Fourcc("H264"), kTrackOther, 0},
  };
  for (const Case& c : cases) {
    TrackFormat format;
    // Stale values from an earlier use must be cleared even though FORMAT_None brings no block to
    // read a new bit rate from.
    format.param = 5;
    format.bitrate = 7;
    Build(&format, MakeType(c.major, c.subtype, FORMAT_None, {}));
    EXPECT_EQ(format.kind, c.kind) << winbase::GuidToStringA(c.subtype);
    EXPECT_EQ(format.codec_id, c.codec) << winbase::GuidToStringA(c.subtype);
    EXPECT_EQ(format.param, 0);
    EXPECT_EQ(format.bitrate, 0);
  }
}

// A plain VIDEOINFOHEADER has no aspect ratio or interlace fields, so the expected values are the
// defaults 1:1 and 0.
TEST(TrackFormatTest, VideoInfoFillsTheVideoParameters) {
  VIDEOINFOHEADER info{};
  info.dwBitRate = 2000000;
  info.AvgTimePerFrame = 417014;
  // Negative sizes must come out as magnitudes. The sign of the height survives as top_down, so
  // -480 becomes height 480 with top_down 1.
  info.bmiHeader.biWidth = -640;
  info.bmiHeader.biHeight = -480;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biSizeImage = 921600;
  TrackFormat format;
  // A valid VideoInfo block carries no private bytes, so the old count has to drop to 0.
  format.codec_private_size = 3;
  Build(&format, MakeType(MEDIATYPE_Video, Fourcc("H264"), FORMAT_VideoInfo, BlockOf(info)));
  EXPECT_EQ(format.bitrate, 2000000);
  EXPECT_EQ(format.video.bitrate, 2000000);
  EXPECT_EQ(format.video.width, 640);
  EXPECT_EQ(format.video.height, 480);
  EXPECT_EQ(format.video.top_down, 1);
  EXPECT_EQ(format.video.planes, 1);
  EXPECT_EQ(format.video.bit_count, 24);
  EXPECT_EQ(format.video.image_size, 921600);
  EXPECT_EQ(format.video.aspect_x, 1);
  EXPECT_EQ(format.video.aspect_y, 1);
  EXPECT_EQ(format.video.interlace_flags, 0);
  // The comparison is exact: the rate has to be the rounded literal 23.976, not the quotient 24000
  // / 1001, which is about 23.976024. The precise value is carried by the fraction below.
  EXPECT_EQ(format.video.frame_rate, 23.976);
  EXPECT_EQ(format.video.frame_rate_num, 24000u);
  EXPECT_EQ(format.video.frame_rate_den, 1001);
  EXPECT_EQ(format.codec_private_size, 0);
}

TEST(TrackFormatTest, VideoInfo2AndMpeg2VideoCarryAspectInterlaceAndSequenceHeader) {
  TrackFormat format;
  Build(&format,
                           MakeType(MEDIATYPE_Video, Fourcc("H264"), FORMAT_VideoInfo2, BlockOf(VideoInfo2())));
  EXPECT_EQ(format.video.width, 720);
  EXPECT_EQ(format.video.top_down, 0);
  EXPECT_EQ(format.video.aspect_x, 16);
  EXPECT_EQ(format.video.aspect_y, 9);
  EXPECT_EQ(format.video.interlace_flags, 1);
  EXPECT_EQ(format.video.frame_rate, 25.0);
  EXPECT_EQ(format.video.mpeg2_profile, 0);
  EXPECT_EQ(format.codec_private_size, 0);

  // The same object is filled a second time, so these expectations also cover the change from a
  // VideoInfo2 block to an MPEG-2 one. Header bytes count up from 0, which makes byte 19 the last
  // stored one and byte 20 still zero.
  Build(&format, MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                                              Mpeg2Block(20, 20)));
  EXPECT_EQ(format.codec_id, kCodecMpeg2Video);
  EXPECT_EQ(format.bitrate, 4000000);
  EXPECT_EQ(format.video.aspect_x, 16);
  EXPECT_EQ(format.video.mpeg2_start_time_code, 77);
  EXPECT_EQ(format.video.mpeg2_profile, 4);
  EXPECT_EQ(format.video.mpeg2_level, 8);
  ASSERT_EQ(format.codec_private_size, 20);
  EXPECT_EQ(format.codec_private[19], 19);
  EXPECT_EQ(format.codec_private[20], 0);
}

// The stored length is the smallest of three limits: the declared length, the bytes left in the
// block after offset 132, and the 512 bytes of codec_private. With 600 declared and 10 present,
// the block has 142 bytes and 10 are stored. The width check shows that a wrong length does not
// discard the rest of the block.
TEST(TrackFormatTest, SequenceHeaderIsBoundedByTheBlockAndBy512Bytes) {
  struct Case {
    DWORD declared;
    std::size_t present;
    LONG stored;
  };
  const Case cases[] = {
      {600, 600, 512},  // longer than codec_private
      {600, 10, 10},    // declared beyond the end of the block
      {0, 4, 0},
      {8, 4, 4},  // a block of exactly 136 bytes
  };
  for (const Case& c : cases) {
    TrackFormat format;
    Build(&format, MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                                                Mpeg2Block(c.declared, c.present)));
    EXPECT_EQ(format.codec_private_size, c.stored) << c.declared << " " << c.present;
    EXPECT_EQ(format.video.width, 720);
  }
}

// A block that cannot be used must leave the earlier video parameters and the private byte count
// in place, while kind and codec id are still set from the GUIDs and the bit rate is cleared.
TEST(TrackFormatTest, ShortOrMissingVideoBlocksLeaveTheVideoParametersAlone) {
  std::vector<BYTE> mpeg2 = Mpeg2Block(0, 0);
  // One byte short of the 136-byte MPEG2VIDEOINFO. The table below does the same to the other
  // structures with 87 of 88 and 111 of 112 bytes, then adds a block under the wrong format type
  // and a missing block.
  mpeg2.resize(135);
  const CMediaType types[] = {
      MakeType(MEDIATYPE_Video, Fourcc("H264"), FORMAT_VideoInfo, BlockOf(VIDEOINFOHEADER{}, 87)),
      MakeType(MEDIATYPE_Video, Fourcc("H264"), FORMAT_VideoInfo2, BlockOf(VideoInfo2(), 111)),
      MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, mpeg2),
      MakeType(MEDIATYPE_Video, Fourcc("H264"), FORMAT_WaveFormatEx, BlockOf(VideoInfo2())),
      MakeType(MEDIATYPE_Video, Fourcc("H264"), FORMAT_VideoInfo, {}),
  };
  for (const CMediaType& type : types) {
    TrackFormat format;
    format.video.width = 320;
    format.video.frame_rate = 12.5;
    format.codec_private_size = 2;
    TrackFormatFromMediaType(&format, &type);
    EXPECT_EQ(format.kind, kTrackVideo);
    EXPECT_NE(format.codec_id, kCodecNone);
    EXPECT_EQ(format.video.width, 320);
    EXPECT_EQ(format.video.frame_rate, 12.5);
    EXPECT_EQ(format.codec_private_size, 2);
    EXPECT_EQ(format.bitrate, 0);
  }
  // A block length without a block is no block.
  CMediaType lying = MakeType(MEDIATYPE_Video, Fourcc("H264"), FORMAT_VideoInfo, {});
  // The length claims a complete VIDEOINFOHEADER while the block pointer is still null, so a check
  // of the length alone would lead to a read through null.
  lying.cbFormat = 88;
  TrackFormat format;
  format.video.width = 320;
  TrackFormatFromMediaType(&format, &lying);
  EXPECT_EQ(format.video.width, 320);
  // Puts back the length that matches the absent block before the type is destroyed.
  lying.cbFormat = 0;
}

// Tag and cbSize are free because the tests vary them; cbSize may claim more extra bytes than the
// block holds. The other fields agree with each other: 48000 samples of 4 bytes make 192000 bytes
// per second.
WAVEFORMATEX Wave(WORD tag, WORD cbSize) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = tag;
  wave.nChannels = 2;
  wave.nSamplesPerSec = 48000;
  wave.nAvgBytesPerSec = 192000;
  wave.nBlockAlign = 4;
  wave.wBitsPerSample = 16;
  wave.cbSize = cbSize;
  return wave;
}

// A wave format block of `size` bytes; the bytes after the WAVEFORMATEX count 0, 1, 2, ...
std::vector<BYTE> WaveBlock(const WAVEFORMATEX& wave, std::size_t size) {
  std::vector<BYTE> block = BlockOf(wave, size);
  // Sizes up to 18, the size of WAVEFORMATEX, skip the loop, so a cut-off block of 17 bytes works
  // too. The counting bytes let a test check both the position and the order of the copied extra
  // data.
  for (std::size_t i = sizeof(WAVEFORMATEX); i < size; ++i) block[i] = static_cast<BYTE>(i - sizeof(WAVEFORMATEX));
  return block;
}

// Private bytes are limited by cbSize, by the bytes after the 18-byte header and by the 512-byte
// buffer. "aac damaged" declares 100 extra bytes in a block of 21, so 3 are stored. PCM stores
// none even when cbSize is 4.
TEST(TrackFormatTest, WaveFormatsFillTheAudioParametersAndExtraBytes) {
  struct Case {
    const char* name;
    GUID subtype;
    WORD tag;
    WORD cbSize;
    std::size_t blockSize;
    LONG channelMask;
    LONG privateSize;
  };
  WAVEFORMATEXTENSIBLE extensible{};
  const Case cases[] = {
      {"pcm", MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 4, 22, 0, 0},
      {"aac", MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 2, 20, 0, 2},
      {"aac 600", MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 600, 618, 0, 512},
      {"aac damaged", MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 100, 21, 0, 3},
      {"aac bare", MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 0, 18, 0, 0},
      {"extensible 40", MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 22, 40, 0x3F, 0},
      {"extensible 39", MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 22, 39, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> block = WaveBlock(Wave(c.tag, c.cbSize), c.blockSize);
    if (c.tag == WAVE_FORMAT_EXTENSIBLE) {
      // The mask is written over the counting bytes at offset 20. The 39-byte case holds the mask
      // too but lacks the last byte of the 40-byte WAVEFORMATEXTENSIBLE, and then the expected
      // mask is 0.
      extensible.dwChannelMask = 0x3F;
      std::memcpy(block.data() + offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask), &extensible.dwChannelMask,
                  std::min<std::size_t>(4, c.blockSize - offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask)));
    }
    TrackFormat format;
    // The marker shows that the mask is set to 0 for formats without one, rather than left from
    // before.
    format.audio.channel_mask = 99;
    Build(&format, MakeType(MEDIATYPE_Audio, c.subtype, FORMAT_WaveFormatEx, block));
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format.audio.bits_per_sample, 16);
    EXPECT_EQ(format.audio.sample_rate, 48000);
    EXPECT_EQ(format.audio.channels, 2);
    // The format counts bytes and the track counts bits: 192000 * 8 = 1536000.
    EXPECT_EQ(format.audio.bitrate, 1536000);
    EXPECT_EQ(format.bitrate, 1536000);
    EXPECT_EQ(format.audio.channel_mask, c.channelMask);
    ASSERT_EQ(format.codec_private_size, c.privateSize);
    for (LONG i = 0; i < c.privateSize; ++i) EXPECT_EQ(format.codec_private[i], static_cast<BYTE>(i));
  }
}

// The audio side of the rule for unusable blocks: 17 bytes are one too few for WAVEFORMATEX, and
// 18 good bytes under FORMAT_VideoInfo do not count as a wave format. Kind and codec id are set
// all the same.
TEST(TrackFormatTest, ShortOrOtherAudioBlocksLeaveTheAudioParametersAlone) {
  const CMediaType types[] = {
      MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, WaveBlock(Wave(1, 0), 17)),
      MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo, WaveBlock(Wave(1, 0), 18)),
  };
  for (const CMediaType& type : types) {
    TrackFormat format;
    format.audio.sample_rate = 8000;
    TrackFormatFromMediaType(&format, &type);
    EXPECT_EQ(format.kind, kTrackAudio);
    EXPECT_EQ(format.codec_id, kCodecPcm);
    EXPECT_EQ(format.audio.sample_rate, 8000);
  }
}

// Durations in 100 ns units snap to common rates, so that rounding in the source does not give odd
// fractions. 10000000 / 60 is 166666.67, and both neighbours, 166666 and 166667, must give 60/1.
// Zero and negative durations give the rate -1 with the fraction 0/1, which avoids a division by
// zero.
TEST(FrameRateTest, AvgTimePerFrameGivesRateAndFraction) {
  struct Case {
    REFERENCE_TIME avg;
    double rate;
    ULONG num;
    LONG den;
  };
  const Case cases[] = {
      {166666, 60.0, 60, 1},         {166667, 60.0, 60, 1},          {166833, 59.94, 60000, 1001},
      {166834, 59.94, 60000, 1001},  {333333, 30.0, 30, 1},          {333666, 29.97, 30000, 1001},
      {333667, 29.97, 30000, 1001},  {400000, 25.0, 25, 1},          {416666, 24.0, 24, 1},
      {416667, 24.0, 24, 1},         {417014, 23.976, 24000, 1001},  {417083, 23.976, 24000, 1001},
      {500000, 20.0, 20, 1},         {666666, 15.0, 15, 1},          {200000, 50.0, 50, 1},
      {333334, 30.0, 30, 1},         {1000000, 10.0, 10, 1},         {0, -1.0, 0, 1},
      {-400000, -1.0, 0, 1},
  };
  for (const Case& c : cases) {
    TrackVideoParams video;
    FrameRateFromAvgTimePerFrame(&video, c.avg);
    EXPECT_EQ(video.frame_rate, c.rate) << c.avg;
    EXPECT_EQ(video.frame_rate_num, c.num) << c.avg;
    EXPECT_EQ(video.frame_rate_den, c.den) << c.avg;
  }
  // Off the integers: the exact rate and a fraction in thousandths.
  TrackVideoParams video;
  // 417014 in the table gives 23.98001 and still snaps to 23.976, but 417000 gives 23.98082 and
  // does not. The numerator is cut off, not rounded: 23980.8 becomes 23980.
  FrameRateFromAvgTimePerFrame(&video, 417000);
  EXPECT_DOUBLE_EQ(video.frame_rate, 10000000.0 / 417000);
  EXPECT_EQ(video.frame_rate_num, 23980u);
  EXPECT_EQ(video.frame_rate_den, 1000);
  FrameRateFromAvgTimePerFrame(&video, 3);  // 3.3 million frames per second: the fraction saturates
  // This numerator is above 2147483647, the largest LONG, so it needs the unsigned type.
  EXPECT_EQ(video.frame_rate_num, 3333333333u);
}

// A pin that only answers ConnectionMediaType.
class ConnectionOnlyPin : public IPin {
 public:
  // A null major type stands for an unconnected pin. The pointer is kept, not the GUID, so the
  // GUID must outlive the pin; the MEDIATYPE constants used here do.
  explicit ConnectionOnlyPin(const GUID* major) : major_(major) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The reference count is a dummy because the test keeps its pins on the stack, where Release
  // must not delete them.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override {
    if (!major_) return VFW_E_NOT_CONNECTED;
    // The subtype and block are PCM even for the video pin, so IsVideoPin can pass just by looking
    // at the major type.
    const CMediaType connected = MakeType(*major_, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, WaveBlock(Wave(1, 0), 18));
    // The caller gets a copy with a format block of its own, since connected goes away on return.
    return CopyMediaType(type, &connected);
  }
  HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect() override { return E_NOTIMPL; }
  HRESULT ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT QueryDirection(PIN_DIRECTION*) override { return E_NOTIMPL; }
  HRESULT QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT EndOfStream() override { return E_NOTIMPL; }
  HRESULT BeginFlush() override { return E_NOTIMPL; }
  HRESULT EndFlush() override { return E_NOTIMPL; }
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

 private:
  const GUID* major_;
};

// An unconnected pin is neither video nor audio: the failure of ConnectionMediaType has to be read
// as false. A null pin must be accepted by IsVideoPin and give false as well.
TEST(TrackFormatTest, PinMajorTypeTests) {
  ConnectionOnlyPin video(&MEDIATYPE_Video), audio(&MEDIATYPE_Audio), unconnected(nullptr);
  EXPECT_TRUE(IsVideoPin(&video));
  EXPECT_FALSE(IsAudioPin(&video));
  EXPECT_TRUE(IsAudioPin(&audio));
  EXPECT_FALSE(IsVideoPin(&audio));
  EXPECT_FALSE(IsVideoPin(&unconnected));
  EXPECT_FALSE(IsAudioPin(&unconnected));
  EXPECT_FALSE(IsVideoPin(nullptr));
}

}  // namespace
}  // namespace BS
