// The MPEG audio parser of CBaseSplitterFileEx (ISO/IEC 11172-3, 13818-3)
// and the bounded sync search the audio parsers share. Both splitter modules
// carry it.
#include "codecs/mpeg_audio_header.h"

#include "core/plugins/splitters/framework/format_blocks.h"
#include "core/plugins/splitters/framework/splitter_file_ex.h"

// Peeks at `bits` bits from each byte position and steps on by one byte until they match. A match
// is not consumed, so the caller reads the header from its first byte. `budget` loses one per byte
// skipped and tells the caller what is left.
bool CBaseSplitterFileEx::SearchSync(int bits, std::uint64_t sync, std::int64_t* budget, std::int64_t minimum) {
  AlignToByte();
  while (*budget > minimum && GetRemaining() > 0) {
    if (ReadBits(bits, true) == sync) return true;
    ReadBits(8);
    --*budget;
  }
  return false;
}

bool CBaseSplitterFileEx::ReadMpegAudioHeader(MpegAudioHeader* header, std::int64_t budget, bool allowMpeg25,
                                              CMediaType* type) {
  *header = {};
  const int syncBits = allowMpeg25 ? 11 : 12;
  // A minimum of 3 accepts a sync only while at least four budget bytes are left, enough for the
  // whole header. The pattern is all ones: 0x7FF for 11 bits, 0xFFF for 12.
  if (budget <= 3 || !SearchSync(syncBits, (1u << syncBits) - 1, &budget, 3)) return false;
  BYTE bytes[kMpegAudioHeaderSize];
  if (ReadBytes(bytes, kMpegAudioHeaderSize) != S_OK) return false;
  const ::MpegAudioHeader fields = ::ReadMpegAudioHeader(bytes);
  header->sync = static_cast<WORD>(fields.sync);
  header->version = static_cast<BYTE>(fields.version);
  header->crc = fields.protection;
  header->bitrate = static_cast<BYTE>(fields.bitrate_index);
  header->freq = static_cast<BYTE>(fields.sampling_frequency_index);
  header->padding = fields.padding;
  header->privatebit = fields.private_bit;
  header->channels = static_cast<BYTE>(fields.channel_mode);
  header->modeext = static_cast<BYTE>(fields.mode_extension);
  header->copyright = fields.copyright;
  header->original = fields.original;
  header->emphasis = static_cast<BYTE>(fields.emphasis);
  // The raw fields are already stored when a reserved value is refused here, so after false the
  // header may be partly filled.
  if (fields.version == kMpegVersionReserved || fields.layer == kMpegLayerReserved || fields.emphasis == 2 ||
      fields.sampling_frequency_index == 3 || fields.bitrate_index == 15) {
    return false;
  }
  header->layer = static_cast<BYTE>(4 - fields.layer);
  const int kbps = ::MpegAudioBitrateKbps(fields);
  if (kbps <= 0) return false;
  header->nSamplesPerSec = static_cast<DWORD>(::MpegAudioSampleRate(fields));
  header->FrameSize = static_cast<DWORD>(::MpegAudioFrameLength(fields));
  header->nBytesPerSec = static_cast<DWORD>(kbps * 1000 / 8);
  // In units of 100 ns: 1152 samples at 48000 Hz give 240000, or 24 ms. The cast comes before the
  // multiplication because 1152 * 10000000 does not fit in 32 bits.
  header->rtDuration = static_cast<REFERENCE_TIME>(::MpegAudioFrameSamples(fields)) * 10000000 / header->nSamplesPerSec;
  if (type) {
    const WORD tag = header->layer == 3 ? WAVE_FORMAT_MPEGLAYER3 : WAVE_FORMAT_MPEG;
    SetWaveFormat(type, FourCCGuid(tag), sizeof(WAVEFORMATEX), tag, header->channels == 3 ? 1 : 2,
                  header->nSamplesPerSec, header->nBytesPerSec, static_cast<WORD>(header->FrameSize), 0);
  }
  return true;
}
