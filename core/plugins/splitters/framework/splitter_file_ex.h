// CBaseSplitterFileEx: the splitter file with the parsers of container
// headers (start codes, pack, system, PES, transport packet, PSI section and
// PVA headers) and of elementary-stream headers with the media types they
// build. Each parser reads at the logical position, clears and fills its
// record and answers false for a bad header (the position is then anywhere
// inside what it read). Sizes read from the stream are checked before use.
//
// Threads: as CBaseSplitterFile (one thread at a time, no lock).
#pragma once

#include <cstdint>

#include "codecs/adts_header.h"
#include "core/plugins/splitters/framework/splitter_file.h"
#include "strmbase/mtype.h"

class CBaseSplitterFileEx : public CBaseSplitterFile {
 public:
  using CBaseSplitterFile::CBaseSplitterFile;

  struct PackHeader {
    int version = 0;  // 1 MPEG-1, 2 MPEG-2
    REFERENCE_TIME scr = 0;
    std::int64_t bitrate = 0;  // bit/s
  };
  struct SystemHeader {
    DWORD rate_bound = 0;
    BYTE audio_bound = 0;
    bool fixed_rate = false;
    bool csps = false;
    bool sys_audio_loc_flag = false;
    bool sys_video_loc_flag = false;
    BYTE video_bound = 0;
  };
  struct PesHeader {
    WORD len = 0;   // payload bytes after the header (0: not bounded)
    BYTE type = 0;  // 1 MPEG-1 syntax, 2 MPEG-2
    bool fpts = false;
    bool fdts = false;
    REFERENCE_TIME pts = 0;
    REFERENCE_TIME dts = 0;
    std::int64_t std_buff_size = 0;  // MPEG-1
    BYTE scrambling = 0;
    bool priority = false;
    bool alignment = false;
    bool copyright = false;
    bool original = false;
    bool escr = false;
    bool esrate = false;
    bool dsmtrickmode = false;
    bool morecopyright = false;
    bool crc = false;
    bool extension = false;
    BYTE hdrlen = 0;
  };
  struct TsHeader {
    BYTE sync = 0;
    bool error = false;
    bool payloadstart = false;
    bool transportpriority = false;
    WORD pid = 0;
    BYTE scrambling = 0;
    bool adapfield = false;
    bool payload = false;
    BYTE counter = 0;
    int bytes = 0;          // payload bytes
    std::int64_t next = 0;  // position of the next packet
    BYTE length = 0;        // adaptation field
    bool discontinuity = false;
    bool randomaccess = false;
    bool priority = false;
    bool fpcr = false;
    bool fopcr = false;
    bool splicingpoint = false;
    bool privatedata = false;
    bool extension = false;
  };
  struct PsiSectionHeader {
    BYTE table_id = 0;
    bool section_syntax_indicator = false;
    bool zero = false;
    BYTE reserved1 = 0;
    WORD section_length = 0;
    WORD transport_stream_id = 0;
    BYTE reserved2 = 0;
    BYTE version_number = 0;
    bool current_next_indicator = false;
    BYTE section_number = 0;
    BYTE last_section_number = 0;
  };
  struct PvaHeader {
    BYTE streamid = 0;
    BYTE counter = 0;
    BYTE res1 = 0;
    BYTE res2 = 0;  // three reserved bits
    bool fpts = false;
    BYTE prebytes = 0;
    BYTE postbytes = 0;
    WORD length = 0;
    REFERENCE_TIME pts = 0;
  };

