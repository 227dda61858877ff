/*
 * Builds the list of media types a track's output can offer. TrackMediaTypes looks up the
 * description of the first sample and hands it to the builder for its kind; without a description,
 * AddUndescribed works from the raw "stsd" entries. A builder fills a format block, in some cases
 * replaces it with one parsed from the sample data, and appends the result. An empty list means
 * that no type was found. The PCM mode is reset per track, but the sound track count in the
 * context runs on, so the tracks of a file must share one context and come in order.
 */
#include "core/plugins/splitters/isoreader/mp4_media_types.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

namespace {

using iso::SampleDescription;
using Kind = iso::SampleDescription::Kind;

constexpr int kSequenceHeaderSamples = 50;
constexpr ULONG kPcmSampleSize = 48000;

// Box types have their first character in the top byte, Windows FOURCC values in the lowest:
// "avc1" is 0x61766331 in the first form and 0x31637661 in the second.
std::uint32_t ByteSwap(std::uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// The format tag number of a QuickTime sound type.
std::uint32_t TagNumber(std::uint32_t type) {
  // The low half is the tag itself, so 0x6D730055 gives 0x55.
  if ((type >> 16) == 0x6D73) return type & 0xFFFF;  // "ms" + a format tag
  if (type == iso::FourCC(".mp3")) return 0x55;
  return ByteSwap(type);
}

// The block belongs to the media type and is zeroed, so a field that a builder leaves alone reads
// 0. Null means the allocation failed, and the callers then add no type. The size may exceed T to
// leave room for data behind the header.
template <class T>
T* NewFormat(CMediaType* type, std::size_t size) {
  BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(size));
  if (block) std::memset(block, 0, size);
  return reinterpret_cast<T*>(block);
}

// Looks for an MPEG sequence header in the first samples (at most 51).
bool FindSequenceHeader(const iso::IsoTrack& track, const iso::SampleInfo& first, CMP4SplitterFile* file,
                        CBaseSplitterFileEx::SequenceHeader* header, CMediaType* type) {
  iso::SampleInfo sample = first;
  for (int i = 0; i <= kSequenceHeaderSamples; ++i) {
    // The first sample comes from the caller; later ones are fetched by index. A track with fewer
    // samples than the limit ends the search here.
    if (i > 0 && track.GetSample(static_cast<std::uint64_t>(i), &sample) != iso::kSuccess) return false;
    // The header is read from the file's current position, so the file is moved to the start of
    // the sample before the read.
    file->Seek(static_cast<std::int64_t>(sample.offset));
    if (file->ReadSequenceHeader(header, sample.size, type)) return true;
  }
  return false;
}

void AddMpegVideo(const iso::IsoTrack& track, const SampleDescription& d, const iso::SampleInfo& first,
                  CMP4SplitterFile* file, std::vector<CMediaType>* types) {
  if (d.type != iso::FourCC("mpgv") && (d.objectType < 0x60 || d.objectType > 0x65)) return;
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetFormatType(&FORMAT_VideoInfo);
  // The decoder information goes directly behind the header, so the block is allocated for both.
  auto* vih = NewFormat<VIDEOINFOHEADER>(&type, sizeof(VIDEOINFOHEADER) + d.decoderInfo.size());
  if (!vih) return;
  vih->dwBitRate = d.averageBitrate;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = d.visual.width;
  vih->bmiHeader.biHeight = d.visual.height;
  std::copy(d.decoderInfo.begin(), d.decoderInfo.end(), reinterpret_cast<BYTE*>(vih + 1));
  CBaseSplitterFileEx::SequenceHeader header;
  CMediaType found;
  // A header found in the samples replaces the whole type, with the bit rate and sizes set above.
  // The subtype is set afterwards so that it holds in both cases.
  if (FindSequenceHeader(track, first, file, &header, &found)) type = found;
  type.SetSubtype(&MEDIASUBTYPE_MP4_MPEG2Video);
  types->push_back(type);
}

void AddMpegAudio(const SampleDescription& d, const iso::SampleInfo& first, CMP4SplitterFile* file,
                  std::vector<CMediaType>* types) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfe = NewFormat<WAVEFORMATEX>(&type, sizeof(WAVEFORMATEX) + d.decoderInfo.size());
  if (!wfe) return;
  wfe->nSamplesPerSec = d.sound.sampleRate;
  // The bitrate counts bits per second, the wave field bytes: 128000 becomes 16000.
  wfe->nAvgBytesPerSec = d.averageBitrate / 8;
  wfe->nChannels = d.sound.channels;
  wfe->wBitsPerSample = d.sound.sampleSize;
  wfe->cbSize = static_cast<WORD>(d.decoderInfo.size());
  std::copy(d.decoderInfo.begin(), d.decoderInfo.end(), reinterpret_cast<BYTE*>(wfe + 1));
  switch (d.objectType) {
    case 0x40:
    case 0x66:
    case 0x67:
    case 0x68: {
      wfe->wFormatTag = 0xFF;
      const GUID subtype = FourCCGuid(0xFF);
      type.SetSubtype(&subtype);
      // The channel configuration is the 4 bits from bit 3 up in the second byte of the AAC
      // configuration: 0x12 0x10 gives (0x10 >> 3) & 15 = 2. It overrides the channel count of the
      // sample entry.
      if (d.decoderInfo.size() >= 2) wfe->nChannels = (d.decoderInfo[1] >> 3) & 15;
      types->push_back(type);
      return;
    }
    case 0x69:
    case 0x6B: {
      wfe->wFormatTag = 0x55;
      const GUID subtype = FourCCGuid(0x55);
      type.SetSubtype(&subtype);
      CBaseSplitterFileEx::MpegAudioHeader header;
      CMediaType found;
      file->Seek(static_cast<std::int64_t>(first.offset));
      // A parsed frame header takes the place of the type built from the sample entry; without
      // one, that type is offered as it stands.
      if (file->ReadMpegAudioHeader(&header, first.size, false, &found)) type = found;
      types->push_back(type);
      return;
    }
    // Other object types add nothing, and the block built above goes away with the local type.
    default: return;
  }
}

