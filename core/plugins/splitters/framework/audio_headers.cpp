// The audio and sub-picture parsers of CBaseSplitterFileEx that only the
// MPEG splitter carries: AAC in ADTS (ISO/IEC 14496-3), AC-3 (ATSC A/52), DTS,
// DVD-Video LPCM and PS2 audio headers, with the media types they build, and
// the sub-picture types.
#include <cstring>

#include "codecs/adts_header.h"
#include "core/plugins/splitters/framework/format_blocks.h"
#include "core/plugins/splitters/framework/splitter_file_ex.h"
#include "core/plugins/splitters/framework/splitter_utility.h"

namespace {

constexpr int kAdtsSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                      24000, 22050, 16000, 12000, 11025, 8000};

// Indexed by acmod and without the low-frequency channel, which is added from lfeon when the type
// is built.
constexpr WORD kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr DWORD kAc3SampleRates[3] = {48000, 44100, 32000};
constexpr DWORD kAc3Kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

constexpr WORD kDtsChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
constexpr DWORD kDtsSampleRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                       44100, 0,    0,     12000, 24000, 48000, 0,     0};
// Indexed by the 5-bit rate field, in bits per second. The last three codes give 0, so the media
// type then carries a byte rate of 0.
constexpr DWORD kDtsBitrates[32] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
                                    256000,  320000,  384000,  448000,  512000,  576000,  640000,  754500,
                                    960000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                                    1509750, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};

constexpr DWORD kLpcmSampleRates[4] = {48000, 96000, 44100, 32000};

// Puts the first character in the top byte, the order in which ReadBits(32) returns four stream
// bytes. MAKEFOURCC puts it in the lowest byte, so the two cannot be swapped.
constexpr DWORD FourCCOf(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) << 24 | static_cast<DWORD>(static_cast<BYTE>(b)) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 8 | static_cast<BYTE>(d);
}

// Assembles the value byte by byte because ReadBits delivers the most significant bit first. The
// bytes 44 AC 00 00 give 0xAC44, which is 44100.
DWORD ReadLittleEndian32(CBaseSplitterFileEx* file) {
  DWORD value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<DWORD>(file->ReadBits(8)) << (8 * i);
  return value;
}

}  // namespace

// Finds the 12-bit sync, reads the fixed-size header in one go and lets the codecs parser split it
// into fields. The search leaves the position on the sync word, so the header bytes include it. A
// false return can leave the record partly filled, and the type is touched only after the checks
// have passed.
bool CBaseSplitterFileEx::ReadAdtsHeader(AdtsHeader* header, std::int64_t budget, CMediaType* type) {
  *header = {};
  if (!SearchSync(12, 0xFFF, &budget, 6)) return false;
  BYTE bytes[kAdtsHeaderSize];
  if (ReadBytes(bytes, kAdtsHeaderSize) != S_OK) return false;
  header->fields = ::ReadAdtsHeader(bytes);
  const ::AdtsHeader& fields = header->fields;
  // Without protection_absent a 16-bit CRC follows the 7 header bytes. It is read here so that the
  // position ends at the payload.
  header->header_size = fields.protection_absent ? 7 : 9;
  if (!fields.protection_absent) header->crc = static_cast<WORD>(ReadBits(16));
  // An index of 12 or more would run past the rate table. A frame no longer than its own header
  // would leave no payload, so payload_size is at least 1 from here on.
  if (fields.layer != 0 || fields.sampling_frequency_index >= 12 || header->header_size >= fields.aac_frame_length) {
    return false;
  }
  const int sampleRate = kAdtsSampleRates[fields.sampling_frequency_index];
  header->payload_size = fields.aac_frame_length - header->header_size;
  // A frame holds 1024 samples. A 512-byte frame at 48000 Hz gives 512 * 48000 / 1024 = 24000
  // bytes per second.
  header->nBytesPerSec = static_cast<DWORD>(static_cast<std::int64_t>(fields.aac_frame_length) * sampleRate / 1024);
  // The duration of 1024 samples in 100 ns units: 213333 at 48000 Hz.
  header->rtDuration = 10240000000LL / sampleRate;
  if (type) {
    const int channels = fields.channel_configuration == 7 ? 2 : fields.channel_configuration;
    WAVEFORMATEX* wave = SetWaveFormat(type, MEDIASUBTYPE_AAC, sizeof(WAVEFORMATEX) + 2, WAVE_FORMAT_RAW_AAC1,
                                       static_cast<WORD>(channels), static_cast<DWORD>(sampleRate),
                                       header->nBytesPerSec, static_cast<WORD>(fields.aac_frame_length), 0);
    // The two config bytes fill the extra space requested behind the WAVEFORMATEX. Profile 1 at
    // 44100 Hz in stereo has frequency index 4 and gives 12 10 in hexadecimal.
    if (wave) MakeAACConfig(reinterpret_cast<BYTE*>(wave + 1), fields.profile, sampleRate, channels);
  }
  return true;
}