  struct SequenceHeader {
    WORD width = 0;
    WORD height = 0;
    BYTE ar = 0;     // aspect ratio information
    DWORD ifps = 0;  // frame duration
    DWORD bitrate = 0;
    DWORD vbv = 0;
    bool constrained = false;
    bool fiqm = false;
    BYTE iqm[64] = {};
    bool fniqm = false;
    BYTE niqm[64] = {};
    bool lowdelay = false;
    BYTE profile = 0;
    BYTE level = 0;
    bool progressive = false;
    BYTE chroma = 0;
    bool escape = false;
    BYTE video_format = 0;
    bool colour_description = false;
    BYTE colour_primaries = 0;
    BYTE transfer_characteristics = 0;
    BYTE matrix_coefficients = 0;
    WORD display_width = 0;
    WORD display_height = 0;
    DWORD arx = 0;
    DWORD ary = 0;
    bool seq_ext_seen = false;
    bool display_ext_seen = false;
  };
  struct AvcHeader {
    BYTE profile = 0;
    BYTE level = 0;
    bool frame_mbs_only = true;
    DWORD width = 0;
    DWORD height = 0;
    DWORD cropped_width = 0;
    DWORD cropped_height = 0;
    BYTE crop_left = 0;
    BYTE crop_right = 0;
    BYTE crop_top = 0;
    BYTE crop_bottom = 0;
    bool aspect_present = false;
    DWORD sar_width = 0;
    DWORD sar_height = 0;
  };
  struct MpegAudioHeader {
    WORD sync = 0;
    BYTE version = 0;
    BYTE layer = 0;  // 1 to 3
    bool crc = false;
    BYTE bitrate = 0;  // index
    BYTE freq = 0;
    bool padding = false;
    bool privatebit = false;
    BYTE channels = 0;  // channel mode
    BYTE modeext = 0;
    bool copyright = false;
    bool original = false;
    BYTE emphasis = 0;
    DWORD nSamplesPerSec = 0;
    DWORD FrameSize = 0;
    DWORD nBytesPerSec = 0;
    REFERENCE_TIME rtDuration = 0;
  };
  struct AdtsHeader {
    ::AdtsHeader fields;
    WORD crc = 0;
    int header_size = 0;  // 7, or 9 with the CRC
    int payload_size = 0;
    DWORD nBytesPerSec = 0;
    REFERENCE_TIME rtDuration = 0;
  };
  struct Ac3Header {
    WORD sync = 0;
    WORD crc1 = 0;
    BYTE fscod = 0;
    BYTE frmsizecod = 0;
    BYTE bsid = 0;
    BYTE bsmod = 0;
    BYTE acmod = 0;
    BYTE cmixlev = 0;
    BYTE surmixlev = 0;
    BYTE dsurmod = 0;
    BYTE lfeon = 0;
  };
  struct DtsHeader {
    DWORD sync = 0;
    BYTE frametype = 0;
    BYTE deficitsamplecount = 0;
    bool fcrc = false;
    BYTE nblocks = 0;
    WORD framebytes = 0;  // the field + 1
    BYTE amode = 0;
    BYTE sfreq = 0;
    BYTE rate = 0;
  };
  struct LpcmHeader {
    BYTE emphasis = 0;
    BYTE mute = 0;
    BYTE reserved1 = 0;
    BYTE framenum = 0;
    BYTE quantwordlen = 0;
    BYTE freq = 0;
    BYTE reserved2 = 0;
    BYTE channels = 0;
    BYTE drc = 0;
  };
  struct Ps2AudioHeader {
    DWORD type = 0;
    DWORD freq = 0;
    DWORD channels = 0;
    DWORD interleave = 0;
  };
  struct SubpictureHeader {
    BYTE unused = 0;
  };

  // A transport packet's first byte, and its size without the 4-byte prefix of 192-byte packets.
  static constexpr BYTE kTsSyncByte = 0x47;
  static constexpr int kTsPacketBytes = 188;
  // The most bytes a transport packet's header takes before its adaptation
  // field's stuffing and private data: 4, the field's length, its flags and a PCR.
  static constexpr int kTsHeaderBytes = 12;
  // Parses a transport packet's header from its bytes (those past `bytes` read
  // as zero); `next` is left to the caller. *headerBytes gets where the payload
  // begins (also for a bad header: how far a reader of it got). False for an
  // adaptation field that the PCR or the packet does not fit.
  static bool ParseTsHeader(std::span<const BYTE> bytes, TsHeader* header, int* headerBytes);

  // The transport packet size: 0 until ReadTsHeader has found it, then 188 or 192.
  int TsPacketSize() const { return tsPacketSize_; }

  // Container headers.
  bool FindStartCode(BYTE* code, std::int64_t budget);
  bool ReadPackHeader(PackHeader* header);
  bool ReadSystemHeader(SystemHeader* header);
  bool ReadPesHeader(PesHeader* header, BYTE streamId);
  bool ReadTsHeader(TsHeader* header, bool searchSync = true);
  bool ReadPsiSectionHeader(PsiSectionHeader* header);
  bool ReadPvaHeader(PvaHeader* header, bool searchSync = true);

