// File Source (Async) (CLSID_AsyncReader): opens a local file
// (IFileSourceFilter::Load of a path or a file: URL) and offers it on the
// output pin "Output" through IAsyncReader for a parser downstream to pull
// from. Its type is MEDIATYPE_Stream with the subtype the platform's
// file-type detection finds (file_type_detection.h). Only the synchronous
// reads, the length and the flush calls are served; the queued requests
// answer E_NOTIMPL. The length is the file's size at Load.
//
// Threads and locks: the graph's control thread loads, connects and changes
// state under the filter lock; any thread may read (pread on the descriptor,
// which never changes while the pin is connected).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "strmbase/basefilter.h"
#include "strmbase/basepin.h"
#include "winbase/hresult.h"

// Load of a URL whose scheme is not file:.
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000Du);

class CAsyncFileOutputPin;

class CAsyncFileSource final : public CBaseFilter, public IFileSourceFilter {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  explicit CAsyncFileSource(IUnknown* outer);
  ~CAsyncFileSource() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // IFileSourceFilter: a path or a file: URL; the type given is ignored.
  HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

 private:
  CCritSec filterLock_;
  std::wstring fileName_;
  std::unique_ptr<CAsyncFileOutputPin> pin_;  // after a successful Load
  // The pin for enumeration without the filter lock: a downstream filter may
  // enumerate this filter's pins under its own lock while this filter
  // connects to it under the filter lock (set once, by Load).
  std::atomic<CAsyncFileOutputPin*> enumeratedPin_{nullptr};
};
