/*
 * Translates a DirectShow media type into a track description. The major type picks the video or
 * audio branch; each looks the subtype up in its own table, then reads the format block, whose
 * type and size must both fit before anything is taken from it. The track's bitrate is copied
 * last, because it comes from the parameter record that the branch fills. Frame times go through a
 * separate conversion that tries a table of common rates before computing.
 */
#include "writer/track_format.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "com/guidliteral.h"
#include "strmbase/stream_interfaces.h"

namespace BS {

namespace {

struct SubtypeCodec {
  GUID subtype;
  CodecId codec;
};

// Case matters: the characters are packed as given, so "H264" and "h264" are different GUIDs and
// need a row each.
constexpr GUID Fourcc(char a, char b, char c, char d) { return FourCCGuid(MAKEFOURCC(a, b, c, d)); }

constexpr SubtypeCodec kVideoCodecs[] = {
    {MEDIASUBTYPE_MPEG2_VIDEO, kCodecMpeg2Video},
    {com::GuidLiteral("{FFE1E0E0-6968-4243-AB58-90847D13EDEB}"), kCodecMpeg2VideoVariant1},
    {com::GuidLiteral("{D9C4598E-6C51-458E-B7DE-4648DD754EB6}"), kCodecMpeg2VideoVariant2},
    {com::GuidLiteral("{019A9BF1-3AB0-4044-92C6-3008B68FB752}"), kCodecMpeg2VideoVariant3},
    {Fourcc('H', '2', '6', '3'), kCodecH263},
    {Fourcc('H', '2', '6', '4'), kCodecH264},
    {Fourcc('h', '2', '6', '4'), kCodecH264},
    {com::GuidLiteral("{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}"), kCodecH264},
    {Fourcc('A', 'V', 'C', '1'), kCodecAvc1},
    {Fourcc('a', 'v', 'c', '1'), kCodecAvc1},
    {Fourcc('M', 'P', '4', 'V'), kCodecMp4v},
    {Fourcc('m', 'p', '4', 'v'), kCodecMp4v},
    {Fourcc('M', 'P', '4', 'S'), kCodecMp4s},
    {Fourcc('M', '4', 'S', '2'), kCodecM4s2},
    {Fourcc('M', 'P', '4', '1'), kCodecMp41},
    {Fourcc('M', 'P', '4', '2'), kCodecMp42},
    {Fourcc('D', 'I', 'V', 'X'), kCodecDivx},
    {Fourcc('X', 'V', 'I', 'D'), kCodecXvid},
    {Fourcc('D', 'V', '5', '0'), kCodecDv50},
    {Fourcc('d', 'v', 's', 'l'), kCodecDvsl},
    {Fourcc('d', 'v', 's', 'd'), kCodecDvsd},
    {Fourcc('d', 'v', 'h', 'd'), kCodecDvhd},
    {Fourcc('M', 'J', 'P', 'G'), kCodecMjpg},
};

// Wave format tags and four-character codes share one helper, since both are a 32-bit value placed
// in the GUID's first field.
constexpr SubtypeCodec kAudioCodecs[] = {
    {FourCCGuid(WAVE_FORMAT_PCM), kCodecPcm},
    {FourCCGuid(WAVE_FORMAT_IEEE_FLOAT), kCodecIeeeFloat},
    {FourCCGuid(WAVE_FORMAT_MPEG), kCodecMpeg1Audio},
    {MEDIASUBTYPE_MPEG1AudioPayload, kCodecMpeg1AudioPayload},
    {FourCCGuid(WAVE_FORMAT_MPEGLAYER3), kCodecMp3},
    {FourCCGuid(WAVE_FORMAT_RAW_AAC1), kCodecAac},
    {FourCCGuid(0x00FE), kCodecAudioTag00FE},
    {Fourcc('S', 'A', 'M', 'R'), kCodecAmrNb},
    {Fourcc('s', 'a', 'm', 'r'), kCodecAmrNb},
};

template <std::size_t N>
LONG LookupCodec(const SubtypeCodec (&table)[N], const GUID& subtype) {
  for (const SubtypeCodec& entry : table) {
    if (entry.subtype == subtype) return entry.codec;
  }
  return kCodecNone;
}

// Values of a damaged block must not wrap into negative sizes or rates.
LONG ClampToLong(LONGLONG value) { return static_cast<LONG>(std::clamp<LONGLONG>(value, INT32_MIN, INT32_MAX)); }
// Widened first, because the magnitude of the smallest LONG does not fit a LONG: -2147483648
// becomes 2147483648 and is clamped to 2147483647.
LONG AbsoluteValue(LONG value) { return ClampToLong(std::llabs(static_cast<LONGLONG>(value))); }

// The format block as a byte range; empty when the type has none.
struct FormatBlock {
  const BYTE* data;
  std::size_t size;
};

// The result points into the media type's own memory and must not outlive it. A null pointer gives
// size 0 whatever cbFormat says, so the callers' size checks fail.
FormatBlock BlockOf(const AM_MEDIA_TYPE& type) {
  if (!type.pbFormat) return {nullptr, 0};
  return {type.pbFormat, type.cbFormat};
}

// The caller must have checked that the block holds sizeof(T) bytes. Copying instead of casting
// puts no alignment demand on the block.
template <typename T>
T ReadStruct(const FormatBlock& block) {
  T value;
  std::memcpy(&value, block.data, sizeof(T));
  return value;
}

// Zeroes the whole array, so a shorter header is not followed by bytes of an earlier, longer one.
void ClearCodecPrivate(TrackFormat* format) {
  std::memset(format->codec_private, 0, sizeof(format->codec_private));
  format->codec_private_size = 0;
}

// Copies up to `wanted` bytes from `offset` of the block, bounded by the block
// and by the size of codec_private.
void CopyCodecPrivate(TrackFormat* format, const FormatBlock& block, std::size_t offset, std::size_t wanted) {
  ClearCodecPrivate(format);
  if (offset >= block.size) return;
  // The offset check above keeps the subtraction from wrapping. With 700 bytes wanted at offset 18
  // of a 60-byte block, 42 are copied.
  const std::size_t count = std::min({wanted, block.size - offset, static_cast<std::size_t>(kMaxCodecPrivate)});
  std::memcpy(format->codec_private, block.data + offset, count);
  format->codec_private_size = static_cast<LONG>(count);
}

void FillFromBitmap(TrackVideoParams* video, DWORD bitRate, REFERENCE_TIME avgTimePerFrame,
                    const BITMAPINFOHEADER& bitmap) {
  FrameRateFromAvgTimePerFrame(video, avgTimePerFrame);
  video->bitrate = ClampToLong(bitRate);
  video->width = AbsoluteValue(bitmap.biWidth);
  video->height = AbsoluteValue(bitmap.biHeight);
  // Keeps the sign that the stored height loses: a biHeight of -480 gives height 480 and top_down
  // 1.
  video->top_down = bitmap.biHeight < 0 ? 1 : 0;
  video->planes = bitmap.biPlanes;
  video->bit_count = bitmap.biBitCount;
  video->image_size = ClampToLong(bitmap.biSizeImage);
}

// Zeroes the MPEG-2 fields, so the MPEG-2 branch of FillVideo has to write its own values after
// this call.
void FillFromVideoInfo2(TrackVideoParams* video, const VIDEOINFOHEADER2& info) {
  FillFromBitmap(video, info.dwBitRate, info.AvgTimePerFrame, info.bmiHeader);
  video->aspect_x = ClampToLong(info.dwPictAspectRatioX);
  video->aspect_y = ClampToLong(info.dwPictAspectRatioY);
  video->interlace_flags = ClampToLong(info.dwInterlaceFlags);
  video->mpeg2_profile = 0;
  video->mpeg2_level = 0;
  video->mpeg2_start_time_code = 0;
}

void FillVideo(TrackFormat* format, const AM_MEDIA_TYPE& type) {
  const FormatBlock block = BlockOf(type);
  TrackVideoParams* video = &format->video;
  if (type.formattype == FORMAT_VideoInfo && block.size >= sizeof(VIDEOINFOHEADER)) {
    const auto info = ReadStruct<VIDEOINFOHEADER>(block);
    FillFromBitmap(video, info.dwBitRate, info.AvgTimePerFrame, info.bmiHeader);
    // VIDEOINFOHEADER has no aspect ratio fields, so 1:1 is stored.
    video->aspect_x = 1;
    video->aspect_y = 1;
    video->interlace_flags = 0;
    video->mpeg2_profile = 0;
    video->mpeg2_level = 0;
    video->mpeg2_start_time_code = 0;
    ClearCodecPrivate(format);
  } else if (type.formattype == FORMAT_VideoInfo2 && block.size >= sizeof(VIDEOINFOHEADER2)) {
    FillFromVideoInfo2(video, ReadStruct<VIDEOINFOHEADER2>(block));
    ClearCodecPrivate(format);
  } else if (type.formattype == FORMAT_MPEG2Video && block.size >= sizeof(MPEG2VIDEOINFO)) {
    const auto info = ReadStruct<MPEG2VIDEOINFO>(block);
    FillFromVideoInfo2(video, info.hdr);
    video->mpeg2_start_time_code = ClampToLong(info.dwStartTimeCode);
    video->mpeg2_profile = ClampToLong(info.dwProfile);
    video->mpeg2_level = ClampToLong(info.dwLevel);
    // The sequence header begins at the struct's last member, so the copy starts at that member's
    // offset and not after the struct.
    CopyCodecPrivate(format, block, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), info.cbSequenceHeader);
  }
}

void FillAudio(TrackFormat* format, const AM_MEDIA_TYPE& type) {
  const FormatBlock block = BlockOf(type);
  if (type.formattype != FORMAT_WaveFormatEx || block.size < sizeof(WAVEFORMATEX)) return;
  const auto wave = ReadStruct<WAVEFORMATEX>(block);
  TrackAudioParams* audio = &format->audio;
  audio->bits_per_sample = wave.wBitsPerSample;
  audio->sample_rate = ClampToLong(wave.nSamplesPerSec);
  audio->channels = wave.nChannels;
  // Widened before multiplying: 600000000 bytes per second is 4800000000 bits, which is then
  // clamped to 2147483647.
  audio->bitrate = ClampToLong(static_cast<LONGLONG>(wave.nAvgBytesPerSec) * 8);
  audio->channel_mask = 0;
  ClearCodecPrivate(format);
  // The extensible form's extra bytes are read as a structure and not kept as codec data, and
  // PCM's cbSize is ignored. Other tags keep the bytes that follow WAVEFORMATEX.
  if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    if (block.size >= sizeof(WAVEFORMATEXTENSIBLE)) {
      audio->channel_mask = ClampToLong(ReadStruct<WAVEFORMATEXTENSIBLE>(block).dwChannelMask);
    }
  } else if (wave.wFormatTag != WAVE_FORMAT_PCM && wave.cbSize > 0) {
    CopyCodecPrivate(format, block, sizeof(WAVEFORMATEX), wave.cbSize);
  }
}