  // Elementary-stream headers; `type` (may be null) receives the media type.
  bool ReadSequenceHeader(SequenceHeader* header, std::int64_t budget, CMediaType* type = nullptr);
  bool ReadAvcHeader(AvcHeader* header, std::int64_t budget, CMediaType* type = nullptr);
  bool ReadMpegAudioHeader(MpegAudioHeader* header, std::int64_t budget, bool allowMpeg25, CMediaType* type = nullptr);
  bool ReadAdtsHeader(AdtsHeader* header, std::int64_t budget, CMediaType* type = nullptr);
  bool ReadAc3Header(Ac3Header* header, std::int64_t budget, CMediaType* type = nullptr);
  bool ReadDtsHeader(DtsHeader* header, std::int64_t budget, CMediaType* type = nullptr);
  bool ReadLpcmHeader(LpcmHeader* header, CMediaType* type = nullptr);
  bool ReadPs2AudioHeader(Ps2AudioHeader* header, CMediaType* type = nullptr);
  bool ReadDvdSubpictureHeader(SubpictureHeader* header, CMediaType* type = nullptr);
  bool ReadSvcdSubpictureHeader(SubpictureHeader* header, CMediaType* type = nullptr);
  bool ReadCvdSubpictureHeader(SubpictureHeader* header, CMediaType* type = nullptr);
  bool ReadPs2SubtitleHeader(SubpictureHeader* header, CMediaType* type = nullptr);

 private:
  // A 33-bit time stamp in three parts, each followed by a marker bit; false when a marker is 0.
  bool Read33Bits(std::uint64_t* ticks);
  bool ReadTimeStamp(REFERENCE_TIME* time);
  // The byte at `position` without moving the reader for good; -1 past the data.
  int PeekByteAt(std::int64_t position);
  bool DetectTsPacketSize();
  // Skips bytes until the next `bits` bits equal `sync`, while more than
  // `minimum` bytes of the budget are left.
  bool SearchSync(int bits, std::uint64_t sync, std::int64_t* budget, std::int64_t minimum);

  int tsPacketSize_ = 0;
};

// Subtypes of the sub-picture and subtitle streams the parsers name.
inline constexpr GUID MEDIASUBTYPE_SVCD_SUBPICTURE = com::GuidLiteral("{DA5B82EE-6BD2-426F-BF1E-30112DA78AE1}");
inline constexpr GUID MEDIASUBTYPE_CVD_SUBPICTURE = com::GuidLiteral("{7B57308F-5154-4C36-B903-52FE76E184FC}");
inline constexpr GUID MEDIATYPE_Subtitle = com::GuidLiteral("{E487EB08-6B26-4BE9-9DD3-993434D313FD}");
inline constexpr GUID MEDIASUBTYPE_PS2_SUB = com::GuidLiteral("{4F3D3D21-6D7C-4F73-AA05-E397B5EAE0AA}");

// Inline: the transport demultiplexer parses every packet with it.
inline bool CBaseSplitterFileEx::ParseTsHeader(std::span<const BYTE> bytes, TsHeader* header, int* headerBytes) {
  const auto at = [bytes](std::size_t i) -> BYTE { return i < bytes.size() ? bytes[i] : 0; };
  const std::int64_t next = header->next;
  *header = {};
  header->next = next;
  header->sync = at(0);
  header->error = at(1) & 0x80;
  header->payloadstart = at(1) & 0x40;
  header->transportpriority = at(1) & 0x20;
  header->pid = static_cast<WORD>((at(1) & 0x1F) << 8 | at(2));
  header->scrambling = static_cast<BYTE>(at(3) >> 6);
  header->adapfield = at(3) & 0x20;
  header->payload = at(3) & 0x10;
  header->counter = static_cast<BYTE>(at(3) & 0x0F);
  header->bytes = 184;
  *headerBytes = 4;
  if (!header->adapfield) return true;

  header->length = at(4);
  int fieldRead = 0;
  if (header->length > 0) {
    const BYTE flags = at(5);
    header->discontinuity = flags & 0x80;
    header->randomaccess = flags & 0x40;
    header->priority = flags & 0x20;
    header->fpcr = flags & 0x10;
    header->fopcr = flags & 0x08;
    header->splicingpoint = flags & 0x04;
    header->privatedata = flags & 0x02;
    header->extension = flags & 0x01;
    fieldRead = header->fpcr ? 7 : 1;  // the flags, then the 48-bit PCR
  }
  if (fieldRead > header->length) {
    *headerBytes = 5 + fieldRead;
    return false;
  }
  *headerBytes = 5 + header->length;
  header->bytes = 184 - header->length - 1;
  return header->bytes >= 0;
}
