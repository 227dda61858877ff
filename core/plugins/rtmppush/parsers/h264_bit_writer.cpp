/*
 * Packs bits into a pending byte and hands each full byte to PutByte, the one place that stores
 * output, so escaping and the capacity check cover every kind of write. A partial byte is not
 * stored, so callers align before they take BytesWritten.
 */
#include "core/plugins/rtmppush/parsers/h264_bit_writer.h"

#include <bit>

void H264BitWriter::PutByte(BYTE byte) {
  const bool escape = zeroRun_ >= 2 && byte <= 3;
  // Room for the escape and its byte is checked together, so an 03 is never stored without the
  // byte it protects.
  if (end_ - cur_ < (escape ? 2 : 1)) {
    failed_ = true;
    return;
  }
  if (escape) {
    *cur_++ = 0x03;
    zeroRun_ = 0;
  }
  *cur_++ = byte;
  zeroRun_ = byte == 0 ? zeroRun_ + 1 : 0;
}

void H264BitWriter::WriteBits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    pending_ = (pending_ << 1) | ((value >> i) & 1);
    if (++pendingBits_ == 8) {
      PutByte(static_cast<BYTE>(pending_));
      pending_ = 0;
      pendingBits_ = 0;
    }
  }
}

// codeNum as leading zeros, a 1 and the info bits: the bits of codeNum + 1.
void H264BitWriter::WriteUE(uint32_t value) {
  // 64 bits wide because value + 1 can need 33 bits. Value 3 gives code 4, length 3: 00, then 100.
  const uint64_t code = static_cast<uint64_t>(value) + 1;
  const int length = 64 - std::countl_zero(code);
  WriteBits(0, length - 1);
  if (length > 32) {
    WriteBits(static_cast<uint32_t>(code >> 32), length - 32);
    WriteBits(static_cast<uint32_t>(code), 32);
  } else {
    WriteBits(static_cast<uint32_t>(code), length);
  }
}

void H264BitWriter::WriteSE(int32_t value) {
  const int64_t v = value;
  WriteUE(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

void H264BitWriter::AlignWith(uint32_t bit) {
  while (pendingBits_ != 0) WriteBit(bit);
}
