#include "writer/parsers/parser_mpeg2video.h"

#include <algorithm>

#include "codecs/bit_reader.h"
#include "common/debuglog.h"

namespace BS {

namespace {

// Every header this parser reads fits in the bytes that follow its start code
// by this much, so a start code is handled only once they are buffered.
constexpr LONG kHeaderLookahead = 144;

constexpr BYTE kPictureStartCode = 0x00;
constexpr BYTE kLastSliceStartCode = 0xAF;
constexpr BYTE kUserDataStartCode = 0xB2;
constexpr BYTE kSequenceHeaderCode = 0xB3;
constexpr BYTE kExtensionStartCode = 0xB5;
constexpr BYTE kGroupStartCode = 0xB8;

bool IsStartCodePrefix(const BYTE* bytes) { return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1; }

LONG FrameTypeOfCodingType(DWORD pictureCodingType) {
  switch (pictureCodingType) {
    case 1: return kFrameSync;
    case 2: return kFrameP;
    case 3: return kFrameB;
    default: return kFrameUnknown;
  }
}

struct Ratio {
  ULONG num;
  LONG den;
};

Ratio FrameRateOfCode(DWORD code) {
  static constexpr Ratio kRates[] = {{1, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                     {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
  return code < std::size(kRates) ? kRates[code] : kRates[0];
}

Ratio AspectOfCode(DWORD code) {
  switch (code) {
    case 2: return {4, 3};
    case 3: return {16, 9};
    case 4: return {221, 100};
    default: return {1, 1};
  }
}

LONG ClampBitrate(LONGLONG bitsPerSecond) { return static_cast<LONG>(std::min<LONGLONG>(bitsPerSecond, INT32_MAX)); }

}  // namespace

void CParserMPEG2Video::PictureRecord::ApplyTo(MediaPacket* unit) const {
  unit->frame_type = frame_type;
  unit->has_coding_extension = has_coding_extension;
  unit->picture_structure = picture_structure;
  unit->top_field_first = top_field_first;
  unit->repeat_first_field = repeat_first_field;
  unit->progressive_frame = progressive_frame;
  unit->temporal_reference = temporal_reference;
  unit->duration_seconds = duration_seconds;
}

CParserMPEG2Video::CParserMPEG2Video(LONG dtsEqualsMinPts, LONG /*unused*/, LONG width, LONG height)
    : dts_equals_min_pts_(dtsEqualsMinPts != 0) {
  format_.kind = kTrackVideo;
  format_.codec_id = kCodecMpeg2Video;
  format_.bitrate = 1000000;
  format_.param = 100;
  format_.video.frame_rate = 25.0;
  format_.video.frame_rate_num = 25;
  format_.video.aspect_x = 1;
  format_.video.aspect_y = 1;
  format_.video.width = width;
  format_.video.height = height;
}

bool CParserMPEG2Video::Initialize(LONG bufferSize, LONG modeFlags) {
  if (!Init(bufferSize, 0)) return false;
  COwnedLockGuard guard(parser_lock_);
  mode_flags_ = modeFlags;
  return true;
}

void CParserMPEG2Video::ClearScanState() {
  scan_position_ = 0;
  slice_seen_ = false;
  sequence_pending_ = false;
  picture_pending_ = false;
  picture_buffered_ = false;
  current_ = PictureRecord{};
  field_pair_structure_ = -1;
}

void CParserMPEG2Video::Reset(DWORD flags) {
  COwnedLockGuard resetGuard(reset_lock_);
  COwnedLockGuard guard(parser_lock_);
  ClearScanState();
  sequence_seen_ = false;
  picture_seen_ = false;
  low_delay_ = false;
  progressive_sequence_ = true;
  clock_ = 0.0;
  clock_offset_ = 0.0;
  CBaseParser::Reset(flags);
  bitrate_ = 1;
}

// The scan state describes bytes that are gone; finished units and the
// decode clock stay.
void CParserMPEG2Video::OnInputDropped() {
  ClearScanState();
  orvaDbgLog(TRACE, 0, L"CParserMPEG2Video: input lost, resuming at the next start code");
}

LONG CParserMPEG2Video::Consume(LONG bytes) {
  const LONG count = CBaseParser::Consume(bytes);
  scan_position_ = std::max<LONG>(0, scan_position_ - count);
  return count;
}

void CParserMPEG2Video::Parse(const BYTE* /*buffer*/, LONG /*start*/, LONG /*length*/) {
  if (mode_flags_ & kChunkMode) {
    ParseChunk();
    return;
  }
  DropBytesBeforeFirstUnit();
  ScanStartCodes(false);
}

void CParserMPEG2Video::ParseChunk() {
  const bool headersDone =
      (mode_flags_ & kNoHeaders) || ((mode_flags_ & kHeadersOnce) && sequence_seen_ && picture_seen_);
  if (!headersDone) {
    for (LONG position = 0; position + 3 < fill_; ++position) {
      const BYTE* bytes = Data() + position;
      if (IsStartCodePrefix(bytes)) HandleStartCode(position, bytes[3], false);
    }
  }
  LONG frameType = kFrameUnknown;
  base_time_ = LookupTimestamp(0, &frameType);
  if (MediaPacket* unit = CreateAccessUnit(0, fill_, 0)) {
    unit->frame_type = frameType;
    units_.push_back(unit);
  }
  Consume(fill_);
}

// A unit begins with a sequence header, a GOP header or a picture header;
// anything before the first of them (the tail of a lost picture) is dropped.
void CParserMPEG2Video::DropBytesBeforeFirstUnit() {
  auto beginsUnit = [&](LONG position) {
    const BYTE* bytes = Data() + position;
    return IsStartCodePrefix(bytes) &&
           (bytes[3] == kPictureStartCode || bytes[3] == kSequenceHeaderCode || bytes[3] == kGroupStartCode);
  };
  if (fill_ < 4 || beginsUnit(0)) return;
  LONG first = 1;
  while (first + 4 <= fill_ && !beginsUnit(first)) ++first;
  // Without one, the last three bytes may still begin one.
  const LONG dropped = first + 4 <= fill_ ? first : fill_ - 3;
  orvaDbgLog(TRACE, 0, L"CParserMPEG2Video: %d bytes before the first picture, GOP or sequence header dropped",
             dropped);
  Consume(dropped);
}

void CParserMPEG2Video::ScanStartCodes(bool final) {
  // A header is read once the bytes after its start code are buffered; at the
  // final flush nothing more will come, so the rest is read as it is.
  auto limit = [&] { return final ? fill_ - 3 : fill_ - kHeaderLookahead; };
  LONG position = scan_position_;
  while (position < limit()) {
    const BYTE* bytes = Data() + position;
    if (IsStartCodePrefix(bytes)) {
      position = HandleStartCode(position, bytes[3], true) + 4;
    } else {
      ++position;
    }
  }
  scan_position_ = position;
}

LONG CParserMPEG2Video::HandleStartCode(LONG position, BYTE code, bool mayCut) {
  if (code >= 0x01 && code <= kLastSliceStartCode) {
    slice_seen_ = true;
    sequence_pending_ = false;
    picture_pending_ = false;
    return position;
  }
  switch (code) {
    case kPictureStartCode: return OnPictureHeader(position, mayCut);
    case kSequenceHeaderCode: return OnSequenceHeader(position, mayCut);
    case kGroupStartCode: return OnGopHeader(position, mayCut);
    case kExtensionStartCode: return OnExtension(position);
    case kUserDataStartCode:
      sequence_pending_ = false;
      picture_pending_ = false;
      return position;
    default: return position;  // sequence end and others
  }
}

LONG CParserMPEG2Video::OnPictureHeader(LONG position, bool mayCut) {
  const PictureRecord remembered = current_;
  BitReader header(Data() + position + 4, fill_ - position - 4);
  current_ = PictureRecord{};
  current_.temporal_reference = static_cast<LONG>(header.ReadBits(10));
  current_.frame_type = FrameTypeOfCodingType(header.ReadBits(3));
  const double rate = format_.video.frame_rate;
  current_.duration_seconds = rate > 0.0 ? 1.0 / rate : 0.0;
  picture_seen_ = true;
  if (mayCut && slice_seen_) {
    if (remembered.IsField() && field_pair_structure_ == -1) {
      // The picture just finished is a first field: its second field joins it.
      field_pair_structure_ = remembered.picture_structure;
      first_field_ = remembered;
    } else {
      orvaDbgLog(TRACE, 5, L"MPEG2 Picure Header encountered");
      CutBefore(position, ClosingRecord(remembered));
      position = 0;
    }
  }
  picture_buffered_ = true;
  picture_pending_ = true;
  picture_position_ = position;
  return position;
}

LONG CParserMPEG2Video::OnSequenceHeader(LONG position, bool mayCut) {
  const PictureRecord remembered = current_;
  BitReader header(Data() + position + 4, fill_ - position - 4);
  TrackVideoParams& video = format_.video;
  video.width = static_cast<LONG>(header.ReadBits(12));
  video.height = static_cast<LONG>(header.ReadBits(12));
  const Ratio aspect = AspectOfCode(header.ReadBits(4));
  video.aspect_x = static_cast<LONG>(aspect.num);
  video.aspect_y = aspect.den;
  const Ratio rate = FrameRateOfCode(header.ReadBits(4));
  video.frame_rate_num = rate.num;
  video.frame_rate_den = rate.den;
  video.frame_rate = static_cast<double>(rate.num) / rate.den;
  bitrate_ = ClampBitrate(static_cast<LONGLONG>(header.ReadBits(18)) * 400);
  format_.bitrate = bitrate_;
  video.bitrate = bitrate_;
  sequence_seen_ = true;
  if (mayCut && slice_seen_) {
    orvaDbgLog(TRACE, 5, L"MPEG2 Sequence: %d/%d", video.width, video.height);
    CutBefore(position, ClosingRecord(remembered));
    position = 0;
    picture_buffered_ = false;
  }
  sequence_pending_ = true;
  return position;
}

LONG CParserMPEG2Video::OnGopHeader(LONG position, bool mayCut) {
  const PictureRecord remembered = current_;
  if (mayCut && slice_seen_) {
    orvaDbgLog(TRACE, 5, L"MPEG2 GOP Header encountered");
    CutBefore(position, ClosingRecord(remembered));
    position = 0;
    picture_buffered_ = false;
  }
  return position;
}

// The extension right after a sequence header is its sequence extension; the
// one right after a picture header its picture coding extension.
LONG CParserMPEG2Video::OnExtension(LONG position) {
  if (sequence_pending_) {
    ReadSequenceExtension(position);
  } else if (picture_pending_) {
    ReadPictureCodingExtension(position);
    position = CloseUnpairedField(position);
  }
  sequence_pending_ = false;
  picture_pending_ = false;
  return position;
}

void CParserMPEG2Video::ReadSequenceExtension(LONG position) {
  BitReader extension(Data() + position + 4, fill_ - position - 4);
  extension.Skip(4 + 8);  // extension_start_code_identifier, profile_and_level_indication
  progressive_sequence_ = extension.ReadBits(1) != 0;
  extension.Skip(2 + 2 + 2);  // chroma_format, horizontal and vertical size extensions
  const LONGLONG bitRateExtension = extension.ReadBits(12);
  bitrate_ = ClampBitrate(bitrate_ + bitRateExtension * 400 * (1 << 18));
  format_.bitrate = bitrate_;
  format_.video.bitrate = bitrate_;
  format_.video.interlace_flags = progressive_sequence_ ? 0 : 1;
  extension.Skip(1 + 8);  // marker_bit, vbv_buffer_size_extension
  low_delay_ = extension.ReadBits(1) != 0;
}

void CParserMPEG2Video::ReadPictureCodingExtension(LONG position) {
  BitReader extension(Data() + position + 4, fill_ - position - 4);
  extension.Skip(4 + 4 * 4 + 2);  // extension_start_code_identifier, f_codes, intra_dc_precision
  current_.has_coding_extension = 1;
  current_.picture_structure = static_cast<LONG>(extension.ReadBits(2));
  current_.top_field_first = static_cast<LONG>(extension.ReadBits(1));
  extension.Skip(5);  // frame_pred_frame_dct ... alternate_scan
  current_.repeat_first_field = static_cast<LONG>(extension.ReadBits(1));
  extension.Skip(1);  // chroma_420_type
  current_.progressive_frame = static_cast<LONG>(extension.ReadBits(1));
  if (current_.repeat_first_field && progressive_sequence_) {
    current_.duration_seconds *= current_.top_field_first ? 3 : 2;
  } else if (current_.repeat_first_field && current_.progressive_frame) {
    current_.duration_seconds *= 1.5;
  }
}

// A first field followed by a frame or by a field of its own parity has lost
// its partner: it becomes a unit of its own, cut before the current picture.
LONG CParserMPEG2Video::CloseUnpairedField(LONG position) {
  if (field_pair_structure_ == -1 || picture_position_ <= 0) return position;
  if (current_.IsField() && current_.picture_structure != field_pair_structure_) return position;
  orvaDbgLog(TRACE, 0, L"CParserMPEG2Video: field without its second field");
  const LONG cut = picture_position_;
  CutBefore(cut, ClosingRecord(current_));
  picture_position_ = 0;
  return position - cut;
}

CParserMPEG2Video::PictureRecord CParserMPEG2Video::ClosingRecord(const PictureRecord& remembered) {
  if (field_pair_structure_ == -1) return remembered;
  field_pair_structure_ = -1;
  return first_field_;
}

void CParserMPEG2Video::CutBefore(LONG position, const PictureRecord& record) {
  slice_seen_ = false;
  if (position <= 0) return;
  base_time_ = kNoTime;
  const LONGLONG pts = LookupTimestamp(0);
  if (MediaPacket* unit = CreateAccessUnit(0, position, 0)) {
    unit->pts = pts;
    record.ApplyTo(unit);
    units_.push_back(unit);
  }
  Consume(position);
}

// At the end of the stream the headers of the last bytes are read as they are
// and the rest becomes a last unit: a picture with its own record when its
// header was read, else the bytes with their chunk's sync flag.
void CParserMPEG2Video::CutFinalRest() {
  ScanStartCodes(true);
  if (fill_ <= 0) return;
  LONG frameType = kFrameUnknown;
  base_time_ = LookupTimestamp(0, &frameType);
  MediaPacket* unit = CreateAccessUnit(0, fill_, 0);
  if (unit) {
    unit->dts = kNoTime;
    if (picture_buffered_) {
      ClosingRecord(current_).ApplyTo(unit);
    } else {
      unit->frame_type = frameType;
    }
    units_.push_back(unit);
  }
  Consume(fill_);
  ClearScanState();
}

}  // namespace BS
