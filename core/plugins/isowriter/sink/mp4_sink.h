// CMP4Sink: the MP4 writer filter's sink. The framework queues every input
// track's access units; the multiplex thread asks for the track whose oldest
// unit decodes first and lets the sink write that unit as a sample through
// the box writer into the file layer. The sink decides when files open and
// close: once per run, in numbered segment files cut at sync units, or when
// the host starts and pauses recording while the graph runs. It names the
// files, chooses the container, analyses the GOP for a movie box reserved in
// advance, adds an AMF0 timecode track, and reports with the status event
// EC_ORVA_MP4_MUX_STATUS and named events.
//
// Threads: the multiplex thread runs SelectNextTrack, PacketizeTrack,
// GetOutputPacket, WritePacket and ReleaseOutputPacket; the graph's control
// thread runs Open (OpenWriter), AddTrack (CreateParser), Flush and Close
// (CloseWriter); streaming threads PutData; the filter's COM calls set the
// next file name and the record control from any thread.
// Locks: the framework's interleave lock, then its sink lock, which guards
// the queues, the writer, the file and everything below but the two COM
// values (SelectNextTrack and PacketizeTrack take it); the next
// file name has a lock of its own, taken last and held only to copy it; the
// record control is an atomic. The status notifier and named events run
// under the sink lock (the graph's event queue only queues).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/plugins/isowriter/box/mp4_journal.h"
#include "core/plugins/isowriter/box/mp4_writer.h"
#include "core/plugins/isowriter/file/hugefile.h"
#include "core/plugins/isowriter/sink/mp4_file_names.h"
#include "core/plugins/isowriter/sink/mp4_gop.h"
#include "core/plugins/isowriter/sink/mp4_sink_events.h"
#include "core/plugins/isowriter/sink/mp4_sink_settings.h"
#include "writer/base_sink.h"

// Raises a graph event (the filter's NotifyEvent); its result.
using MP4StatusNotifier = std::function<HRESULT(LONG code, LONG_PTR param1, LONG_PTR param2)>;

class CMP4Sink : public BS::CBaseSink {
 public:
  CMP4Sink();
  ~CMP4Sink() override;

  void SetStatusNotifier(MP4StatusNotifier notifier);
  // The name of the next recording started on the fly; false (nothing kept)
  // for a name over the path limit.
  bool SetNextFileName(const wchar_t* name);
  // On: record (on the fly); off: pause. Kept across opens.
  void SetRecordControl(bool on) { recordControl_ = on; }

  // BS::CBaseSink; `params` of Open is an MP4SinkSettings.
  bool Close() override;
  BS::CBaseParser* CreateParser(BS::track_t* track) override;
  bool OpenWriter(void* params) override;
  void CloseWriter() override;
  bool IsOutputReady() override { return !outputFailed_; }
  void WritePacket(BS::MediaPacket*) override {}
  BS::track_t* SelectNextTrack(bool final) override;
  bool PacketizeTrack(BS::track_t* track) override;
  bool GetOutputPacket(BS::MediaPacket** packet) override;
  void ReleaseOutputPacket(BS::MediaPacket* packet) override;
  LONGLONG GetPacketTime(const BS::MediaPacket*) override { return BS::kNoTime; }
  LONG GetPacketDelay(LONG) override { return INT32_MAX; }
  bool IsLiveOutput() override { return false; }  // a file: no unit has a deadline

 private:
  enum class SegmentMode { kNone, kNumbered, kMoovInAdvance };

  // Opening (mp4_sink.cpp).
  bool ResolveName();
  bool ApplyModeFlags();
  // Track selection (mp4_sink.cpp).
  bool AnalyseGop(bool final);
  bool AnalyseTrackGop(BS::track_t& track, bool final);
  LONG AutomaticFrameSize(const BS::track_t& track) const;
  void RecutAudio();
  bool TracksReady(bool final) const;
  BS::track_t* EarliestTrack() const;
  bool OpenAtFirstSelection();

  // Files (mp4_sink_files.cpp). `current` is the unit being written, which
  // has left its track's queue, or null.
  bool OpenNamedFile(const std::string& name, const BS::track_t* track, const BS::MediaPacket* current);
  bool OpenNextSegment(const BS::track_t* track, const BS::MediaPacket* current);
  void PrepareWriter();
  void CreateTracks(const BS::track_t* track, const BS::MediaPacket* current);
  void SetAudioFrameBytes();
  bool RenameDue() const;
  void CloseFile();
  void ReportWriteFailure();
  void SendStatus(LONG status, const std::wstring& finishedName = L"");

  // Writing (mp4_sink_packetize.cpp).
  bool ApplySegmentRules(BS::track_t* track, BS::MediaPacket* unit);
  bool StartRecording(BS::track_t* track, BS::MediaPacket* unit);
  bool IsTestedForSegments(const BS::track_t& track) const;
  void WriteUnit(BS::track_t* track, BS::MediaPacket* unit);
  void WriteAmf0Samples(const BS::MediaPacket& unit);
  void WriteBlock(MP4Track* track, SampleBlock* block, bool final);

  MP4SinkSettings settings_;
  std::string fileName_;  // UTF-8
  // The name holds the time of the open: two recordings started within one
  // second share it, so a file of that name is never replaced.
  bool timeStamped_ = false;
  std::optional<SegmentFileNames> names_;
  SegmentMode segmentMode_ = SegmentMode::kNone;
  int segmentCounter_ = 0;
  LONGLONG segmentStart_ = 0;  // ms

  bool moovInAdvance_ = false;
  bool gopAnalysed_ = false;
  GopTable gop_;
  double frameDuration_ = -1.0;  // s
  LONG maxVideoFrameSize_ = 0;

  LONGLONG amf0BaseTime_ = INT64_MIN;  // ms since 1970
  LONGLONG lastAmf0Time_ = INT64_MIN;
  LONG amf0Spacing_ = 0;

  std::wstring finishedSegmentName_;  // the parameter of status 2
  std::atomic<bool> recordControl_{false};
  bool recordingActive_ = false;
  bool open_ = false;
  bool openPending_ = false;
  std::atomic<bool> outputFailed_{false};

  BS::MediaPacket* outputUnit_ = nullptr;
  MP4Writer writer_;
  hugefile file_;
  // Beside the open file until it is finished (not with a movie box reserved
  // in advance, which is whole from the start).
  MP4Journal journal_;
  // The writer track of each framework track (null for one the writer refused).
  std::vector<MP4Track*> trackMap_;
  std::vector<MP4Track*> metadataTracks_;

  std::mutex nextNameLock_;
  std::string nextFileName_;  // UTF-8, empty when none

  MP4StatusNotifier notifier_;
};
