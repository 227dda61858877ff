// The clip bridge's source filter in the render graph: a live source with a
// video and an audio output (as the first sink it was made for carries them),
// fed by whichever sinks are bridged to it.
//
// Timing: each newly bridged sink gets one offset for all its streams, chosen
// at its first sample, so that its media follows what the render graph showed
// last (and starts a fixed delay after now at the earliest) and, for video,
// falls on the output's frame grid. Video goes out at the output's own frame
// rate, each frame the latest bridged picture due by then (held when none
// came; an output half a second behind the clock skips to the present);
// audio goes out gapless in 10 ms blocks, silence where nothing was
// bridged, the part of new audio that falls on samples already sent cut off.
//
// Threads: the sinks' streaming threads push media and report ends of stream
// (their source graphs' threads); each output pin's worker delivers; the
// engine's thread bridges and runs. Lock: lock_ guards everything below it in
// the class; it is a leaf lock (nothing is called out while held but
// PostMessage, which only queues).
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "mediakit/pcm_converter.h"
#include "platform/modules/clipbridge/stream_kind.h"
#include "strmbase/source.h"
#include "video/frame_converter.h"
#include "video/video_format.h"

namespace clipbridge {

inline constexpr CLSID CLSID_ClipBridgeSource = com::GuidLiteral("{5B0C3E1A-2F4D-4C7B-9E61-7A3D2C1B0F42}");

class RenderSource final : public CSource {
 public:
  // `video` and `audio`: the formats of the outputs (null: no such output).
  RenderSource(const AM_MEDIA_TYPE* video, const AM_MEDIA_TYPE* audio, HRESULT* result);
  ~RenderSource() override;

  // Feeds the streams `carried` (by kind) from `feeder` from now on; with
  // `partial` only those, else every stream (one the feeder lacks gets nothing).
  void Bridge(const void* feeder, const bool (&carried)[kStreamKinds], bool partial, NotifyTarget target);
  // No sink feeds any stream.
  void Disconnect();
  // Arms the segment message of the sinks bridged now again.
  void RestartSegment();
  bool Feeds(const void* feeder);

  // A picture (from `start` to `stop`) or PCM block of `feeder` at `start` (its own graph's stream times).
  void PushVideo(const void* feeder, const video::FrameFormat& format, const BYTE* data, LONG size,
                 REFERENCE_TIME start, REFERENCE_TIME stop);
  void PushAudio(const void* feeder, const WAVEFORMATEX& format, const BYTE* data, LONG size, REFERENCE_TIME start);
  // Every connected input of `feeder` had its end of stream.
  void FeederEnded(const void* feeder);

  HRESULT Pause() override;
  HRESULT Stop() override;

  // Every render source alive: the (NULL, NULL, 0) bridge disconnects them all.
  static void DisconnectAll();
  // Arms the segment message of every render source's bridged sinks again.
  static void RestartAll();

 private:
  class OutputPin;
  class VideoPin;
  class AudioPin;
  friend class OutputPin;
  friend class VideoPin;
  friend class AudioPin;

  struct Feed {
    bool partial = false;
    bool armed = true;
    bool offsetSet = false;
    REFERENCE_TIME offset = 0;
  };
  struct Frame {
    REFERENCE_TIME time;
    std::vector<BYTE> bytes;
  };

  // The render graph's stream time; none while not running.
  bool Now(REFERENCE_TIME* now);
  // The offset of `feeder` (chosen at its first sample); false when it feeds nothing.
  bool OffsetOf(const void* feeder, REFERENCE_TIME start, REFERENCE_TIME* offset);
  void ResetTimeline();
  void DropUnusedFeeds();
  // The video worker: waits for the next frame time; false when stopping.
  bool NextVideoFrame(std::vector<BYTE>& bytes, REFERENCE_TIME* start, REFERENCE_TIME* stop);
  bool NextAudioBlock(BYTE* bytes, LONG size, REFERENCE_TIME* start, REFERENCE_TIME* stop);
  void StopWaiting();
  // The streams end once what is queued went out (a stop that drains the graph).
  void EndStreams();

  std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool ending_ = false;
  NotifyTarget target_;
  const void* feeder_[kStreamKinds] = {};
  std::map<const void*, Feed> feeds_;
  REFERENCE_TIME lastEnd_[kStreamKinds] = {};
  bool hasLastEnd_[kStreamKinds] = {};
  // video
  video::FrameFormat videoFormat_;
  bool hasVideo_ = false;
  video::FrameConverter videoConverter_;
  video::FrameFormat converterInput_;
  std::deque<Frame> frames_;
  std::vector<BYTE> heldFrame_;
  bool videoStarted_ = false;
  REFERENCE_TIME nextTick_ = 0;
  // audio
  WAVEFORMATEX audioFormat_{};
  bool hasAudio_ = false;
  mediakit::PcmConverter audioConverter_;
  std::deque<int16_t> pending_;  // interleaved samples from sample frame position_ on
  bool audioStarted_ = false;
  LONGLONG position_ = 0;  // the next sample frame to send

  VideoPin* videoPin_ = nullptr;
  AudioPin* audioPin_ = nullptr;
};

}  // namespace clipbridge
