/*
 * Turns a byte stream into messages and builds the two frames the engine sends. Append adds bytes
 * behind those already held, and TakeMessage removes one frame from the front, so the caller must
 * alternate them until it is told that more is needed. Byte order is mixed within a frame, hence
 * the separate readers and writers.
 */
#include "engine/remote/remote_frames.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

std::uint32_t ReadLittle32(const BYTE* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t ReadBig16(const BYTE* bytes) { return static_cast<std::uint32_t>(bytes[0]) << 8 | bytes[1]; }

void WriteLittle32(BYTE* bytes, std::uint32_t value) {
  for (int index = 0; index < 4; ++index) bytes[index] = static_cast<BYTE>(value >> (8 * index));
}

void WriteBig32(BYTE* bytes, std::uint32_t value) {
  for (int index = 0; index < 4; ++index) bytes[index] = static_cast<BYTE>(value >> (8 * (3 - index)));
}

}  // namespace

size_t RemoteFrameBuffer::Append(const BYTE* data, size_t count) {
  // A full buffer takes 0 bytes; the caller must take messages out before it offers the rest.
  const size_t taken = std::min(count, data_.size() - held_);
  if (taken > 0) std::memcpy(data_.data() + held_, data, taken);
  held_ += taken;
  return taken;
}

FrameResult RemoteFrameBuffer::TakeMessage(RemoteMessage* message) {
  if (held_ < 4) return FrameResult::kNeedMore;
  const std::uint32_t length = ReadLittle32(data_.data());
  // Checked as soon as the length is readable: a frame longer than the buffer could never
  // complete, and one below 8 would not cover its own header.
  if (length < kRemoteHeaderSize || length > kRemoteFrameCapacity) return FrameResult::kMalformed;
  if (held_ < kRemoteHeaderSize) return FrameResult::kNeedMore;
  const std::uint32_t type = ReadLittle32(data_.data() + 4);
  if (type != kRemoteHeartbeat && length < kRemoteMessageSize) return FrameResult::kMalformed;
  if (length > held_) return FrameResult::kNeedMore;

  *message = RemoteMessage{};
  message->payloadLength = length - static_cast<std::uint32_t>(kRemoteHeaderSize);
  message->type = type;
  // An 8-byte heartbeat leaves these fields at 0. In a 16-byte setting, last bytes 09 C4 give
  // second = 2500. Bytes of a frame beyond the first 16 are dropped with it.
  if (length >= kRemoteMessageSize) {
    message->value = ReadLittle32(data_.data() + 8);
    message->flags = ReadBig16(data_.data() + 12);
    message->second = ReadBig16(data_.data() + 14);
  }
  // The remaining bytes move to the front, since a frame is always read from offset 0; the ranges
  // may overlap, so memcpy would not do.
  std::memmove(data_.data(), data_.data() + length, held_ - length);
  held_ -= length;
  return FrameResult::kMessage;
}

std::array<BYTE, kRemoteHeaderSize> HeartbeatFrame() {
  std::array<BYTE, kRemoteHeaderSize> frame{};
  WriteLittle32(frame.data(), kRemoteHeaderSize);
  WriteLittle32(frame.data() + 4, kRemoteHeartbeat);
  return frame;
}

std::array<BYTE, kRemoteMessageSize> AudioLevelFrame(std::int32_t left, std::int32_t right) {
  std::array<BYTE, kRemoteMessageSize> frame{};
  WriteLittle32(frame.data(), kRemoteMessageSize);
  // Type 1 carries audio levels in this direction, but a key event when it comes from a client.
  WriteLittle32(frame.data() + 4, 1);
  // Unlike the header, the levels are big endian; a negative one keeps its two's complement bits,
  // so -20 goes out as FF FF FF EC.
  WriteBig32(frame.data() + 8, static_cast<std::uint32_t>(left));
  WriteBig32(frame.data() + 12, static_cast<std::uint32_t>(right));
  return frame;
}

}  // namespace engine
