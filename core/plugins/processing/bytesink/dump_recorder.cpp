/*
 * Keeps at most one file open and turns a stream of writes into numbered files. Open takes the
 * name in the current index's slot; Write first lets SplitIfFull replace a full file by the next,
 * then writes and counts the bytes. Both ways of opening end in OpenCurrent, which sends a pending
 * trailer through Write itself. Failed writes and closes meet in Failed, which decides whether the
 * recording stops.
 */
#include "core/plugins/processing/bytesink/dump_recorder.h"

#include <cwchar>
#include <vector>

#include "com/taskmem.h"
#include "common/debuglog.h"
#include "core/plugins/processing/bytesink/dump_settings.h"
#include "winbase/file.h"

namespace {

constexpr DWORD kErrorInvalidName = 123;
constexpr DWORD kUnknownSectorBytes = 512;

DumpFileOptions FileOptionsFrom(const DumpSettings& settings) {
  DumpFileOptions options;
  options.writeThrough = settings.writeThrough != 0;
  options.noBuffering = settings.noBuffering != 0;
  options.overlapped = settings.overlappedIo != 0;
  options.blockSize = static_cast<std::size_t>(settings.alignedBlockBytes);
  return options;
}

}  // namespace

DumpRecorder::DumpRecorder(std::function<void(HRESULT)> raiseErrorAbort)
    : raiseErrorAbort_(std::move(raiseErrorAbort)) {}

HRESULT DumpRecorder::SetFileName(LPCOLESTR name) {
  orvaDbgLog(TRACE, 3, L"Dump::SetFileName");
  if (!name) return E_POINTER;
  if (std::wcslen(name) > kMaxDumpNameLength) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  // An open file is not renamed; the name counts from the next Open. 260 characters pass, 261 are
  // refused.
  names_.Set(fileIndex_, name);
  stoppedAfterFailure_ = false;
  return S_OK;
}

