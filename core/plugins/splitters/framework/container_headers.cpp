// The container-level parsers of CBaseSplitterFileEx (ISO/IEC 11172-1 and
// 13818-1 packs, system headers, PES and transport packets, PSI sections;
// PVA packets).
#include <algorithm>
#include <cstdint>

#include "core/plugins/splitters/framework/splitter_file_ex.h"

namespace {

// 90 kHz ticks to 100 ns units.
REFERENCE_TIME From90kHz(std::uint64_t ticks) { return static_cast<REFERENCE_TIME>(ticks * 10000 / 90); }

// Takes `count` from a PES length that bounds the packet (0 does not); false when it does not fit.
bool ConsumePesLength(WORD* length, int count) {
  // A length of 0 means the packet is unbounded, so there is nothing to subtract and it stays 0
  // for the caller.
  if (*length == 0) return true;
  if (count > *length) return false;
  *length = static_cast<WORD>(*length - count);
  return true;
}

}  // namespace

// The value comes in pieces of 3, 15 and 15 bits, each followed by a marker bit that must be 1, so
// 36 bits are consumed. 90000 ticks, for example, arrive as 0, 2 and 24464 (2 * 32768 + 24464). On
// a bad marker the output is left untouched, but the reader has already moved.
bool CBaseSplitterFileEx::Read33Bits(std::uint64_t* ticks) {
  std::uint64_t value = ReadBits(3) << 30;
  if (!ReadBits(1)) return false;
  value |= ReadBits(15) << 15;
  if (!ReadBits(1)) return false;
  value |= ReadBits(15);
  if (!ReadBits(1)) return false;
  *ticks = value;
  return true;
}

// The caller must have consumed the 4-bit prefix first; with these 36 bits it makes the five bytes
// of a stored time stamp. 90000 ticks become 10000000, one second.
bool CBaseSplitterFileEx::ReadTimeStamp(REFERENCE_TIME* time) {
  std::uint64_t ticks = 0;
  if (!Read33Bits(&ticks)) return false;
  *time = From90kHz(ticks);
  return true;
}

bool CBaseSplitterFileEx::ReadPackHeader(PackHeader* header) {
  *header = {};
  const auto first = static_cast<BYTE>(ReadBits(8, true));
  // The version is chosen from a peeked byte, so both branches read it again from its first bit.
  // The mask tests the MPEG-1 prefix 0010 together with the marker bit that ends the byte.
  if ((first & 0xF1) == 0x21) {
    header->version = 1;
    ReadBits(4);
    // MPEG-1 keeps the 33-bit value as read.
    std::uint64_t scr = 0;
    if (!Read33Bits(&scr)) return false;
    header->scr = static_cast<REFERENCE_TIME>(scr);
    if (!ReadBits(1)) return false;
    // The field counts units of 50 bytes per second, hence 400 bits: 3000 gives 1200000 bits per
    // second.
    header->bitrate = static_cast<std::int64_t>(ReadBits(22)) * 400;
    return ReadBits(1) != 0;
  }
  // MPEG-2 starts with 01, and the marker after the top three clock bits must be set.
  if ((first & 0xC4) != 0x44) return false;
  header->version = 2;
  ReadBits(2);
  std::uint64_t base = 0;
  if (!Read33Bits(&base)) return false;
  const std::uint64_t extension = ReadBits(9);
  if (!ReadBits(1)) return false;
  // Base and extension form a 27 MHz clock, converted here to 100 ns units: base 90000 with
  // extension 0 is 27000000 ticks, giving 10000000. The MPEG-1 branch stores 90 kHz ticks instead,
  // so readers of scr must look at version.
  header->scr = static_cast<REFERENCE_TIME>((base * 300 + extension) * 10 / 27);
  header->bitrate = static_cast<std::int64_t>(ReadBits(22)) * 400;
  if (ReadBits(2) != 3) return false;
  ReadBits(5);
  Skip(static_cast<std::int64_t>(ReadBits(3)));
  return true;
}

bool CBaseSplitterFileEx::ReadSystemHeader(SystemHeader* header) {
  *header = {};
  const auto length = static_cast<std::int64_t>(ReadBits(16));
  // The length counts from here. The fixed fields below take 6 bytes, so a length of 12 leaves two
  // 3-byte stream entries to pass over.
  const std::int64_t end = GetPosition() + length;
  if (!ReadBits(1)) return false;
  header->rate_bound = static_cast<DWORD>(ReadBits(22));
  if (!ReadBits(1)) return false;
  header->audio_bound = static_cast<BYTE>(ReadBits(6));
  header->fixed_rate = ReadBits(1);
  header->csps = ReadBits(1);
  header->sys_audio_loc_flag = ReadBits(1);
  header->sys_video_loc_flag = ReadBits(1);
  if (!ReadBits(1)) return false;
  header->video_bound = static_cast<BYTE>(ReadBits(5));
  ReadBits(8);
  // The stream entries are not kept.
  if (end > GetPosition()) Seek(end);
  return true;
}