void AddImx(const iso::IsoTrack& track, const iso::SampleInfo& first, CMP4SplitterFile* file, TrackTypeContext* context,
            std::vector<CMediaType>* types) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetFormatType(&FORMAT_None);
  // Set before the search, so it holds even when no sequence header turns up.
  context->intraOnly = true;
  CBaseSplitterFileEx::SequenceHeader header;
  CMediaType found;
  // A missing header is only logged: the type is still offered, with FORMAT_None and no format
  // block.
  if (!FindSequenceHeader(track, first, file, &header, &found)) {
    orvaDbgLog(ERROR, 0, "No MPEG-2 Sequence Header found!");
  } else {
    if (header.width == 720 && (header.height == 608 || header.height == 512) && header.chroma == 2) {
      orvaDbgLog(TRACE, 0, "IMX compatible MPEG-2 Sequence Header found: %d x %d, %d bps", 720, header.height,
                 header.bitrate);
    } else {
      orvaDbgLog(TRACE, 0, "IMX INCOMPATIBLE! MPEG-2 Sequence Header found: %d x %d, %d bps", header.width,
                 header.height, header.bitrate);
    }
    type = found;
  }
  // Has to follow the assignment of the found type, which would overwrite it.
  type.SetSubtype(&MEDIASUBTYPE_MP4_IMX);
  types->push_back(type);
}

// A set bit stands for one speaker, so a mask has as many bits as there are channels: 5 channels
// give 0x37, which has five. Counts without an entry, such as 7, give 0, which names no speakers.
DWORD ChannelMask(int channels) {
  switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0xF;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 8: return 0xFF;
    default: return 0;
  }
}

void FillWave(WAVEFORMATEX* wfe, WORD tag, const iso::SoundFields& sound, WORD bits) {
  wfe->wFormatTag = tag;
  wfe->nChannels = sound.channels;
  wfe->nSamplesPerSec = sound.sampleRate;
  wfe->wBitsPerSample = bits;
  // The frame size comes first because the byte rate uses it: 2 channels of 16 bits make 4 bytes,
  // and at 48000 Hz 192000 bytes per second.
  wfe->nBlockAlign = static_cast<WORD>(sound.channels * bits / 8);
  wfe->nAvgBytesPerSec = wfe->nBlockAlign * sound.sampleRate;
}