// The rate is the customary decimal and num/den the exact fraction: 59.94 stands beside
// 60000/1001, about 59.94006.
struct FixedRate {
  REFERENCE_TIME avgTimePerFrame;
  double rate;
  ULONG num;
  LONG den;
};

// Some rates are listed with both roundings of their frame time: 10000000 / 60 = 166666.67 appears
// as 166666 and 166667. Matching is exact, so 333334 misses the table and reaches 30/1 through the
// computation instead.
constexpr FixedRate kFixedRates[] = {
    {166666, 60.0, 60, 1},        {166667, 60.0, 60, 1},        {166833, 59.94, 60000, 1001},
    {166834, 59.94, 60000, 1001}, {333333, 30.0, 30, 1},        {333666, 29.97, 30000, 1001},
    {333667, 29.97, 30000, 1001}, {400000, 25.0, 25, 1},        {416666, 24.0, 24, 1},
    {416667, 24.0, 24, 1},        {417014, 23.976, 24000, 1001}, {417083, 23.976, 24000, 1001},
    {500000, 20.0, 20, 1},        {666666, 15.0, 15, 1},
};

// A successful ConnectionMediaType hands over a format block the caller must free, so the
// comparison is stored and the type released whether it matches or not.
bool IsPinOfMajorType(IPin* pin, const GUID& majorType) {
  if (!pin) return false;
  AM_MEDIA_TYPE type{};
  if (pin->ConnectionMediaType(&type) != S_OK) return false;
  const bool matches = type.majortype == majorType;
  FreeMediaType(type);
  return matches;
}

}  // namespace

