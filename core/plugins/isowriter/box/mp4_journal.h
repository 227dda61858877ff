// The recovery journal of a recording: a small text file beside the media
// file that lists what the movie box would need if the process died before
// it was written: the writer's settings, each track's description (codec
// configuration included) and every sample's place, size, times and flags.
// Lines reach the system at least once a second (and with every new or
// changed track), so a crash loses at most the last second; the journal is
// removed once the file is finished. MP4Journal_Rebuild reads it back and
// finishes the media file with the box writer itself, as the recording
// would have.
//
// Format, one record a line (numbers decimal, bytes and texts hex):
//   orva-mp4-journal 1
//   writer <mux mode> <media data position> <timecode track> <timecode override>
//          <first timecode> <timecode rate> <drop frame> <frame duration> <broadcast audio mode> <resync>
//   track <index> <name>=<value> ...
//   sample <track> <position> <size> <pts> <dts> <length> <flags> <temporal reference>
// A line cut short by the crash, and anything after it, is left out.
//
// Threads: one journal belongs to one sink and is used under its lock.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/plugins/isowriter/box/mp4_writer.h"

// A sample as it was handed to the table, before the table adjusts its times.
struct MP4JournalSample {
  uint64_t pos = 0;
  uint32_t size = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t length = 0;
  uint32_t flags = 0;
  int32_t temporalReference = -1;
};

class MP4Journal {
 public:
  MP4Journal() = default;
  ~MP4Journal() { Close(); }
  MP4Journal(const MP4Journal&) = delete;
  MP4Journal& operator=(const MP4Journal&) = delete;

  // Starts the journal at `path` (UTF-8) for a file the writer has begun;
  // false (logged) when it cannot be created: the recording goes on without.
  bool Open(const std::string& path, const MP4Writer& writer, bool resync);
  bool IsOpen() const { return file_ != nullptr; }
  // Records a sample of `track` that the media file took.
  void Sample(const MP4Writer& writer, const MP4Track& track, const MP4JournalSample& sample);
  // Writes what is pending and closes the journal, which stays on disk.
  void Close();
  // Closes and deletes the journal: its file is finished.
  void Remove();

 private:
  void Put(const std::string& line);
  void Flush();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string pending_;
  uint64_t lastFlushMs_ = 0;
  bool writeFailed_ = false;
  // Per track index: the configuration last written, to see a change cheaply.
  std::vector<std::optional<std::array<size_t, 5>>> written_;
};

// The journal's usual path for a media file.
std::string MP4Journal_PathFor(const std::string& mediaPath);

// What a rebuild did: the samples and tracks that made it into the file and
// the seconds of its longest track.
struct MP4RecoveryReport {
  size_t samples = 0;
  size_t samplesLost = 0;  // listed, but past the media file's end
  size_t tracks = 0;
  double seconds = 0;
};

// Finishes `mediaPath` from the journal at `journalPath`: the samples the
// file holds whole, then the movie box behind them. False with the reason in
// `error` when the journal cannot be read or the file cannot be finished.
bool MP4Journal_Rebuild(const std::string& journalPath, const std::string& mediaPath, MP4RecoveryReport* report,
                        std::string* error);
