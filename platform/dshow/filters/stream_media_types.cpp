/*
 * Turns a stream's description into the DirectShow media types that fit it. MediaTypesOf picks the
 * builder for the codec; the builder fills the format block that belongs to its format type and
 * hands it to SetFormat, which copies it, so the blocks can be locals. The video builders share
 * VideoType and BitmapHeader, the audio builders AudioType and WaveFormat, whose defaults PcmType
 * then overrides.
 */
#include "dshow/filters/stream_media_types.h"

#include <algorithm>
#include <cstring>

namespace dshowfilters {
namespace {

REFERENCE_TIME AverageTimePerFrame(const ElementaryStream& stream) {
  // An unknown rate gives 0 instead of a division by zero.
  if (stream.frameRateNum <= 0) return 0;
  // Adding half the divisor rounds to the nearest unit: 30000/1001 gives (10010000000 + 15000) /
  // 30000 = 333667.
  return (10000000LL * stream.frameRateDen + stream.frameRateNum / 2) / stream.frameRateNum;
}

DWORD BitRate(const ElementaryStream& stream) {
  // Rates beyond 32 bits are capped instead of wrapping round.
  return static_cast<DWORD>(std::clamp<std::int64_t>(stream.bitRate, 0, UINT32_MAX));
}

BITMAPINFOHEADER BitmapHeader(const ElementaryStream& stream, DWORD compression) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = stream.width;
  header.biHeight = stream.height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = compression;
  return header;
}

// A compressed video type: variable-size samples with temporal compression.
CMediaType VideoType(const GUID& subtype, const GUID& formatType) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&formatType);
  type.SetVariableSize();
  type.SetTemporalCompression(TRUE);
  return type;
}

CMediaType H264Type(const ElementaryStream& stream, const GUID& subtype) {
  CMediaType type = VideoType(subtype, FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.rcSource = info.rcTarget = RECT{0, 0, stream.width, stream.height};
  info.dwBitRate = BitRate(stream);
  info.AvgTimePerFrame = AverageTimePerFrame(stream);
  // The subtype's first field is the FOURCC, so the compression code follows the subtype.
  info.bmiHeader = BitmapHeader(stream, subtype.Data1);
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  return type;
}

CMediaType Mpeg2VideoType(const ElementaryStream& stream) {
  CMediaType type = VideoType(MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
  const std::size_t headerSize = stream.codecPrivate.size();
  // At least the whole fixed structure, as an encoder without sequence header gives it.
  const std::size_t blockSize = std::max(sizeof(MPEG2VIDEOINFO), offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + headerSize);
  // dwSequenceHeader is the structure's last field, and the header's bytes start in it and run on
  // past the structure when they are longer. The zeros cover every field not set below.
  std::vector<BYTE> block(blockSize, 0);
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  info->hdr.rcSource = info->hdr.rcTarget = RECT{0, 0, stream.width, stream.height};
  info->hdr.dwBitRate = BitRate(stream);
  info->hdr.AvgTimePerFrame = AverageTimePerFrame(stream);
  info->hdr.dwPictAspectRatioX = static_cast<DWORD>(stream.pictureAspectX);
  info->hdr.dwPictAspectRatioY = static_cast<DWORD>(stream.pictureAspectY);
  info->hdr.bmiHeader = BitmapHeader(stream, 0);
  // The header's real length, without the padding a short or absent one leaves in the block.
  info->cbSequenceHeader = static_cast<DWORD>(headerSize);
  if (headerSize > 0) {
    std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), stream.codecPrivate.data(), headerSize);
  }
  type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return type;
}

CMediaType AudioType(const GUID& subtype, const BYTE* format, std::size_t size) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  type.SetFormat(format, static_cast<ULONG>(size));
  return type;
}

