// Sending of CRTMPClient: raw bytes, messages at once or through the send
// buffer, the "onFI" timecodes in front of video, the stream metadata and
// the client's own control messages. Every path runs under the socket lock;
// see rtmp_client.h.
#include <ctime>
#include <limits>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"
#include "core/plugins/rtmppush/rtmp/rtmp_metadata.h"
#include "winbase/thread.h"

namespace {

constexpr LONGLONG kMicrosecondsPerSecond = 1000000;

int Kbits(LONG formatBitrate, LONG overrideBitrate) { return (overrideBitrate != 0 ? overrideBitrate : formatBitrate) / 1000; }

// The audio object type: the top five bits of the AudioSpecificConfig.
int AacObjectType(const BS::TrackFormat& audio) {
  return audio.codec_private_size > 0 ? audio.codec_private[0] >> 3 : 0;
}

}  // namespace

void CRTMPClient::SendRaw(const std::vector<BYTE>& bytes, bool block) {
  if (!IsConnected()) return;
  {
    COwnedLockGuard guard(GetSocketLock());
    SendBytes(bytes.data(), static_cast<int>(bytes.size()));
  }
  AwaitSent(block);
}

void CRTMPClient::Send(const BS::MediaPacket* packet, int chunkStreamId, int type, DWORD streamId, bool block,
                       bool fullHeader) {
  if (packet == nullptr || !IsConnected()) return;
  {
    COwnedLockGuard guard(GetSocketLock());
    std::vector<BYTE> timecode;
    const std::vector<BYTE> chunks = Chunked(*packet, chunkStreamId, type, streamId, fullHeader, &timecode);
    if (chunks.empty()) return;
    if (!timecode.empty()) SendBytes(timecode.data(), static_cast<int>(timecode.size()));
    SendBytes(chunks.data(), static_cast<int>(chunks.size()));
    lastSentDts_.store(packet->dts);
  }
  AwaitSent(block);
}

std::vector<BYTE> CRTMPClient::Chunked(const BS::MediaPacket& packet, int chunkStreamId, int type, DWORD streamId,
                                       bool fullHeader, std::vector<BYTE>* timecode) {
  if (type == kRtmpVideo) *timecode = DueTimecodeChunks(packet, streamId);
  return RTMPDataChunk.Prepare(packet, chunkStreamId, type, streamId, fullHeader, std::time(nullptr));
}

// The chunks went in under the socket lock, in the order they were made; the
// wait for them to leave comes after it, so no thread that needs the lock
// (the receive thread closing a lost connection) waits for the send thread.
// A caller that holds the lock itself (a reply from OnReceive) does not wait.
void CRTMPClient::AwaitSent(bool block) {
  if (GetSocketLock().GetOwner() == GetCurrentThreadId()) {
    SendTailNow();
    return;
  }
  WaitForSend(block);
}

void CRTMPClient::SendQueued(const BS::MediaPacket* packet, int chunkStreamId, int type, DWORD streamId,
                             bool fullHeader) {
  if (bSendBuffered.load() == 0 || tunnelled_.load()) {
    Send(packet, chunkStreamId, type, streamId, true, fullHeader);
    return;
  }
  if (restarting_.load() || packet == nullptr || !IsConnected()) return;
  COwnedLockGuard guard(GetSocketLock());
  std::vector<BYTE> timecode;
  const std::vector<BYTE> chunks = Chunked(*packet, chunkStreamId, type, streamId, fullHeader, &timecode);
  if (chunks.empty()) return;
  if (!timecode.empty()) SendBufferedNow(timecode.data(), static_cast<int>(timecode.size()));
  SendBufferedNow(chunks.data(), static_cast<int>(chunks.size()));
  lastSentDts_.store(packet->dts);
}

bool CRTMPClient::CanQueueWithoutWaiting(int payloadBytes) const {
  // Chunk headers take at most 5 bytes per 128-byte chunk (the smallest
  // chunk size); the message header and a timecode message fit in 512.
  constexpr int kMessageOverhead = 512;
  const int chunked = payloadBytes + payloadBytes / 16 + kMessageOverhead;
  return bSendBuffered.load() != 0 && !tunnelled_.load() && !restarting_.load() && GetSendBufferFillness() == 0 &&
         chunked <= GetSendBufferSize() / 2;
}