void AddQuickTimeSound(const SampleDescription& d, TrackTypeContext* context, int* pcmMode,
                       std::vector<CMediaType>* types) {
  // Counted before the selection, so the number is the track's 1-based place among the sound
  // tracks handled here. With fixedAudioChannel at 2 only the second gets a type; at 0 or below
  // all pass.
  ++context->soundTracks;
  if (context->fixedAudioChannel > 0 && context->soundTracks != context->fixedAudioChannel) return;
  const iso::SoundFields& sound = d.sound;
  WORD bits = sound.sampleSize;
  GUID subtype = MEDIASUBTYPE_PCM;
  WORD tag = 1;
  bool pcmLike = true;
  // The cases choose the subtype, tag and sample width, and for all but "lpcm" among the PCM kinds
  // also the conversion mode. "fl32" and "in32" force 32 bits whatever sample size the entry
  // states.
  switch (d.type) {
    case iso::FourCC("lpcm"): break;
    case iso::FourCC("fl32"):
      subtype = MEDIASUBTYPE_IEEE_FLOAT, tag = 3, bits = 32;
      *pcmMode = sound.bigEndian ? kPcmFl32Big : kPcmFl32Little;
      break;
    case iso::FourCC("in24"): *pcmMode = sound.bigEndian ? kPcmIn24Big : kPcmIn24Little; break;
    case iso::FourCC("in32"): bits = 32, *pcmMode = sound.bigEndian ? kPcmIn32Big : kPcmIn32Little; break;
    case iso::FourCC("raw "): *pcmMode = kPcmRaw; break;
    case iso::FourCC("sowt"): *pcmMode = kPcmSowt; break;
    case iso::FourCC("twos"): *pcmMode = kPcmTwos; break;
    default: {
      const std::uint32_t number = TagNumber(d.type);
      subtype = FourCCGuid(number);
      // The tag field has 16 bits. A larger number, such as a swapped four-character code, leaves
      // the tag at 0 and is carried by the subtype alone.
      tag = number < 0x10000 ? static_cast<WORD>(number) : 0;
      pcmLike = false;
    }
  }
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  // A plain WAVEFORMATEX has no field for the speaker layout, so "lpcm" with more than 2 channels
  // uses the extensible form with a channel mask.
  const bool extensible = d.type == iso::FourCC("lpcm") && sound.channels > 2;
  if (extensible) {
    auto* wfx = NewFormat<WAVEFORMATEXTENSIBLE>(&type, sizeof(WAVEFORMATEXTENSIBLE));
    if (!wfx) return;
    FillWave(&wfx->Format, WAVE_FORMAT_EXTENSIBLE, sound, bits);
    // The extensible structure adds 22 bytes behind the WAVEFORMATEX part: 2 for the valid bits, 4
    // for the mask and 16 for the subformat.
    wfx->Format.cbSize = 22;
    wfx->Samples.wValidBitsPerSample = bits;
    wfx->dwChannelMask = ChannelMask(sound.channels);
    wfx->SubFormat = MEDIASUBTYPE_PCM;
  } else {
    auto* wfe = NewFormat<WAVEFORMATEX>(&type, sizeof(WAVEFORMATEX));
    if (!wfe) return;
    FillWave(wfe, tag, sound, bits);
  }
  if (pcmLike) {
    // A fixed sample size and no temporal compression mark the data as uncompressed; the other
    // formats skip both settings.
    type.SetSampleSize(kPcmSampleSize);
    type.SetTemporalCompression(FALSE);
  }
  types->push_back(type);
}