WAVEFORMATEX WaveFormat(const ElementaryStream& stream, WORD tag) {
  WAVEFORMATEX format{};
  format.wFormatTag = tag;
  format.nChannels = static_cast<WORD>(stream.channels);
  format.nSamplesPerSec = static_cast<DWORD>(stream.sampleRate);
  // Bits become bytes per second: 128000 gives 16000. The block alignment of 1 suits compressed
  // frames of varying size; PcmType replaces both values.
  format.nAvgBytesPerSec = BitRate(stream) / 8;
  format.nBlockAlign = 1;
  return format;
}

CMediaType AacType(const ElementaryStream& stream) {
  WAVEFORMATEX format = WaveFormat(stream, WAVE_FORMAT_RAW_AAC1);
  // cbSize counts the bytes appended behind the structure, here the AudioSpecificConfig, so a
  // reader of the block knows how far it goes.
  format.cbSize = static_cast<WORD>(stream.codecPrivate.size());
  std::vector<BYTE> block(sizeof format);
  std::memcpy(block.data(), &format, sizeof format);
  block.insert(block.end(), stream.codecPrivate.begin(), stream.codecPrivate.end());
  CMediaType type = AudioType(MEDIASUBTYPE_AAC, block.data(), block.size());
  type.SetVariableSize();
  return type;
}

CMediaType MpegAudioType(const ElementaryStream& stream) {
  MPEG1WAVEFORMAT format{};
  format.wfx = WaveFormat(stream, WAVE_FORMAT_MPEG);
  // The extra size covers only the fields that follow the embedded WAVEFORMATEX.
  format.wfx.cbSize = sizeof format - sizeof format.wfx;
  // Layers are flag bits: 1, 2 and 3 give 1, 2 and 4. The layer must be at least 1, since a shift
  // by -1 is undefined.
  format.fwHeadLayer = static_cast<WORD>(1 << (stream.mpegLayer - 1));
  format.dwHeadBitrate = BitRate(stream);
  format.fwHeadMode = stream.channels == 2 ? ACM_MPEG_STEREO : ACM_MPEG_SINGLECHANNEL;
  CMediaType type = AudioType(MEDIASUBTYPE_MPEG1AudioPayload, reinterpret_cast<const BYTE*>(&format), sizeof format);
  type.SetVariableSize();
  return type;
}

CMediaType PcmType(const ElementaryStream& stream) {
  WAVEFORMATEX format = WaveFormat(stream, WAVE_FORMAT_PCM);
  format.wBitsPerSample = static_cast<WORD>(stream.bitsPerSample);
  // Bytes for one sample of every channel: 16-bit stereo gives 2 * 16 / 8 = 4, which at 48000 Hz
  // makes 192000 bytes a second.
  format.nBlockAlign = static_cast<WORD>(stream.channels * stream.bitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  CMediaType type = AudioType(MEDIASUBTYPE_PCM, reinterpret_cast<const BYTE*>(&format), sizeof format);
  // Unlike the compressed types, PCM has a fixed sample size.
  type.SetSampleSize(format.nBlockAlign);
  return type;
}

}  // namespace

bool IsVideo(const ElementaryStream& stream) {
  return stream.codec == StreamCodec::kH264 || stream.codec == StreamCodec::kMpeg2Video;
}

std::vector<CMediaType> MediaTypesOf(const ElementaryStream& stream) {
  switch (stream.codec) {
    case StreamCodec::kH264:
      // Both types describe the same stream and differ only in subtype and compression code; H264
      // is listed first.
      return {H264Type(stream, MEDIASUBTYPE_H264), H264Type(stream, MEDIASUBTYPE_AVC1)};
    case StreamCodec::kMpeg2Video:
      return {Mpeg2VideoType(stream)};
    case StreamCodec::kAac:
      return {AacType(stream)};
    case StreamCodec::kMpegAudio:
      return {MpegAudioType(stream)};
    case StreamCodec::kPcm:
      return {PcmType(stream)};
  }
  // Reached only with a value outside the enum; the empty list then offers no type.
  return {};
}

}  // namespace dshowfilters
