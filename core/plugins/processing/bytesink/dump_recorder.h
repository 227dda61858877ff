// A dump recording: the file names by index, the open file, the byte
// counts, the split into a new file at the maximum size, the trailer, and
// what a full or stalled disk does: the file is closed with what it holds,
// the recording stops until the graph runs again or a new name is given,
// and the graph hears of it (EC_ERRORABORT), never a message box.
//
// Not thread-safe: the dump filter calls it under its receive lock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/plugins/processing/bytesink/dump_file.h"
#include "core/plugins/processing/bytesink/dump_interfaces.h"
#include "core/plugins/processing/bytesink/dump_names.h"

inline constexpr std::size_t kMaxTrailerBytes = 1 << 20;

class DumpRecorder {
 public:
  // `raiseErrorAbort` raises EC_ERRORABORT with the HRESULT.
  explicit DumpRecorder(std::function<void(HRESULT)> raiseErrorAbort);

  // Into the slot of the current file index; also lets a recording stopped by a failure start again.
  HRESULT SetFileName(LPCOLESTR name);
  HRESULT GetCurFile(LPOLESTR* name) const;
  // Opens the current slot's file unless one is open.
  HRESULT Open();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // S_OK when the file took the bytes (or writing is off), S_FALSE when no
  // file is open or stalled writes stopped the recording, else the failure.
  HRESULT Write(const BYTE* data, std::size_t size);

  HRESULT SetMaxFileSize(LONGLONG bytes);
  LONGLONG MaxFileSize() const { return maxFileSize_; }
  void GetStatus(int* fileIndex, LONGLONG* allFiles, LONGLONG* currentFile) const;
  HRESULT SetStatus(int fileIndex, LONGLONG allFiles, LONGLONG currentFile);
  void ResetStatus();
  void ClearByteCounts();
  void SetTrailer(bool pending, DumpTrailerCallback callback);
  void EnableWriting(bool enable) { writingEnabled_ = enable; }
  bool StoppedAfterFailure() const { return stoppedAfterFailure_; }
  void ClearStoppedAfterFailure() { stoppedAfterFailure_ = false; }

 private:
  HRESULT OpenCurrent(const std::wstring& name);
  HRESULT SplitIfFull(std::size_t size);
  void WriteTrailer();
  // The answer to a failed write or close; a full or stalled disk stops the recording.
  HRESULT Failed(DWORD error);
  void StopAfterFailure(HRESULT reason);

  std::function<void(HRESULT)> raiseErrorAbort_;
  DumpNameSlots names_;
  std::wstring baseName_;
  int fileIndex_ = 0;
  std::unique_ptr<DumpFile> file_;
  LONGLONG maxFileSize_ = 0;
  LONGLONG allFilesBytes_ = 0;
  LONGLONG currentFileBytes_ = 0;
  bool trailerPending_ = false;
  DumpTrailerCallback trailer_ = nullptr;
  bool writingEnabled_ = true;
  bool stoppedAfterFailure_ = false;
};
