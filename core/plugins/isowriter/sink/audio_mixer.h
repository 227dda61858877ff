// CAudioMixer: the sink that merges the PCM of several audio pins into one
// multichannel PCM track of the main sink. Each of its tracks is one audio
// pin; a pass takes as many whole sample frames as every track's oldest unit
// still holds and hands them, interleaved, to the target track. The MP4
// writer filter creates it but never opens it (every audio pin is a track of
// its own there).
//
// Threads: the multiplex thread runs SelectNextTrack, PacketizeTrack and
// WritePacket; the graph's control thread Open, AddTrack, Flush and Close;
// streaming threads PutData. Locks: the framework's interleave lock, then
// this sink's lock; WritePacket then takes the target sink's own locks
// (PutData), never the other way round.
#pragma once

#include "writer/base_sink.h"

// The record OpenAudioSink hands to Open.
struct AudioMixerOpenParams {
  BS::CPureSink* target = nullptr;
  int targetTrack = 0;     // the merged track's index in the target sink
  LONG bitsPerSample = 0;  // 16 or 24
  LONG channels = 0;       // the sum of the tracks' channels
  LONG sampleRate = 0;
};

// Per track: how many bytes of its oldest unit are merged already.
class AudioTrackData : public BS::CBaseTrackData {
 public:
  LONG merged = 0;
};

class CAudioMixer : public BS::CBaseSink {
 public:
  ~CAudioMixer() override;

  bool Close() override;
  BS::CBaseParser* CreateParser(BS::track_t* track) override;
  // False for an output sample size other than 16 or 24 bits or no target.
  bool OpenWriter(void* params) override;
  void CloseWriter() override;
  bool IsOutputReady() override { return params_.target != nullptr; }
  void WritePacket(BS::MediaPacket* packet) override;
  BS::track_t* SelectNextTrack(bool final) override;
  bool PacketizeTrack(BS::track_t* track) override;
  bool GetOutputPacket(BS::MediaPacket** packet) override;
  void ReleaseOutputPacket(BS::MediaPacket* packet) override { BS::FreeMediaPacket(packet); }
  LONGLONG GetPacketTime(const BS::MediaPacket*) override { return BS::kNoTime; }
  LONG GetPacketDelay(LONG) override { return INT32_MAX; }

 private:
  AudioMixerOpenParams params_;
  LONGLONG framesMerged_ = 0;
  BS::MediaPacket* merged_ = nullptr;
};