HRESULT DumpRecorder::GetCurFile(LPOLESTR* name) const {
  if (!name) return E_POINTER;
  *name = nullptr;
  const std::wstring& current = names_.At(fileIndex_);
  // No name yet is a success with a null string; otherwise the caller frees the copy with
  // CoTaskMemFree.
  if (current.empty()) return S_OK;
  const std::size_t bytes = (current.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  std::wmemcpy(*name, current.c_str(), current.size() + 1);
  return S_OK;
}

HRESULT DumpRecorder::Open() {
  if (file_) return S_OK;
  const std::wstring name = names_.At(fileIndex_);
  if (name.empty()) return HRESULT_FROM_WIN32(kErrorInvalidName);
  // Continuations build on the first file's base: reopened at "rec-02.ts" the base stays "rec", so
  // the next file is "rec-03.ts" and not "rec-02-03.ts". An empty base, as after SetStatus to
  // index 2 before the first open, is taken from the current slot.
  if (fileIndex_ == 0 || baseName_.empty()) baseName_ = BaseNameOf(name);
  return OpenCurrent(name);
}

HRESULT DumpRecorder::OpenCurrent(const std::wstring& name) {
  const DumpSettings settings = LoadDumpSettings();
  const DumpFileOptions options = FileOptionsFrom(settings);
  const DWORD error = DumpFile::Open(winbase::ToPosixPath(name), options, &file_);
  if (error != ERROR_SUCCESS) {
    orvaDbgLog(TRACE, 0, L"Dump::OpenFile: invalid file");
    file_.reset();
    return HRESULT_FROM_WIN32(error);
  }
  const std::size_t sector = file_->DirectAlignment() ? file_->DirectAlignment() : kUnknownSectorBytes;
  orvaDbgLog(TRACE, 1, L"Dump::OpenFile %s %d %d %d aligned %d, bytesPerSector %d", name.c_str(), settings.writeThrough,
             settings.noBuffering, settings.overlappedIo, static_cast<int>(file_->BlockSize()),
             static_cast<int>(sector));
  // Zeroed before the trailer, whose bytes count toward the new file; with a count of 0 the
  // trailer's Write cannot split again.
  currentFileBytes_ = 0;
  if (trailerPending_) WriteTrailer();
  return S_OK;
}

void DumpRecorder::WriteTrailer() {
  orvaDbgLog(TRACE, 3, L"Dump::SendTrailer");
  // Cleared first, so one request gives a trailer to one file.
  trailerPending_ = false;
  if (!trailer_) return;
  std::vector<BYTE> bytes;
  BYTE byte = 0;
  while (bytes.size() < kMaxTrailerBytes && trailer_(&byte) != 0) bytes.push_back(byte);
  if (bytes.size() == kMaxTrailerBytes) orvaDbgLog(TRACE, 0, L"Dump::SendTrailer: Warning: trailer cut at 1 MiB");
  Write(bytes.data(), bytes.size());
}

void DumpRecorder::Close() {
  if (!file_) {
    orvaDbgLog(TRACE, 5, L"Dump::CloseFile: already closed?");
    return;
  }
  const DWORD error = file_->Close();
  file_.reset();
  currentFileBytes_ = 0;
  orvaDbgLog(TRACE, 3, L"File Closed");
  if (error != ERROR_SUCCESS) Failed(error);
}

// With a maximum of 1000 and 900 bytes written, a sample of 99 still fits (999), while one of 100
// starts a new file because 1000 is not below the maximum.
HRESULT DumpRecorder::SplitIfFull(std::size_t size) {
  // An empty file takes a sample whatever its size: splitting it would leave the file empty.
  if (!file_ || maxFileSize_ <= 0 || currentFileBytes_ == 0 ||
      currentFileBytes_ + static_cast<LONGLONG>(size) < maxFileSize_) {
    return S_OK;
  }
  const std::wstring extension = ExtensionOf(names_.At(fileIndex_));
  Close();
  // The close itself met a full or stalled disk, so no further file is opened; after other close
  // errors the next file is still tried.
  if (stoppedAfterFailure_) return S_FALSE;
  ++fileIndex_;
  const std::wstring next = ContinuationName(baseName_, fileIndex_, extension);
  // From index 9 on the last slot is overwritten, so index 12 leaves "rec-12.ts" there.
  names_.Set(fileIndex_, next);
  return OpenCurrent(next);
}

HRESULT DumpRecorder::Write(const BYTE* data, std::size_t size) {
  const HRESULT split = SplitIfFull(size);
  if (FAILED(split)) return split;
  if (!writingEnabled_) return S_OK;
  // Reached when closing the full file, or writing the trailer to the new one, stopped the
  // recording.
  if (!file_) {
    orvaDbgLog(TRACE, 1, L"Dump::Write: invalid file?");
    return S_FALSE;
  }
  const DWORD error = file_->Write(data, size);
  if (error != ERROR_SUCCESS) return Failed(error);
  currentFileBytes_ += static_cast<LONGLONG>(size);
  allFilesBytes_ += static_cast<LONGLONG>(size);
  return S_OK;
}

// A full disk gives the caller an error and a stall gives S_FALSE; both stop the recording. After
// another write error the file stays open and the next sample is tried.
HRESULT DumpRecorder::Failed(DWORD error) {
  if (error == ERROR_DISK_FULL) {
    orvaDbgLog(TRACE, 0, L"ERROR: The disk containing dump file has run out of space, ");
    StopAfterFailure(HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  }
  if (error == ERROR_TIMEOUT) {
    orvaDbgLog(TRACE, 0, L"ERROR: The dump filter is encountered large delay ");
    StopAfterFailure(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    return S_FALSE;
  }
  orvaDbgLog(TRACE, 0, L"Dump::Write: ERROR: write failed with %d", static_cast<int>(error));
  return HRESULT_FROM_WIN32(error);
}

void DumpRecorder::StopAfterFailure(HRESULT reason) {
  // What the file holds stays; writes not started are dropped (a stalled writer is abandoned).
  file_.reset();
  currentFileBytes_ = 0;
  stoppedAfterFailure_ = true;
  // Comes last, so the file is released and the stop is marked when the graph hears of it. It runs
  // under the receive lock, so it must not take the filter lock.
  raiseErrorAbort_(reason);
}

HRESULT DumpRecorder::SetMaxFileSize(LONGLONG bytes) {
  if (bytes < 0) return E_INVALIDARG;
  maxFileSize_ = bytes;
  return S_OK;
}

void DumpRecorder::GetStatus(int* fileIndex, LONGLONG* allFiles, LONGLONG* currentFile) const {
  if (fileIndex) *fileIndex = fileIndex_;
  if (allFiles) *allFiles = allFilesBytes_;
  if (currentFile) *currentFile = currentFileBytes_;
}

HRESULT DumpRecorder::SetStatus(int fileIndex, LONGLONG allFiles, LONGLONG currentFile) {
  // All three are checked before one is stored, so a refused call changes nothing.
  if (fileIndex < 0 || allFiles < 0 || currentFile < 0) return E_INVALIDARG;
  fileIndex_ = fileIndex;
  allFilesBytes_ = allFiles;
  currentFileBytes_ = currentFile;
  return S_OK;
}

// The names and an open file stay; the next Open uses the name in slot 0.
void DumpRecorder::ResetStatus() {
  fileIndex_ = 0;
  ClearByteCounts();
}

void DumpRecorder::ClearByteCounts() {
  allFilesBytes_ = 0;
  currentFileBytes_ = 0;
}

void DumpRecorder::SetTrailer(bool pending, DumpTrailerCallback callback) {
  trailerPending_ = pending;
  trailer_ = callback;
}
