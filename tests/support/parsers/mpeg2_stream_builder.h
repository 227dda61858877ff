// Writes MPEG-2 video elementary streams header by header, with slices of
// filler bytes, for parser tests that need pictures of chosen kinds.
#pragma once

#include <cstddef>
#include <vector>

#include "winbase/types.h"

namespace parsertest {

// picture_coding_type values.
inline constexpr int kCodingI = 1;
inline constexpr int kCodingP = 2;
inline constexpr int kCodingB = 3;
inline constexpr int kCodingD = 4;

// picture_structure values.
inline constexpr int kTopField = 1;
inline constexpr int kBottomField = 2;
inline constexpr int kFramePicture = 3;

class Mpeg2StreamBuilder {
 public:
  Mpeg2StreamBuilder& SequenceHeader(int width, int height, int aspectCode, int frameRateCode, int bitRateValue);
  Mpeg2StreamBuilder& SequenceExtension(bool progressive, bool lowDelay, int bitRateExtension = 0);
  Mpeg2StreamBuilder& Gop(bool closed);
  Mpeg2StreamBuilder& PictureHeader(int temporalReference, int codingType);
  Mpeg2StreamBuilder& CodingExtension(int structure, bool topFieldFirst, bool repeatFirstField, bool progressiveFrame);
  // One slice of `size` filler bytes (none of them zero, so no start code appears).
  Mpeg2StreamBuilder& Slice(std::size_t size = 300);
  Mpeg2StreamBuilder& SequenceEnd();
  Mpeg2StreamBuilder& Raw(const std::vector<BYTE>& bytes);

  // A frame picture of a progressive sequence: header, coding extension, slice.
  Mpeg2StreamBuilder& Frame(int temporalReference, int codingType);
  // A field picture: header, coding extension, slice.
  Mpeg2StreamBuilder& Field(int temporalReference, int codingType, int structure);

  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  void StartCode(BYTE code);
  void Bits(DWORD value, int count);
  void AlignToByte();

  std::vector<BYTE> bytes_;
  int bit_ = 0;  // bits used in the last byte, 0 when aligned
};

}  // namespace parsertest
