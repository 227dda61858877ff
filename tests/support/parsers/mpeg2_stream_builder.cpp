/*
 * Writes an MPEG-2 video elementary stream piece by piece into a byte vector for the parser tests.
 * The methods for stream units return the builder, so a test chains them in stream order; neither
 * the order nor the values are checked. Bits fills bytes_ from bit_, the next free position in the
 * last byte, and StartCode and Raw go back to a byte border first, so a unit may end in the middle
 * of a byte.
 */
#include "support/parsers/mpeg2_stream_builder.h"

namespace parsertest {

void Mpeg2StreamBuilder::StartCode(BYTE code) {
  AlignToByte();
  bytes_.insert(bytes_.end(), {0x00, 0x00, 0x01, code});
}

// Writes the highest bit first and drops bits above `count`. From a byte border, Bits(1, 4) and
// then Bits(0x48, 8) give 0x14 0x80.
void Mpeg2StreamBuilder::Bits(DWORD value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bit_ == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<BYTE>(((value >> i) & 1) << (7 - bit_));
    bit_ = (bit_ + 1) % 8;
  }
}

// Bytes are added as zero, so the unused bits of the last one are already the padding; on a border
// nothing changes.
void Mpeg2StreamBuilder::AlignToByte() { bit_ = 0; }

Mpeg2StreamBuilder& Mpeg2StreamBuilder::SequenceHeader(int width, int height, int aspectCode, int frameRateCode,
                                                       int bitRateValue) {
  StartCode(0xB3);
  Bits(width, 12);
  Bits(height, 12);
  Bits(aspectCode, 4);
  Bits(frameRateCode, 4);
  // The low 18 bits of the rate in units of 400 bit/s, so 10000 is 4 Mbit/s. SequenceExtension
  // carries the 12 bits above them.
  Bits(bitRateValue, 18);
  Bits(1, 1);    // marker
  Bits(112, 10); // vbv_buffer_size
  Bits(0, 3);    // constrained, no intra and no non-intra matrix
  return *this;
}

Mpeg2StreamBuilder& Mpeg2StreamBuilder::SequenceExtension(bool progressive, bool lowDelay, int bitRateExtension) {
  StartCode(0xB5);
  Bits(1, 4);     // sequence extension
  Bits(0x48, 8);  // main profile, main level
  Bits(progressive, 1);
  Bits(1, 2);  // 4:2:0
  // With these at zero, the 12 bits in the sequence header are the whole size, at most 4095 each
  // way.
  Bits(0, 4);  // size extensions
  Bits(bitRateExtension, 12);
  Bits(1, 1);  // marker
  Bits(0, 8);  // vbv_buffer_size_extension
  Bits(lowDelay, 1);
  Bits(0, 7);  // frame rate extensions
  return *this;
}

Mpeg2StreamBuilder& Mpeg2StreamBuilder::Gop(bool closed) {
  StartCode(0xB8);
  Bits(0x8, 25);  // time code with its marker bit
  Bits(closed, 1);
  Bits(0, 1);  // broken_link
  return *this;
}

Mpeg2StreamBuilder& Mpeg2StreamBuilder::PictureHeader(int temporalReference, int codingType) {
  StartCode(0x00);
  Bits(temporalReference, 10);
  Bits(codingType, 3);
  Bits(0xFFFF, 16);  // vbv_delay
  if (codingType == kCodingP || codingType == kCodingB) Bits(0x7, 4);  // full_pel and f_code
  if (codingType == kCodingB) Bits(0x7, 4);
  Bits(0, 1);  // extra_bit_picture
  return *this;
}

Mpeg2StreamBuilder& Mpeg2StreamBuilder::CodingExtension(int structure, bool topFieldFirst, bool repeatFirstField,
                                                        bool progressiveFrame) {
  StartCode(0xB5);
  Bits(8, 4);        // picture coding extension
  Bits(0xFFFF, 16);  // f_codes
  Bits(0, 2);        // intra_dc_precision
  Bits(structure, 2);
  Bits(topFieldFirst, 1);
  // The standard requires 0 here in a field picture, so the flag follows the structure.
  Bits(structure == kFramePicture, 1);  // frame_pred_frame_dct
  Bits(0, 4);                           // concealment_motion_vectors ... alternate_scan
  Bits(repeatFirstField, 1);
  Bits(1, 1);  // chroma_420_type
  Bits(progressiveFrame, 1);
  Bits(0, 1);  // composite_display_flag
  return *this;
}

Mpeg2StreamBuilder& Mpeg2StreamBuilder::Slice(std::size_t size) {
  StartCode(0x01);
  // The bytes run from 0x11 to 0xF0 (0x11 + 0xDF) and start over. None is zero, so the payload
  // cannot contain a start code.
  for (std::size_t i = 0; i < size; ++i) bytes_.push_back(static_cast<BYTE>(0x11 + i % 0xE0));
  return *this;
}

Mpeg2StreamBuilder& Mpeg2StreamBuilder::SequenceEnd() {
  StartCode(0xB7);
  return *this;
}

Mpeg2StreamBuilder& Mpeg2StreamBuilder::Raw(const std::vector<BYTE>& bytes) {
  AlignToByte();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Mpeg2StreamBuilder& Mpeg2StreamBuilder::Frame(int temporalReference, int codingType) {
  return PictureHeader(temporalReference, codingType).CodingExtension(kFramePicture, false, false, true).Slice();
}

// One call writes one field; a whole frame takes two, with the same temporalReference and opposite
// structures.
Mpeg2StreamBuilder& Mpeg2StreamBuilder::Field(int temporalReference, int codingType, int structure) {
  return PictureHeader(temporalReference, codingType).CodingExtension(structure, false, false, false).Slice();
}

}  // namespace parsertest
