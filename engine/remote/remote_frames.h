// The remote-control protocol's frames: reassembling the frames a client
// sends from the bytes as they arrive, and the frames the engine sends.
//
// A client's frame: total length (u32 little endian, the 8 header bytes
// included), type (u32 little endian), then for every type but a heartbeat
// value (u32 little endian), flags (u16 big endian) and a second value (u16
// big endian); a heartbeat may be 8 bytes long. A frame is at most
// kRemoteFrameCapacity bytes.
//
// Threads: a buffer belongs to one connection (its serving thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "winbase/types.h"

namespace engine {

inline constexpr size_t kRemoteFrameCapacity = 66560;
inline constexpr size_t kRemoteHeaderSize = 8;
inline constexpr size_t kRemoteMessageSize = 16;

// Message types.
inline constexpr std::uint32_t kRemoteHeartbeat = 0;
inline constexpr std::uint32_t kRemoteKeyEvent = 1;
inline constexpr std::uint32_t kRemoteCommand = 2;
inline constexpr std::uint32_t kRemoteSetting = 3;
// Command codes (type 2) and setting codes (type 3).
inline constexpr std::uint32_t KN_JOB_START = 1;
inline constexpr std::uint32_t KN_JOB_STOP = 2;
inline constexpr std::uint32_t KN_EXIT = 3;
inline constexpr std::uint32_t KN_RELOAD_XML = 4;
inline constexpr std::uint32_t KN_CHANGE_BITRATE = 1;
// The key-event flag that releases the key.
inline constexpr std::uint32_t kKeyEventKeyUp = 2;

// One decoded frame; the 16-bit fields already in host order.
struct RemoteMessage {
  std::uint32_t payloadLength = 0;  // total length - 8
  std::uint32_t type = 0;
  std::uint32_t value = 0;
  std::uint32_t flags = 0;
  std::uint32_t second = 0;
};

enum class FrameResult {
  kMessage,    // a frame was taken
  kNeedMore,   // the next frame is not complete yet
  kMalformed,  // the held bytes are no frame: a length below 8 or above the
               // capacity, or a frame other than a heartbeat shorter than 16
};

class RemoteFrameBuffer {
 public:
  RemoteFrameBuffer() : data_(kRemoteFrameCapacity) {}

  // Takes as many of the bytes as there is room for: the count taken.
  size_t Append(const BYTE* data, size_t count);
  // The next complete frame, from the front.
  FrameResult TakeMessage(RemoteMessage* message);
  size_t Held() const { return held_; }
  void Clear() { held_ = 0; }

 private:
  std::vector<BYTE> data_;
  size_t held_ = 0;
};

// The frames the engine sends.
std::array<BYTE, kRemoteHeaderSize> HeartbeatFrame();
std::array<BYTE, kRemoteMessageSize> AudioLevelFrame(std::int32_t left, std::int32_t right);

}  // namespace engine
