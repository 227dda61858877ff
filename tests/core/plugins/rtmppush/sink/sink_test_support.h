// Test support for the RTMP publishing sink: an H.264 (B-frames) + AAC clip
// made by ffmpeg at test time and read with libavformat into the Annex B and
// ADTS samples an input pin would hand over; a feeder; the sink's graph events
// and module events as a test sees them; and the check of a recording with
// ffprobe.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/bstr.h"
#include "core/plugins/rtmppush/sink/rtmp_sink.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace sinktest {

using orvatest::WaitUntil;

inline constexpr int kVideoTrack = 0;
inline constexpr int kAudioTrack = 1;

// One sample as an input pin hands it over: Annex B H.264 or ADTS AAC.
struct Sample {
  int track = kVideoTrack;
  std::vector<BYTE> bytes;
  LONGLONG timeMs = 0;  // presentation time, the clip starting at 0
  bool key = false;
};

struct Clip {
  std::vector<Sample> samples;  // in file order, video and audio interleaved
  int videoFrames = 0;
  int audioFrames = 0;
  LONGLONG durationMs = 0;
};

// 320x240 at 25 fps with `bFrames` B-frames (x264's B pyramid from 3 on) and
// a key frame every `keyInterval` frames, and a 48 kHz tone, `seconds` long.
// Made once per kind and process; fails the test on error.
const Clip& TestClip(int seconds, int bFrames = 2, int keyInterval = 25);

// A copy of the sample as a media packet, its time moved by `offsetMs`.
BS::MediaPacket* ToPacket(const Sample& sample, LONGLONG offsetMs);

// The track formats the pins would give.
BS::TrackFormat VideoFormat();
BS::TrackFormat AudioFormat();

// Settings for a publication of "test" to rtmp://127.0.0.1:port/live.
RTMPSinkSettings PublishSettings(int port);

// Opens the sink with the settings and adds a video and an audio track, as
// the filter does; fails the test when either step fails.
void OpenWithBothTracks(CRTMPSink& sink, RTMPSinkSettings settings);

// Feeds the clip `loops` times into the sink on a thread of its own, each
// sample when its time has come on the wall clock when `paced`, calling
// WaitForTrack after each as the pins do; ends both tracks at the end.
class Feeder {
 public:
  Feeder(CRTMPSink& sink, const Clip& clip, int loops, bool paced);
  ~Feeder() { Join(); }
  void Join();
  bool Done() const { return done_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The sink's graph events, with what the parameters pointed to copied at once
// (as the graph's event queue does).
class EventRecorder : public NotifyEventObserver {
 public:
  struct Event {
    LONG code;
    LONG status;                      // EC_ORVA_RTMP_WRITER_STATUS
    RTMPWriterStatistics statistics;  // EC_ORVA_RTMP_WRITER_STATS
    std::string sinkId;
  };
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  std::vector<Event> Events() const;
  std::vector<LONG> Statuses() const;
  int Count(LONG code) const;

 private:
  mutable std::mutex lock_;
  std::vector<Event> events_;
};

// The module's named events (OnEvent) while it lives.
class ModuleEvents {
 public:
  ModuleEvents();
  ~ModuleEvents();
  // Texts of the events of that name, in order.
  std::vector<std::string> Texts(const std::string& name) const;
  int CountStartingWith(const std::string& name, const std::string& prefix) const;

 private:
  static LONG Callback(LONG_PTR context, BSTR name, const wchar_t* text);
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// What ffprobe finds in a recording, per stream kind.
struct StreamReport {
  std::string codec;
  int frames = 0;
  int width = 0;
  int height = 0;
  std::vector<LONGLONG> dtsMs;  // packet decode times in file order
  LONGLONG ptsSpanMs = 0;       // last presentation time - first
  bool firstPacketKey = false;
};
struct Recording {
  StreamReport video;
  StreamReport audio;
};
Recording Probe(const std::filesystem::path& file);

// The tags of an FLV file (for recordings too small for ffprobe).
struct FlvTag {
  int type = 0;  // 8 audio, 9 video, 18 data
  std::vector<BYTE> data;
};
std::vector<FlvTag> FlvTags(const std::filesystem::path& file);
bool StrictlyIncreasing(const std::vector<LONGLONG>& times);

}  // namespace sinktest
