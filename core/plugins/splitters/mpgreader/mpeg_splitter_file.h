// CMpegSplitterFile: the MPEG splitter's view of its source. It detects the
// container (program, transport, PES or PVA stream), scans parts of the
// source for elementary streams and sorts them into groups, reads a
// transport stream's program tables, and measures the time stamps and byte
// rates the filter derives its duration and seek positions from.
//
// Threads: construction and scanning run on the thread that builds the
// outputs; afterwards the demux thread reads, registers streams and keeps the
// program times, while the application's thread (stream selection) reads the
// groups and programs. Two locks, never held together: the streams lock
// (groups and the PID map) and the programs lock (the program map).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/plugins/splitters/framework/splitter_file_ex.h"

inline constexpr REFERENCE_TIME kNoMpegTime = INT64_MIN;

class CMpegSplitterFile : public CBaseSplitterFileEx {
 public:
  enum ContainerType { kNoContainer = 0, kProgramStream = 1, kTransportStream = 2, kPesStream = 3, kPvaStream = 4 };
  enum Group { kVideo = 0, kAudio = 1, kSubtitle = 2, kOther = 3, kGroups = 4, kNoGroup = 0xFF };

  struct Stream {
    CMediaType mt;
    WORD pid = 0;
    BYTE pesid = 0;
    BYTE ps1id = 0;
    BYTE group = kNoGroup;
    BYTE counter = 0;
    bool error = false;
    WORD TrackId() const { return pid ? pid : static_cast<WORD>(pesid << 8 | ps1id); }
  };

  // The PIDs that may carry elementary streams.
  static constexpr WORD kFirstStreamPid = 16;
  static constexpr WORD kLastStreamPid = 8190;
  static bool IsStreamPid(WORD pid) { return pid >= kFirstStreamPid && pid <= kLastStreamPid; }

  // Start codes are looked for this far.
  static constexpr std::int64_t kStartCodeBudget = 65536;
  static constexpr int kMaxProgramPids = 16;
  struct Program {
    WORD number = 0;
    std::array<WORD, kMaxProgramPids> pids{};
    REFERENCE_TIME timeBase = kNoMpegTime;
    REFERENCE_TIME lastTime = kNoMpegTime;
  };

  struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
  };

  // Builds the reader (a 256 KiB cache, streaming allowed) and scans; *result is the first failure.
  CMpegSplitterFile(IAsyncReader* source, HRESULT* result);

  HRESULT ScanFile();
  HRESULT ScanRange(std::int64_t start, std::int64_t end);
  // The track id of the stream at the current position, registered when recognised.
  DWORD RegisterStream(WORD pid, BYTE pesid, std::int64_t budget);
  void ReadProgramTables(const TsHeader& header);
  // Where the packet's payload ends: 188 bytes after its sync byte (the next packet may begin
  // with a 4-byte time code first).
  std::int64_t PayloadEnd(const TsHeader& header) const { return header.next - TsPacketSize() + kTsPacketBytes; }
  // The next PTS of the track from here, less the first time stamp; negative when there is none.
  REFERENCE_TIME FindNextTimeStamp(DWORD track);
  // The first non-empty group of video, audio and subtitle, or kNoGroup.
  int GetMasterGroup();
  std::optional<Program> FindProgramOfPid(WORD pid);
  void ResetProgramTimes();
  // The time base of the PID's program for a packet with this PTS (set on the first, moved on a
  // jump of more than 5 s), or none when the PID belongs to no program.
  std::optional<REFERENCE_TIME> ProgramTimeBase(WORD pid, REFERENCE_TIME pts);

  // Copies of the groups (the demux thread may add streams).
  std::vector<Stream> GroupStreams(int group);
  std::vector<Stream> AllStreams();
  // Changes whenever a stream is added to a group.
  std::uint64_t StreamsVersion() const { return streamsVersion_.load(); }
  // The stream with this track id in any group.
  std::optional<Stream> FindStream(DWORD track);
  // The continuity check of a transport audio stream: sets `discontinuous` and `appendable`
  // as the packet's counter says; false when the track is not an audio stream.
  bool CheckContinuity(DWORD track, BYTE counter, bool* discontinuous, bool* appendable);

  // The growing source became complete: the final scan runs at the next call of
  // RunCompletionScan (between packets, never inside a read).
  void OnSourceComplete() override { completionPending_ = true; }
  void RunCompletionScan();

  // The search ranges of a random-access or streaming source of this length.
  static std::vector<Range> SearchRanges(std::int64_t length);
  // The byte rate after measuring `measured` bytes per second against `current`.
  static DWORD ChooseByteRate(DWORD current, double measured);
  // a * b / c without overflow; 0 when c is not positive.
  static std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c);

  ContainerType type = kNoContainer;
  REFERENCE_TIME firstTime = 0;
  std::int64_t firstPosition = 0;
  REFERENCE_TIME lastTime = 0;
  std::int64_t lastPosition = 0;
  REFERENCE_TIME videoFirstTime = 0;
  std::int64_t videoFirstPosition = 0;
  REFERENCE_TIME videoLastTime = 0;
  std::int64_t videoLastPosition = 0;
  REFERENCE_TIME audioFirstTime = 0;
  std::int64_t audioFirstPosition = 0;
  REFERENCE_TIME audioLastTime = 0;
  std::int64_t audioLastPosition = 0;
  DWORD byteRate = 0;
  DWORD videoByteRate = 0;
  DWORD audioByteRate = 0;

 private:
  HRESULT DetectContainer();
  bool ProbeTransport();
  bool ProbePva();
  bool ProbeProgramOrPes();
  void ResetStatistics();
  void NoteTime(REFERENCE_TIME t, std::int64_t p, int group, bool limitFirst);
  void ApplyMeasuredRate();
  HRESULT ScanProgramUnit(BYTE code);
  HRESULT ScanTransportPacket();
  // Steps in place over the packets from here, up to `end`, that a scan learns nothing from (no
  // payload unit begins, and the payload belongs to no stream PID or to a registered stream);
  // whether it moved.
  bool SkipKnownTransportPackets(std::int64_t end);
  bool IsRegistered(WORD pid);
  void ScanPvaPacket();
  // Classifies the candidate; the consumed sub-stream bytes stay consumed.
  void Classify(Stream* candidate, std::int64_t budget);
  void ClassifyPrivateStream(Stream* candidate, std::int64_t budget);
  bool InGroup(int group, WORD track);
  void Insert(Stream stream);
  void ReadPat();
  void ReadPmt(WORD pid);

  std::mutex streamsLock_;
  std::array<std::vector<Stream>, kGroups> groups_;
  std::map<WORD, BYTE> pidPesIds_;
  std::atomic<std::uint64_t> streamsVersion_{0};  // changed under the streams lock
  std::vector<bool> registered_;                  // by PID, once seen in a group (the scanning thread's)
  std::mutex programsLock_;
  std::map<WORD, Program> programs_;  // by PMT PID
  std::atomic<bool> completionPending_{false};
};