// Reads the frame header field by field from the sync word, which the search leaves unread. The
// mix-level fields exist only for some channel modes, so each condition must match the stream
// layout or lfeon would be taken from the wrong bits.
bool CBaseSplitterFileEx::ReadAc3Header(Ac3Header* header, std::int64_t budget, CMediaType* type) {
  *header = {};
  if (!SearchSync(16, 0x0B77, &budget, 6)) return false;
  header->sync = static_cast<WORD>(ReadBits(16));
  header->crc1 = static_cast<WORD>(ReadBits(16));
  header->fscod = static_cast<BYTE>(ReadBits(2));
  header->frmsizecod = static_cast<BYTE>(ReadBits(6));
  header->bsid = static_cast<BYTE>(ReadBits(5));
  header->bsmod = static_cast<BYTE>(ReadBits(3));
  header->acmod = static_cast<BYTE>(ReadBits(3));
  // Present for modes 3, 5 and 7, those with a centre channel beside others.
  if ((header->acmod & 1) && header->acmod != 1) header->cmixlev = static_cast<BYTE>(ReadBits(2));
  // Present for modes 4 to 7, those with surround channels.
  if (header->acmod & 4) header->surmixlev = static_cast<BYTE>(ReadBits(2));
  if (header->acmod == 2) header->dsurmod = static_cast<BYTE>(ReadBits(2));
  header->lfeon = static_cast<BYTE>(ReadBits(1));
  // These limits keep the table lookups below in range: three sample rates, and 38 size codes that
  // share 19 bit rates in pairs. Capping bsid at 11 also limits the shift to 3.
  if (header->bsid >= 12 || header->fscod == 3 || header->frmsizecod >= 38) return false;
  if (type) {
    // Half, a quarter and an eighth of the rate for the reduced-rate streams.
    const int shift = header->bsid > 8 ? header->bsid - 8 : 0;
    const DWORD sampleRate = kAc3SampleRates[header->fscod] >> shift;
    // Size codes 20 and 21 both select 192 kbit/s, which is 24000 bytes per second. At 48000 Hz a
    // frame of 1536 samples then gives a block of 768 bytes.
    const DWORD bytesPerSecond = kAc3Kbps[header->frmsizecod / 2] * 1000 / 8;
    SetWaveFormat(type, MEDIASUBTYPE_DOLBY_AC3, sizeof(WAVEFORMATEX), 0x2000,
                  static_cast<WORD>(kAc3Channels[header->acmod] + header->lfeon), sampleRate, bytesPerSecond,
                  static_cast<WORD>(bytesPerSecond * 1536 / sampleRate), 0);
  }
  return true;
}

// Accepts a frame on its 32-bit sync alone; the fields after it are recorded without a range
// check. Codes that the tables don't cover therefore end up as zeros in the media type instead of
// a failure.
bool CBaseSplitterFileEx::ReadDtsHeader(DtsHeader* header, std::int64_t budget, CMediaType* type) {
  *header = {};
  if (!SearchSync(32, 0x7FFE8001, &budget, 9)) return false;
  header->sync = static_cast<DWORD>(ReadBits(32));
  header->frametype = static_cast<BYTE>(ReadBits(1));
  header->deficitsamplecount = static_cast<BYTE>(ReadBits(5));
  header->fcrc = ReadBits(1);
  header->nblocks = static_cast<BYTE>(ReadBits(7));
  // The stream stores the frame length minus one.
  header->framebytes = static_cast<WORD>(ReadBits(14) + 1);
  header->amode = static_cast<BYTE>(ReadBits(6));
  header->sfreq = static_cast<BYTE>(ReadBits(4));
  header->rate = static_cast<BYTE>(ReadBits(5));
  if (type) {
    // amode has 6 bits but the channel table has 16 entries, hence the test. sfreq has 4 bits and
    // rate has 5, so they cannot leave their tables.
    SetWaveFormat(type, MEDIASUBTYPE_DTS, sizeof(WAVEFORMATEX), 0x2001,
                  header->amode < 16 ? kDtsChannels[header->amode] : 0, kDtsSampleRates[header->sfreq],
                  kDtsBitrates[header->rate] / 8, header->framebytes, 0);
  }
  return true;
}