// Copies the avcC's parameter sets with their 2-byte lengths: the sequence
// sets, then the picture sets (a whole count byte, as the record defines it).
DWORD CopyParameterSets(const std::uint8_t* c, std::size_t s, BYTE* out, std::size_t capacity) {
  // Byte 5 holds the number of sequence sets, behind the version, profile, compatibility, level
  // and length-size bytes.
  std::size_t position = 5;
  DWORD copied = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (position >= s) break;
    // The upper three bits of the sequence count byte are reserved: 0xE1 means one set.
    const int count = pass == 0 ? (c[position] & 0x1F) : c[position];
    ++position;
    for (int i = 0; i < count; ++i) {
      if (position + 2 > s) break;
      const std::size_t length = (c[position] << 8) | c[position + 1];
      // A set is copied whole or not at all, and only if it fits both the record and the output. A
      // set of 10 bytes takes 12, as its length goes along.
      if (position + 2 + length > s || copied + 2 + length > capacity) break;
      std::memcpy(out + copied, c + position, length + 2);
      copied += static_cast<DWORD>(length + 2);
      position += length + 2;
    }
  }
  return copied;
}

void AddAvc(const iso::IsoTrack& track, const iso::Box& avc1, std::vector<CMediaType>* types) {
  const iso::Box* avcC = avc1.Child(iso::FourCC("avcC"));
  iso::VisualFields visual;
  // The 7 bytes are the fixed part of the record with both count bytes. The unsigned s - 7 below
  // would wrap for a shorter one.
  if (!avcC || avcC->size < 7 || !iso::ReadVisualFields(avc1, &visual)) return;
  const std::uint8_t* c = avcC->payload;
  const std::size_t s = avcC->size;
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetFormatType(&FORMAT_MPEG2Video);
  // The parameter sets can take no more than the record without its 7 fixed bytes: a record of 40
  // bytes leaves room for 33. The size is counted from the offset of the trailing array, not from
  // sizeof, which includes an element of it.
  const std::size_t blockSize = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + s - 7;
  auto* info = NewFormat<MPEG2VIDEOINFO>(&type, blockSize);
  if (!info) return;
  info->hdr.dwPictAspectRatioX = visual.width;
  info->hdr.dwPictAspectRatioY = visual.height;
  info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->hdr.bmiHeader.biWidth = visual.width;
  info->hdr.bmiHeader.biHeight = visual.height;
  info->hdr.bmiHeader.biPlanes = 1;
  info->hdr.bmiHeader.biBitCount = 24;
  info->dwProfile = c[1];
  info->dwLevel = c[3];
  // The low two bits store the size of the NAL unit length field minus one, so 3 becomes 4 bytes.
  info->dwFlags = (c[4] & 3) + 1;
  info->cbSequenceHeader = CopyParameterSets(c, s, reinterpret_cast<BYTE*>(info->dwSequenceHeader), s - 7);
  // Without a fixed duration the frame time stays at the 0 of the cleared block.
  if (track.FrameDuration() > 0) {
    info->hdr.AvgTimePerFrame = track.FrameDuration();
    orvaDbgLog(ERROR, 0, "Found fixed time per sample %I64d", static_cast<long long>(track.FrameDuration()));
  }
  // One format block is edited in place and copied into the list on each round. The two "avc1"
  // spellings must come first, because the "h264" rounds drop the parameter sets and nothing puts
  // them back.
  for (const char* code : {"avc1", "AVC1", "h264", "H264"}) {
    if (code[0] == 'h' || code[0] == 'H') {
      info->cbSequenceHeader = 0;
      std::memset(info->dwSequenceHeader, 0, 4);
    }
    const DWORD fourcc = MAKEFOURCC(code[0], code[1], code[2], code[3]);
    info->hdr.bmiHeader.biCompression = fourcc;
    const GUID subtype = FourCCGuid(fourcc);
    type.SetSubtype(&subtype);
    types->push_back(type);
  }
}

