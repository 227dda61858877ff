// RTMP message types, the chunk streams this client sends on, and an owner
// for the MediaPacket bodies that carry messages.
#pragma once

#include <memory>
#include <vector>

#include "winbase/types.h"
#include "writer/media_packet.h"

// Message types.
inline constexpr int kRtmpSetChunkSize = 1;
inline constexpr int kRtmpAcknowledgement = 3;
inline constexpr int kRtmpUserControl = 4;
inline constexpr int kRtmpWindowAckSize = 5;
inline constexpr int kRtmpSetPeerBandwidth = 6;
inline constexpr int kRtmpAudio = 8;
inline constexpr int kRtmpVideo = 9;
inline constexpr int kRtmpAmf3Command = 17;
inline constexpr int kRtmpAmf0Data = 18;
inline constexpr int kRtmpAmf0Command = 20;

// Chunk streams.
inline constexpr int kChunkStreamControl = 2;
inline constexpr int kChunkStreamCommand = 3;
inline constexpr int kChunkStreamMedia = 4;  // publish, audio, video and data
inline constexpr int kChunkStreamTimecode = 9;

// User control events (0 to 4 are stream events the client only logs).
inline constexpr int kUserControlPingRequest = 6;
inline constexpr int kUserControlPingResponse = 7;

using BS::MediaPacketPtr;

// A packet holding `bytes` with the given times; null when memory runs out.
MediaPacketPtr PacketFromBytes(const std::vector<BYTE>& bytes, LONGLONG dts = 0, LONGLONG pts = 0);