bool CBaseSplitterFileEx::ReadPesHeader(PesHeader* header, BYTE streamId) {
  *header = {};
  if (!(streamId >= 0xBD && streamId <= 0xEF) && streamId != 0xFD) return false;
  header->len = static_cast<WORD>(ReadBits(16));
  // Padding and private stream 2 packets have no further header fields; len remains the whole
  // payload.
  if (streamId == 0xBE || streamId == 0xBF) return true;

  // MPEG-1 stuffing comes before the bits that tell the versions apart, so it must go first. An
  // MPEG-2 header starts with the bits 10 and never matches 0xFF.
  for (int i = 0; i < 16 && ReadBits(8, true) == 0xFF; ++i) {
    ReadBits(8);
    if (header->len) --header->len;
  }
  header->type = ReadBits(2, true) == 2 ? 2 : 1;

  if (header->type == 2) {
    ReadBits(2);
    header->scrambling = static_cast<BYTE>(ReadBits(2));
    header->priority = ReadBits(1);
    header->alignment = ReadBits(1);
    header->copyright = ReadBits(1);
    header->original = ReadBits(1);
    header->fpts = ReadBits(1);
    header->fdts = ReadBits(1);
    header->escr = ReadBits(1);
    header->esrate = ReadBits(1);
    header->dsmtrickmode = ReadBits(1);
    header->morecopyright = ReadBits(1);
    header->crc = ReadBits(1);
    header->extension = ReadBits(1);
    header->hdrlen = static_cast<BYTE>(ReadBits(8));
  } else {
    std::uint64_t bits = ReadBits(2);
    if (bits == 1) {
      const bool scale = ReadBits(1);
      header->std_buff_size = static_cast<std::int64_t>(ReadBits(13)) * (scale ? 1024 : 128);
      // The buffer field took two bytes: the 2-bit prefix, the scale bit and 13 bits of size. The
      // next two bits then start the time stamp part.
      if (!ConsumePesLength(&header->len, 2)) return false;
      bits = ReadBits(2);
    }
    // In MPEG-1 these four bits are both the flags and the prefix of the PTS, which is why the
    // prefix check below applies to type 2 only.
    if (bits == 0) {
      header->fpts = ReadBits(1);
      header->fdts = ReadBits(1);
    }
  }

  if (header->fpts) {
    if (header->type == 2 && ReadBits(4) != (header->fdts ? 3u : 2u)) return false;
    if (!ReadTimeStamp(&header->pts)) return false;
  }
  if (header->fdts) {
    if (ReadBits(4) != 1) return false;
    if (!ReadTimeStamp(&header->dts)) return false;
  }

  if (header->type == 1) {
    // Without time stamps the header ends in the byte 0x0F, whose upper half has been read above.
    if (!header->fpts && !header->fdts && ReadBits(4) != 0xF) return false;
    // The 1 is the byte holding the flags, which is also the first of the five PTS bytes: 5 bytes
    // with a PTS, 10 with a DTS as well.
    const int consumed = 1 + (header->fpts ? 4 : 0) + (header->fdts ? 5 : 0);
    return ConsumePesLength(&header->len, consumed);
  }
  // MPEG-2: the header data must hold the time stamps read and fit the packet.
  const int stamped = (header->fpts ? 5 : 0) + (header->fdts ? 5 : 0);
  if (header->hdrlen < stamped) return false;
  // The 3 covers the two flag bytes and the header length byte. With len 100, hdrlen 10 and only a
  // PTS, 87 payload bytes remain and the 5 unread header bytes are skipped.
  if (!ConsumePesLength(&header->len, header->hdrlen + 3)) return false;
  Skip(header->hdrlen - stamped);
  return true;
}

// Despite its name this moves the reader, to just after the byte when one is read, so callers must
// seek afterwards. At the end of the data it returns -1.
int CBaseSplitterFileEx::PeekByteAt(std::int64_t position) {
  if (position >= GetLength()) return -1;
  Seek(position);
  if (GetRemaining() < 1) return -1;
  return static_cast<int>(ReadBits(8));
}

bool CBaseSplitterFileEx::DetectTsPacketSize() {
  const std::int64_t start = GetPosition();
  // A sync byte counts only when another follows 188 or 192 bytes later, with 188 tried first. The
  // size found is kept in the member, so later headers skip the detection.
  for (int i = 0; i < 192 && tsPacketSize_ == 0; ++i) {
    const std::int64_t at = start + i;
    if (PeekByteAt(at) != kTsSyncByte) continue;
    if (PeekByteAt(at + 188) == kTsSyncByte) {
      tsPacketSize_ = 188;
    } else if (PeekByteAt(at + 192) == kTsSyncByte) {
      tsPacketSize_ = 192;
    }
  }
  Seek(start);
  return tsPacketSize_ != 0;
}

