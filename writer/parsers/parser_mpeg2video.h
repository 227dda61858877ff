// The MPEG-1/MPEG-2 video parser. In cutting mode it cuts an elementary stream
// into pictures (the two fields of a field-picture frame make one unit), reads
// the sequence, sequence extension, GOP, picture and picture coding extension
// headers into the track format and the units' picture blocks, and gives each
// unit a decode time reconstructed from the presentation times and picture
// types. In chunk mode every chunk already is one picture: units pass with
// their chunk's time and the headers only complete the track format.
//
// Threads and locks: those of CBaseParser; GetAccessUnit and Reset take the
// base's locks in the base's order.
#pragma once

#include "writer/parsers/base_parser.h"

namespace BS {

class CParserMPEG2Video : public CBaseParser {
 public:
  // Mode flags of Initialize.
  static constexpr LONG kChunkMode = 1;
  // With kChunkMode: stop reading headers once a sequence and a picture header were seen.
  static constexpr LONG kHeadersOnce = 2;
  // With kChunkMode: the chunks hold another codec's pictures, which carry no
  // MPEG video headers: nothing is scanned.
  static constexpr LONG kNoHeaders = 4;

  // `dtsEqualsMinPts`: a unit's decode time is the smallest presentation time
  // of its run rather than that time less the unit's duration. The second
  // value is not used. Width and height start the track format.
  CParserMPEG2Video(LONG dtsEqualsMinPts, LONG unused, LONG width, LONG height);

  bool Initialize(LONG bufferSize, LONG modeFlags);
  // Hands out the oldest unit once it has a decode time; `final` cuts the
  // buffered rest into units and times every unit.
  bool GetAccessUnit(MediaPacket** unit, bool final) override;
  void Reset(DWORD flags) override;
  LONG Consume(LONG bytes) override;

 protected:
  void Parse(const BYTE* buffer, LONG start, LONG length) override;
  // A chunk is one unit: it is read once and copied once, into the unit.
  bool ParsesChunksInPlace() const override { return (mode_flags_ & kChunkMode) != 0; }
  void OnInputDropped() override;

 private:
  // What a picture's headers say; units carry it in their picture block.
  struct PictureRecord {
    LONG frame_type = kFrameUnknown;
    LONG has_coding_extension = 0;
    LONG picture_structure = 0;
    LONG top_field_first = 0;
    LONG repeat_first_field = 0;
    LONG progressive_frame = 0;
    LONG temporal_reference = 0;
    double duration_seconds = 0.0;

    bool IsField() const { return picture_structure == 1 || picture_structure == 2; }
    void ApplyTo(MediaPacket* unit) const;
  };

  // Scanning and cutting (parser_mpeg2video.cpp).
  void ParseChunk();
  void DropBytesBeforeFirstUnit();
  void ScanStartCodes(bool final);
  // Handles the start code at `position`; answers its position afterwards
  // (0 when the bytes before it were cut off).
  LONG HandleStartCode(LONG position, BYTE code, bool mayCut);
  LONG OnPictureHeader(LONG position, bool mayCut);
  LONG OnSequenceHeader(LONG position, bool mayCut);
  LONG OnGopHeader(LONG position, bool mayCut);
  LONG OnExtension(LONG position);
  void ReadSequenceExtension(LONG position);
  void ReadPictureCodingExtension(LONG position);
  LONG CloseUnpairedField(LONG position);
  // Cuts the bytes before `position` into a unit described by `record`.
  void CutBefore(LONG position, const PictureRecord& record);
  // The record of the unit being closed: the first field of a pending field pair, else `remembered`.
  PictureRecord ClosingRecord(const PictureRecord& remembered);
  void CutFinalRest();
  void ClearScanState();

  // Decode times (parser_mpeg2video_timing.cpp).
  void AssignDecodeTimes(bool final);
  void AssignLowDelay(size_t first);
  void RemoveLeadingBPictures();
  void AssignRun(size_t first, size_t end);
  void FillMissingDecodeTimes();

  const bool dts_equals_min_pts_;
  LONG mode_flags_ = 0;

  // Scan state.
  LONG scan_position_ = 0;  // next buffer position to look for a start code
  bool slice_seen_ = false;
  bool sequence_pending_ = false;  // the next extension belongs to the sequence header
  bool picture_pending_ = false;   // the next extension belongs to the picture header
  bool sequence_seen_ = false;     // chunk mode
  bool picture_seen_ = false;      // chunk mode
  bool picture_buffered_ = false;  // the buffer holds a picture header not yet cut
  LONG picture_position_ = 0;      // buffer position of the current picture's start code

  // Stream values.
  bool low_delay_ = false;
  bool progressive_sequence_ = true;

  PictureRecord current_;
  // Structure (1 or 2) of the first field of a field pair waiting for its
  // second field, -1 when none; first_field_ is that field's record.
  LONG field_pair_structure_ = -1;
  PictureRecord first_field_;

  // The running decode clock and its offset to the presentation times, in seconds.
  double clock_ = 0.0;
  double clock_offset_ = 0.0;
};

}  // namespace BS
