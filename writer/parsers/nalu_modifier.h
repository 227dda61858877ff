// The output policy of the generic H.264 parser: it decides how many queued
// NAL units make the next access unit and which bytes the unit carries. Each
// writer supplies its own (RTMP: length-prefixed slices after a decoder
// configuration record).
#pragma once

#include <span>

#include "writer/parsers/h264_access_unit.h"

class NALUModifier {
 public:
  virtual ~NALUModifier() = default;

  // Starts over; with `keepConfiguration` the receiver still knows the
  // configuration sent before, so known parameter sets need not be sent again.
  virtual void Reset(bool keepConfiguration) = 0;
  // The number of NAL units, from the front of `queued`, that form the next
  // access unit; 0 when it is not complete yet. `buffer` holds their bytes.
  virtual int FindAccessUnit(std::span<const NalUnitRecord> queued, const BYTE* buffer) = 0;
  // The most bytes the unit can take; 0 when it produces nothing.
  virtual int GetOutputSize(std::span<const NalUnitRecord> unit, const BYTE* buffer) = 0;
  // Writes what precedes the unit's NAL units into `out`; answers the bytes written.
  virtual int WriteHeader(std::span<const NalUnitRecord> unit, const BYTE* buffer, BYTE* out, int capacity) = 0;
  // Writes one NAL unit of the unit; answers the bytes written.
  virtual int WriteNalu(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity) = 0;
  // Completes the unit's packet (its marker) once every NAL unit is written.
  virtual void FinishAccessUnit(BS::MediaPacket* packet) = 0;
  // Whether a chunk that brought a decode time is taken as whole access units
  // with that decode time, so its pictures leave the parser at once (see
  // CParserH264Core). Otherwise units end at the next picture and decode
  // times come from the picture order.
  virtual bool TakesGivenDecodeTimes() const { return false; }
};