// Takes three bytes at the current position, with no sync word to search for. Set reserved bits or
// a channel code of 3 or more are the only signs that this is not such a header.
bool CBaseSplitterFileEx::ReadLpcmHeader(LpcmHeader* header, CMediaType* type) {
  *header = {};
  header->emphasis = static_cast<BYTE>(ReadBits(1));
  header->mute = static_cast<BYTE>(ReadBits(1));
  header->reserved1 = static_cast<BYTE>(ReadBits(1));
  header->framenum = static_cast<BYTE>(ReadBits(5));
  header->quantwordlen = static_cast<BYTE>(ReadBits(2));
  header->freq = static_cast<BYTE>(ReadBits(2));
  header->reserved2 = static_cast<BYTE>(ReadBits(1));
  header->channels = static_cast<BYTE>(ReadBits(3));
  header->drc = static_cast<BYTE>(ReadBits(8));
  if (header->reserved1 || header->reserved2 || header->channels >= 3) return false;
  if (type) {
    // 16 bits per sample whatever the quantisation word length says.
    const auto channels = static_cast<WORD>(header->channels + 1);
    const DWORD sampleRate = kLpcmSampleRates[header->freq];
    // Two bytes per sample and channel: channel code 1 means stereo, so a block is 4 bytes and
    // 48000 Hz gives 192000 bytes per second.
    const auto blockAlign = static_cast<WORD>(channels * 2);
    SetWaveFormat(type, MEDIASUBTYPE_DVD_LPCM_AUDIO, sizeof(WAVEFORMATEX), WAVE_FORMAT_PCM, channels, sampleRate,
                  blockAlign * sampleRate, blockAlign, 16);
  }
  return true;
}

// Walks the tagged chunks by peeking at each tag before consuming it, and collects the format from
// the 'SShd' chunk. The position is put back to the first chunk afterwards, so the caller can read
// the same bytes again. Without an 'SShd' chunk the fields stay 0 and the result is still true.
bool CBaseSplitterFileEx::ReadPs2AudioHeader(Ps2AudioHeader* header, CMediaType* type) {
  *header = {};
  if (ReadBits(16, true) != FourCCOf(0, 0, 'S', 'S')) return false;
  const std::int64_t start = GetPosition();
  while (ReadBits(16, true) == FourCCOf(0, 0, 'S', 'S')) {
    const std::uint64_t tag = ReadBits(32, true);
    if (tag == FourCCOf('S', 'S', 'h', 'd')) {
      ReadBits(32);
      // The chunk's size word is read past and not used.
      ReadLittleEndian32(this);
      header->type = ReadLittleEndian32(this);
      header->freq = ReadLittleEndian32(this);
      header->channels = ReadLittleEndian32(this);
      header->interleave = ReadLittleEndian32(this);
    } else if (tag == FourCCOf('S', 'S', 'b', 'd')) {
      ReadBits(32);
      ReadLittleEndian32(this);
      break;
    } else {
      // Neither chunk: nothing more to learn (the loop would not move on).
      break;
    }
  }
  Seek(start);
  if (type) {
    // Types other than 1 and 16 get format tag 0.
    const WORD tag = header->type == 1 ? 0xF521 : header->type == 16 ? 0xF522 : 0;
    const auto channels = static_cast<WORD>(header->channels);
    const auto blockAlign = static_cast<WORD>(channels * 2);
    WAVEFORMATEX* wave = SetWaveFormat(type, FourCCGuid(MAKEFOURCC('S', 'S', 'h', 'd')), 24, tag, channels,
                                       header->freq, blockAlign * header->freq, blockAlign, 16);
    // The block is 24 bytes: 18 of WAVEFORMATEX, 2 of padding and the interleave at offset 20. A
    // consumer has to read it from that same offset.
    if (wave) std::memcpy(reinterpret_cast<BYTE*>(wave) + 20, &header->interleave, sizeof(DWORD));
  }
  return true;
}

namespace {

// Shared by the four sub-picture readers, which take nothing from the stream. They succeed
// whatever the data holds, so the choice of the right one lies with the caller. A null type is
// allowed and just skips the format.
bool SetSubpictureType(CMediaType* type, REFGUID majorType, REFGUID subtype) {
  if (type) SetFormatBlock(type, majorType, subtype, FORMAT_None, 0);
  return true;
}

}  // namespace

bool CBaseSplitterFileEx::ReadDvdSubpictureHeader(SubpictureHeader* header, CMediaType* type) {
  *header = {};
  return SetSubpictureType(type, MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
}

bool CBaseSplitterFileEx::ReadSvcdSubpictureHeader(SubpictureHeader* header, CMediaType* type) {
  *header = {};
  return SetSubpictureType(type, MEDIATYPE_Video, MEDIASUBTYPE_SVCD_SUBPICTURE);
}

bool CBaseSplitterFileEx::ReadCvdSubpictureHeader(SubpictureHeader* header, CMediaType* type) {
  *header = {};
  return SetSubpictureType(type, MEDIATYPE_Video, MEDIASUBTYPE_CVD_SUBPICTURE);
}

bool CBaseSplitterFileEx::ReadPs2SubtitleHeader(SubpictureHeader* header, CMediaType* type) {
  *header = {};
  return SetSubpictureType(type, MEDIATYPE_Subtitle, MEDIASUBTYPE_PS2_SUB);
}
