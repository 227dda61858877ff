// The sink interface: how a writer filter hands the packets of its input pins
// to its output. A track is addressed by its index in the order of AddTrack,
// from 0.
#pragma once

#include <string>

#include "writer/media_packet.h"
#include "writer/track_format.h"

class CEventHandle;

namespace BS {

class CBaseTrackData;

class CPureSink {
 public:
  virtual ~CPureSink() = default;

  // The sink is open.
  virtual bool IsInited() = 0;
  // The sink lock, for a caller that adds several tracks at once.
  virtual bool Lock() = 0;
  virtual bool Unlock() = 0;
  // Adds a track of `trackType` (the renderers give the track kind) with the
  // writer's per-track data, which the sink owns from then on.
  virtual bool AddTrack(const TrackFormat& format, int trackType, CBaseTrackData* trackData) = 0;
  // `params` is the concrete writer's open record.
  virtual bool Open(void* params) = 0;
  // Why the last Open failed, for the host; empty when it did not fail or the
  // sink cannot tell.
  virtual std::string OpenFailure() { return {}; }
  virtual bool Close() = 0;
  // Writes what is queued when `drain`, then drops what is left when `reset`.
  virtual bool Flush(bool drain, bool reset) = 0;
  virtual int GetQueuedCount(int track) = 0;
  // With `takeOwnership` the sink frees the packet in every case.
  virtual bool PutData(MediaPacket* packet, int track, bool takeOwnership) = 0;
  virtual bool SetEndOfStream(int track) = 0;
  // Holds the calling streaming thread while the track's queue is long; a set
  // `event` releases it.
  virtual bool WaitForTrack(int track, CEventHandle* event) = 0;
  // 1 when the output cannot take data, else 0.
  virtual int GetNetworkStatus() = 0;
  // Copies the concrete writer's statistics record to `statistics`.
  virtual bool GetStatistics(void* statistics) = 0;
  virtual bool SetTrackActive(int track, bool active) = 0;
};

}  // namespace BS