bool CRTMPClient::SendCommandData(const BS::MediaPacket* packet, int chunkStreamId, int type) {
  if (packet == nullptr) {
    orvaDbgLog(TRACE, 0, L"Error: SendCommandData failed - no data");
    return false;
  }
  if (packet->data == nullptr) {
    orvaDbgLog(TRACE, 0, L"Error: SendCommandData failed - no data ptr");
    return false;
  }
  if (packet->size <= 0) {
    orvaDbgLog(TRACE, 0, L"Error: SendCommandData failed - no data size");
    return false;
  }
  orvaDbgLog(TRACE, 3, L"SendCommandData: channel: %d  type %d  time %lld", chunkStreamId, type, packet->dts);
  SendQueued(packet, chunkStreamId, type, streamId_.load(), true);
  return true;
}

bool CRTMPClient::SendCommand(const MediaPacketPtr& command, int chunkStreamId, DWORD streamId, bool fullHeader,
                              bool block) {
  if (!command) return false;
  Send(command.get(), chunkStreamId, kRtmpAmf0Command, streamId, block, fullHeader);
  return true;
}

void CRTMPClient::SendControl(const MediaPacketPtr& packet, int type) {
  Send(packet.get(), kChunkStreamControl, type, 0, true, true);
}

bool CRTMPClient::SetTimecode(LONGLONG startSeconds, LONGLONG startMicroseconds, int intervalMs, int mode) {
  COwnedLockGuard guard(GetSocketLock());
  timecodeStartSeconds_ = startSeconds;
  timecodeStartMicroseconds_ = startMicroseconds;
  if (intervalMs > 0) timecodeIntervalMs_ = intervalMs;
  timecodeMode_ = mode;
  return true;
}

// The chunks of an "onFI" record when one is due before this video message:
// the first since the connect, or the interval has passed since the last one.
std::vector<BYTE> CRTMPClient::DueTimecodeChunks(const BS::MediaPacket& video, DWORD streamId) {
  if (timecodeMode_ == 0 || video.dts == BS::kNoTime) return {};
  if (lastTimecodeDts_ != BS::kNoTime && video.dts < lastTimecodeDts_ + timecodeIntervalMs_) return {};
  lastTimecodeDts_ = video.dts;
  const LONGLONG microseconds =
      timecodeStartSeconds_ * kMicrosecondsPerSecond + timecodeStartMicroseconds_ + video.dts * 1000;
  LONGLONG seconds = microseconds / kMicrosecondsPerSecond;
  if (seconds < std::numeric_limits<LONG>::min() || seconds > std::numeric_limits<LONG>::max()) seconds = -1;
  MediaPacketPtr timecode = BuildTimecode(seconds, microseconds % kMicrosecondsPerSecond);
  if (!timecode) return {};
  timecode->dts = timecode->pts = video.dts;
  return RTMPDataChunk.Prepare(*timecode, kChunkStreamTimecode, kRtmpAmf0Data, streamId, true, std::time(nullptr));
}

void CRTMPClient::SetPeerBandwidth() {
  const DWORD bandwidth = serverBandwidth_.load();
  orvaDbgLog(TRACE, 3, L"SetPeerBandwidth - sending RTMP_PT_CLIENT_BW with size %d", bandwidth);
  SendControl(BuildSetPeerBandwidth(bandwidth), kRtmpSetPeerBandwidth);
}

void CRTMPClient::SendTrackMetadata(const BS::TrackFormat& video, const BS::TrackFormat& audio, bool sendEmpty,
                                    bool markSent) {
  StreamMetadata metadata;
  const bool hasVideo = video.kind == BS::kTrackVideo;
  const bool hasAudio = audio.kind == BS::kTrackAudio;
  if (hasVideo) {
    metadata.width = video.video.width;
    metadata.height = video.video.height;
    metadata.frameRate = video.video.frame_rate;
    metadata.videoCodec = kVideoCodecAvc;
    metadata.videoDataRate = Kbits(video.bitrate, videoDataRateOverride_.load());
    metadata.avcProfile = video.video.mpeg2_profile;  // the parser keeps the AVC profile and level there
    metadata.avcLevel = video.video.mpeg2_level;
  }
  if (hasAudio) {
    metadata.audioSampleRate = audio.audio.sample_rate;
    metadata.audioChannels = audio.audio.channels;
    metadata.audioCodec = kAudioCodecAac;
    metadata.audioDataRate = Kbits(audio.bitrate, audioDataRateOverride_.load());
    metadata.aacObjectType = AacObjectType(audio);
  }
  if (!hasVideo && !hasAudio && !sendEmpty) return;
  MediaPacketPtr message = hasVideo || hasAudio ? BuildMetadata(metadata) : BuildEmptyMetadata();
  Send(message.get(), kChunkStreamMedia, kRtmpAmf0Data, streamId_.load(), true, false);
  if (markSent && (hasVideo || hasAudio)) metadataSent_.store(true);
}
