/*
 * Builds the PAT, PMT and SDT sections as media packets that begin with a pointer field. Each
 * builder works out section_length first, gets its memory from NewSection, writes the start, the
 * syntax fields and the body through a BitWriter, and ends with FinishSection. The length has to
 * be right from the start, because the CRC covers it. A null result means no memory or, for the
 * PMT, too many streams.
 */
#include "core/plugins/tspush/mux/ts_tables.h"

#include <algorithm>

#include "codecs/bit_writer.h"
#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "core/plugins/tspush/mux/ts_crc.h"
#include "core/plugins/tspush/mux/ts_packet.h"
#include "writer/track_format.h"

namespace {

constexpr LONG kSectionCapacity = kTsPacketSize;
// With 13 + 5 * streams, 201 streams give 1018 and pass; 202 give 1023 and BuildPmtSection answers
// null.
constexpr int kMaxSectionLength = 1021;
// Two names of 64 bytes give a section_length of 150, so the SDT takes 154 bytes and fits the
// 184-byte payload of one packet.
constexpr size_t kMaxNameLength = 64;
constexpr int kCrcSize = 4;

BS::MediaPacket* NewSection(LONG capacity, double muxClockSeconds) {
  // The cast drops the fraction: a mux clock of 1.2345 s gives 1234 ms.
  const auto ms = static_cast<LONGLONG>(muxClockSeconds * 1000.0);
  return BS::NewMediaPacket(capacity, ms, ms, ms);
}

// Pointer field, table_id and the section_length word.
void PutSectionStart(BitWriter& bits, BYTE tableId, bool dvbReservedBit, int sectionLength) {
  bits.PutBits(8, 0);  // pointer_field
  bits.PutBits(8, tableId);
  bits.PutBits(1, 1);  // section_syntax_indicator
  bits.PutBits(1, dvbReservedBit ? 1 : 0);
  bits.PutBits(2, 3);  // reserved
  // Counts the bytes after this field, CRC included; FinishSection does not correct it, so the
  // caller's sum must match what it writes.
  bits.PutBits(12, static_cast<DWORD>(sectionLength));
}

// table_id_extension (transport_stream_id or program_number), version 1,
// current, section 0 of 0.
void PutSectionSyntax(BitWriter& bits, LONG tableIdExtension) {
  bits.PutBits(16, static_cast<DWORD>(tableIdExtension));
  bits.PutBits(2, 3);  // reserved
  bits.PutBits(5, 1);  // version_number
  bits.PutBits(1, 1);  // current_next_indicator
  bits.PutBits(8, 0);  // section_number
  bits.PutBits(8, 0);  // last_section_number
}

// Appends the CRC over the section (everything after the pointer field) and
// sets the packet's size.
void FinishSection(BS::MediaPacket* section, BitWriter& bits) {
  // Read before the CRC goes in. For the PAT it is 13: the CRC covers 12 bytes and the size
  // becomes 17.
  const size_t length = bits.BytesWritten();
  bits.PutBits(32, Crc32Mpeg2(section->data + 1, length - 1));
  section->size = static_cast<LONG>(length + kCrcSize);
}

// Null for a track without data or with data of another kind; BuildPmtSection leaves such tracks
// out.
const MPEG2TSSpecificData* TsDataOf(const BS::track_t& track) {
  return dynamic_cast<const MPEG2TSSpecificData*>(track.track_data.get());
}

std::string ServiceText(const std::string& name) {
  return name.empty() ? std::string("Undefined") : name.substr(0, kMaxNameLength);
}

}  // namespace

// A codec not listed here gets 0xFF, and BuildPmtSection still writes an entry for its track.
BYTE StreamTypeForCodec(LONG codecId) {
  switch (codecId) {
    case BS::kCodecMpeg2Video: return 0x02;
    case BS::kCodecH264: return 0x1B;
    case BS::kCodecPcm: return 0x85;
    case BS::kCodecMpeg1Audio: return 0x03;
    case BS::kCodecMpeg1AudioPayload: return 0x04;
    case BS::kCodecMp3: return 0x03;
    case BS::kCodecAac: return 0x0F;
    default: return 0xFF;
  }
}

BS::MediaPacket* BuildPatSection(const TsProgramIds& ids, double muxClockSeconds) {
  BS::MediaPacket* section = NewSection(kSectionCapacity, muxClockSeconds);
  if (!section) return nullptr;
  BitWriter bits(section->data, static_cast<size_t>(section->capacity));
  // 13 is 5 bytes of syntax fields, 4 for the single program entry and 4 of CRC.
  PutSectionStart(bits, 0x00, false, 13);
  PutSectionSyntax(bits, ids.transport_stream_id);
  bits.PutBits(16, static_cast<DWORD>(ids.program_number));
  bits.PutBits(3, 7);  // reserved
  bits.PutBits(13, static_cast<DWORD>(ids.pmt_pid));
  FinishSection(section, bits);
  return section;
}

