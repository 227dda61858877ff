// The dump filter's class id and IOrvaDump, through which a host splits the
// recording into files of a maximum size, reads and sets the recording's
// status, asks for a trailer at the start of the next file and pauses the
// writing. The filter also answers IFileSinkFilter for the file name.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "winbase/types.h"

inline constexpr CLSID CLSID_OrvaDump = com::GuidLiteral("{DA67A541-8FEA-11D4-A908-00105A6758CF}");

// Fills one byte of the trailer; non-zero when it gave a byte, 0 at the end.
using DumpTrailerCallback = int (*)(BYTE* byte);

ORVA_INTERFACE(IOrvaDump, "6FA62F51-ABBC-49C7-87CA-FE435F57D31E") : public IUnknown {
  // 0: one file; otherwise a new file starts before a sample that would make
  // the current one reach this size. E_INVALIDARG for a negative size.
  virtual HRESULT SetMaxFileSize(LONGLONG bytes) = 0;
  virtual LONGLONG GetMaxFileSize() = 0;
  // The current file index and the bytes written to all files and to the current one; null pointers are skipped.
  virtual HRESULT GetStatus(int* fileIndex, LONGLONG* allFiles, LONGLONG* currentFile) = 0;
  // E_INVALIDARG for a negative value.
  virtual HRESULT SetStatus(int fileIndex, LONGLONG allFiles, LONGLONG currentFile) = 0;
  virtual HRESULT ResetStatus() = 0;
  // With `pending` the callback's bytes start the next file opened.
  virtual HRESULT SetTrailer(int pending, DumpTrailerCallback callback) = 0;
  // Off: samples are taken and dropped; the counts stay.
  virtual HRESULT EnableWriting(bool enable) = 0;
};