bool CBaseSplitterFileEx::ReadTsHeader(TsHeader* header, bool searchSync) {
  *header = {};
  AlignToByte();
  if (tsPacketSize_ == 0 && !DetectTsPacketSize()) return false;

  std::int64_t position = GetPosition();
  if (searchSync) {
    bool found = false;
    for (int i = 0; i < tsPacketSize_ - 1 && !found; ++i) {
      const std::int64_t at = position + i;
      if (PeekByteAt(at) != kTsSyncByte) continue;
      // A sync byte right at the current position needs no confirmation, so the last packet of a
      // file is still accepted. Elsewhere the same value may be payload, and a second one a packet
      // later is required.
      found = i == 0 || PeekByteAt(at + tsPacketSize_) == kTsSyncByte;
      if (found) position = at;
    }
    if (!found) return false;
  }
  if (PeekByteAt(position) != kTsSyncByte) return false;
  Seek(position);
  header->next = position + tsPacketSize_;
  BYTE bytes[kTsHeaderBytes] = {};
  // Near the end of the file fewer bytes may be left, and the parser is given only that count.
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(kTsHeaderBytes, GetRemaining()));
  ReadBytes(bytes, static_cast<std::int64_t>(count));
  int headerBytes = 0;
  const bool ok = ParseTsHeader({bytes, count}, header, &headerBytes);
  Seek(position + headerBytes);
  return ok;
}

bool CBaseSplitterFileEx::ReadPsiSectionHeader(PsiSectionHeader* header) {
  *header = {};
  // The first byte is the pointer field, the number of bytes before the section starts.
  Skip(static_cast<std::int64_t>(ReadBits(8)));
  header->table_id = static_cast<BYTE>(ReadBits(8));
  header->section_syntax_indicator = ReadBits(1);
  header->zero = ReadBits(1);
  header->reserved1 = static_cast<BYTE>(ReadBits(2));
  header->section_length = static_cast<WORD>(ReadBits(12));
  header->transport_stream_id = static_cast<WORD>(ReadBits(16));
  header->reserved2 = static_cast<BYTE>(ReadBits(2));
  header->version_number = static_cast<BYTE>(ReadBits(5));
  header->current_next_indicator = ReadBits(1);
  header->section_number = static_cast<BYTE>(ReadBits(8));
  header->last_section_number = static_cast<BYTE>(ReadBits(8));
  return header->section_syntax_indicator && !header->zero;
}

namespace {

// "AV", a stream id below 4, any counter, the reserved byte 0x55 and a flags byte below 0x20.
bool IsPvaHeader(std::uint64_t bytes) {
  const auto byte = [bytes](int i) { return static_cast<BYTE>(bytes >> (56 - 8 * i)); };
  return byte(0) == 'A' && byte(1) == 'V' && byte(2) < 4 && byte(4) == 0x55 && byte(5) < 0x20;
}

constexpr int kPvaSyncPositions = 65536;
constexpr WORD kPvaMaxLength = 6136;

}  // namespace

bool CBaseSplitterFileEx::ReadPvaHeader(PvaHeader* header, bool searchSync) {
  *header = {};
  AlignToByte();
  if (searchSync) {
    // The search advances bytewise and stops while fewer than 8 bytes remain, as the test peeks at
    // 64 bits. The check after the loop decides whether it ended on a header.
    for (int i = 0; i < kPvaSyncPositions && GetRemaining() >= 8 && !IsPvaHeader(ReadBits(64, true)); ++i) {
      ReadBits(8);
    }
  }
  if (GetRemaining() < 8 || !IsPvaHeader(ReadBits(64, true))) return false;
  ReadBits(16);
  header->streamid = static_cast<BYTE>(ReadBits(8));
  header->counter = static_cast<BYTE>(ReadBits(8));
  header->res1 = static_cast<BYTE>(ReadBits(8));
  header->res2 = static_cast<BYTE>(ReadBits(3));
  header->fpts = ReadBits(1);
  header->prebytes = static_cast<BYTE>(ReadBits(2));
  header->postbytes = static_cast<BYTE>(ReadBits(2));
  header->length = static_cast<WORD>(ReadBits(16));
  if (header->length > kPvaMaxLength) return false;

  const std::int64_t payloadStart = GetPosition();
  if (header->streamid == 1 && header->fpts) {
    header->pts = From90kHz(ReadBits(32));
  } else if (header->streamid == 2) {
    // Audio payload may start with a PES packet. Its header is parsed for the time stamp and
    // thereby left out of the payload.
    const std::uint64_t next = ReadBits(32, true);
    if (header->fpts || (next >= 0x000001C0 && next <= 0x000001DF)) {
      BYTE code = 0;
      PesHeader pes;
      if (!FindStartCode(&code, 4) || !ReadPesHeader(&pes, code)) return false;
      header->fpts = pes.fpts;
      header->pts = pes.pts;
    }
  }
  Skip(header->postbytes);
  const std::int64_t consumed = GetPosition() - payloadStart;
  if (consumed > header->length) return false;
  // The length becomes what is left to read: 1000 with a 4-byte video PTS and no postbytes gives
  // 996.
  header->length = static_cast<WORD>(header->length - consumed);
  return true;
}