BS::MediaPacket* BuildPmtSection(const TsProgramIds& ids, const std::deque<std::unique_ptr<BS::track_t>>& tracks,
                                 double muxClockSeconds) {
  int streams = 0;
  LONG pcrPid = -1;
  for (const auto& track : tracks) {
    const MPEG2TSSpecificData* data = TsDataOf(*track);
    if (!data) continue;
    ++streams;
    // The first carrier in track order wins; without one, the video PID stands in.
    if (pcrPid < 0 && data->pcr_carrier) pcrPid = data->pid;
  }
  if (pcrPid < 0) pcrPid = ids.video_pid;

  // Five bytes a stream: many tracks make a section longer than one packet,
  // and section_length has 12 bits.
  const int sectionLength = 13 + 5 * streams;
  if (sectionLength > kMaxSectionLength) return nullptr;
  // The computed size takes over from 35 streams on (192 bytes); 34 need 187.
  BS::MediaPacket* section = NewSection(std::max<LONG>(kSectionCapacity, 1 + 3 + sectionLength), muxClockSeconds);
  if (!section) return nullptr;
  BitWriter bits(section->data, static_cast<size_t>(section->capacity));
  PutSectionStart(bits, 0x02, false, sectionLength);
  PutSectionSyntax(bits, ids.program_number);
  bits.PutBits(3, 7);  // reserved
  bits.PutBits(13, static_cast<DWORD>(pcrPid));
  bits.PutBits(4, 15);  // reserved
  bits.PutBits(12, 0);  // program_info_length
  for (const auto& track : tracks) {
    const MPEG2TSSpecificData* data = TsDataOf(*track);
    // Must skip the same tracks as the counting loop, or section_length would not match the
    // entries.
    if (!data) continue;
    bits.PutBits(8, StreamTypeForCodec(track->format.codec_id));
    bits.PutBits(3, 7);  // reserved
    bits.PutBits(13, static_cast<DWORD>(data->pid));
    bits.PutBits(4, 15);  // reserved
    bits.PutBits(12, 0);  // ES_info_length
  }
  FinishSection(section, bits);
  return section;
}

BS::MediaPacket* BuildSdtSection(const TsProgramIds& ids, const std::string& providerName,
                                 const std::string& serviceName, double muxClockSeconds) {
  const std::string provider = ServiceText(providerName);
  const std::string service = ServiceText(serviceName);
  // The 5 are the tag, the length, service_type and a length byte for each name.
  const int descriptorsLength = static_cast<int>(provider.size() + service.size()) + 5;
  // The 17 are 5 syntax bytes, 8 from original_network_id to the descriptors length, and 4 of CRC.
  const int sectionLength = descriptorsLength + 17;
  // pointer field, table_id, section_length word, then the section_length bytes.
  BS::MediaPacket* section = NewSection(1 + 3 + sectionLength, muxClockSeconds);
  if (!section) return nullptr;
  BitWriter bits(section->data, static_cast<size_t>(section->capacity));
  PutSectionStart(bits, 0x42, true, sectionLength);
  PutSectionSyntax(bits, ids.transport_stream_id);
  bits.PutBits(16, 0x0001);                                  // original_network_id
  bits.PutBits(8, 0xFF);                                     // reserved_future_use
  bits.PutBits(16, static_cast<DWORD>(ids.program_number));  // service_id
  bits.PutBits(6, 0x3F);                                     // reserved_future_use
  bits.PutBits(1, 0);                                        // EIT_schedule_flag
  bits.PutBits(1, 0);                                        // EIT_present_following_flag
  bits.PutBits(3, 4);                                        // running_status: running
  bits.PutBits(1, 0);                                        // free_CA_mode
  bits.PutBits(12, static_cast<DWORD>(descriptorsLength));
  bits.PutBits(8, 0x48);  // service_descriptor
  // Leaves out the descriptor's own tag and length bytes: 131 of 133 for two 64-byte names.
  bits.PutBits(8, static_cast<DWORD>(descriptorsLength - 2));
  bits.PutBits(8, 0x01);  // service_type: digital television
  for (const std::string* name : {&provider, &service}) {
    bits.PutBits(8, static_cast<DWORD>(name->size()));
    for (char c : *name) bits.PutBits(8, static_cast<BYTE>(c));
  }
  FinishSection(section, bits);
  return section;
}