void AddVisualEntry(const iso::Box& entry, std::vector<CMediaType>* types) {
  iso::VisualFields visual;
  iso::ReadVisualFields(entry, &visual);
  const std::uint32_t code = ByteSwap(entry.type);
  auto add = [&](std::uint32_t fourcc) {
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    const GUID subtype = FourCCGuid(fourcc);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = NewFormat<VIDEOINFOHEADER>(&type, sizeof(VIDEOINFOHEADER));
    if (!vih) return;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = visual.width;
    vih->bmiHeader.biHeight = visual.height;
    vih->bmiHeader.biCompression = fourcc;
    types->push_back(type);
  };
  // Works on one byte at a time and keeps its place. Digits come through unchanged, so only
  // letters make a difference.
  auto recase = [&](int (*f)(int)) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(f((code >> (8 * i)) & 0xFF) & 0xFF) << (8 * i);
    return v;
  };
  add(code);
  // A spelling equal to the original is skipped to avoid a duplicate: "jpeg" gives "jpeg" and
  // "JPEG", "Jpeg" gives three types.
  if (const std::uint32_t lower = recase([](int c) { return std::tolower(c); }); lower != code) add(lower);
  if (const std::uint32_t upper = recase([](int c) { return std::toupper(c); }); upper != code) add(upper);
}

void AddAudioEntry(const iso::Box& entry, int* pcmMode, std::vector<CMediaType>* types) {
  iso::SoundFields sound;
  iso::ReadSoundFields(entry, &sound);
  const std::uint32_t number = TagNumber(entry.type);
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  const GUID subtype = FourCCGuid(number);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfe = NewFormat<WAVEFORMATEX>(&type, sizeof(WAVEFORMATEX));
  if (!wfe) return;
  wfe->wFormatTag = number < 0x10000 ? static_cast<WORD>(number) : 0;
  wfe->nSamplesPerSec = sound.sampleRate;
  wfe->nChannels = sound.channels;
  wfe->wBitsPerSample = sound.sampleSize;
  // Without a version-1 bytes-per-frame field the frame is the channels' samples.
  wfe->nBlockAlign = sound.bytesPerFrame ? static_cast<WORD>(sound.bytesPerFrame)
                                         : static_cast<WORD>(sound.channels * sound.sampleSize / 8);
  types->push_back(type);
  if (entry.type == iso::FourCC("twos")) *pcmMode = kPcmTwos;
  if (entry.type == iso::FourCC("in24")) *pcmMode = kPcmIn24Little;
}

// A track whose first sample has no description: the "avc1" entry, else the first visual or audio entry.
void AddUndescribed(const iso::IsoTrack& track, int* pcmMode, std::vector<CMediaType>* types) {
  const iso::Box* stsd = track.SampleDescriptions();
  if (!stsd) return;
  // An "avc1" entry is preferred wherever it stands in the list, even behind other visual or audio
  // entries.
  if (const iso::Box* avc1 = stsd->Child(iso::FourCC("avc1"))) return AddAvc(track, *avc1, types);
  for (const iso::Box& entry : stsd->children) {
    // The first visual or audio entry ends the walk, whether or not its builder adds a type.
    // Timecode, system and unknown entries are passed over.
    switch (iso::SampleEntryClass(entry.type)) {
      case iso::EntryClass::kVisual: return AddVisualEntry(entry, types);
      case iso::EntryClass::kAudio: return AddAudioEntry(entry, pcmMode, types);
      default: break;
    }
  }
}

}  // namespace

// Takes a code in box order, as entry types are stored, and swaps it to the order the GUID is
// built from.
GUID FourCCGuidOfCode(std::uint32_t code) { return FourCCGuid(ByteSwap(code)); }

std::vector<CMediaType> TrackMediaTypes(const iso::IsoTrack& track, const iso::SampleInfo& first,
                                        CMP4SplitterFile* file, TrackTypeContext* context, int* pcmMode) {
  std::vector<CMediaType> types;
  *pcmMode = kPcmNone;
  // Only the first sample's description decides; other entries of the same track are not looked at
  // when it exists.
  const std::optional<SampleDescription> description = track.Description(first.descriptionIndex);
  if (!description) {
    AddUndescribed(track, pcmMode, &types);
    return types;
  }
  switch (description->kind) {
    case Kind::kMpegVideo: AddMpegVideo(track, *description, first, file, &types); break;
    case Kind::kMpegAudio: AddMpegAudio(*description, first, file, &types); break;
    case Kind::kImx: AddImx(track, first, file, context, &types); break;
    case Kind::kGenericAudio: AddQuickTimeSound(*description, context, pcmMode, &types); break;
    default: break;  // system streams and timecode: no output
  }
  return types;
}
