// The transport stream sink's file output: one file named as the
// destination, or numbered segment files named from a pattern
// (segment_names.h), of which the newest N may be kept.
//
// Threads: none of its own; the sink calls it under its sink lock.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "core/plugins/tspush/sink/segment_names.h"
#include "winbase/types.h"

class TsFileOutput {
 public:
  TsFileOutput() = default;
  ~TsFileOutput();
  TsFileOutput(const TsFileOutput&) = delete;
  TsFileOutput& operator=(const TsFileOutput&) = delete;

  // Opens the destination itself (`segmented` false) or the first segment
  // of the pattern; `kept` > 0 keeps only the newest `kept` segments. False
  // when the pattern is refused or the file cannot be created (logged).
  bool Open(const std::string& destination, bool segmented, LONG kept);
  // Writes the bytes; false when not all were written or no file is open.
  bool Write(const BYTE* data, size_t size);
  // Closes the current segment and opens the next one, deleting the oldest
  // beyond the kept number; false (no file open) when the next cannot be made.
  bool NextSegment();
  // Closes the file; false when what it still buffered could not be written.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Why the last Open or NextSegment failed.
  const std::string& Failure() const { return failure_; }

 private:
  bool OpenFile(const std::string& name);
  void DeleteSegment(int number);

  std::FILE* file_ = nullptr;
  std::string failure_;
  std::optional<SegmentNames> segments_;
  LONG kept_ = 0;
  int counter_ = 0;  // segments finished; the open one is number counter_ + 1
};