void TrackFormatFromMediaType(TrackFormat* format, const AM_MEDIA_TYPE* type) {
  if (!format || !type) return;
  // Cleared before branching, so the last branch, which sets only the kind, leaves no codec id or
  // bitrate of an earlier type. The unit size limits are not touched.
  format->codec_id = kCodecNone;
  format->bitrate = 0;
  format->param = 0;
  if (type->majortype == MEDIATYPE_Video) {
    format->kind = kTrackVideo;
    format->codec_id = LookupCodec(kVideoCodecs, type->subtype);
    FillVideo(format, *type);
    // If the format block was not usable, this is the bitrate the record already held.
    format->bitrate = format->video.bitrate;
  } else if (type->majortype == MEDIATYPE_Audio) {
    format->kind = kTrackAudio;
    format->codec_id = LookupCodec(kAudioCodecs, type->subtype);
    FillAudio(format, *type);
    format->bitrate = format->audio.bitrate;
  } else {
    format->kind = kTrackOther;
  }
}

void FrameRateFromAvgTimePerFrame(TrackVideoParams* video, REFERENCE_TIME avgTimePerFrame) {
  // Times of 0 or less return with these values, and the whole-number case below relies on the
  // denominator 1.
  video->frame_rate = -1.0;
  video->frame_rate_num = 0;
  video->frame_rate_den = 1;
  if (avgTimePerFrame <= 0) return;
  for (const FixedRate& fixed : kFixedRates) {
    if (fixed.avgTimePerFrame == avgTimePerFrame) {
      video->frame_rate = fixed.rate;
      video->frame_rate_num = fixed.num;
      video->frame_rate_den = fixed.den;
      return;
    }
  }
  // One second is 10000000 units. A time of 200000 gives 50, stored as 50/1; 800000 gives 12.5,
  // too far from 13, and becomes 12500/1000.
  const double rate = 10000000.0 / static_cast<double>(avgTimePerFrame);
  const double nearest = std::floor(rate + 0.5);
  if (std::fabs(rate - nearest) <= 0.01) {
    video->frame_rate = nearest;
    video->frame_rate_num = static_cast<ULONG>(nearest);
  } else {
    video->frame_rate = rate;
    // The conversion truncates: 417000 gives a rate of about 23.9808 but the fraction 23980/1000.
    video->frame_rate_num = static_cast<ULONG>(std::min(rate * 1000.0, 4294967295.0));
    video->frame_rate_den = 1000;
  }
}

bool IsVideoPin(IPin* pin) { return IsPinOfMajorType(pin, MEDIATYPE_Video); }
bool IsAudioPin(IPin* pin) { return IsPinOfMajorType(pin, MEDIATYPE_Audio); }

}  // namespace BS
