// CDemuxSource (CLSID_DemuxSource): a source filter that reads a media file
// through libavformat and delivers each stream it handles (H.264, AAC, MPEG-2
// video, MPEG audio, PCM) on an output pin of its own, as access units with
// their presentation times (100 ns, from the file's start) and sync points.
// The pins share one reader of the file (shared_unit_reader.h), so a stream
// that downstream holds back never stalls the others. Stopping and pausing
// again starts from the top.
//
// Threads and locks: the graph's control thread calls Load, SetLive and the
// state changes under the filter (state) lock; each connected pin runs a
// worker thread from Pause to Stop (demux_stream.h), which reads the live
// flag and the stream time without any lock, and the shared reader under its
// own.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "dshow/filters/platform_filters.h"
#include "dshow/filters/shared_unit_reader.h"
#include "strmbase/source.h"

class CDemuxSource : public CSource, public IFileSourceFilter, public IDemuxSourceSettings {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  explicit CDemuxSource(IUnknown* outer);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IFileSourceFilter. Load opens the file and makes the pins, once per filter
  // and only while stopped: VFW_E_NOT_STOPPED, E_UNEXPECTED when a file is
  // loaded already, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing
  // file, VFW_E_INVALID_FILE_FORMAT for one that cannot be read or holds no
  // stream the filter handles (the reason goes to the debug output). The
  // media type is ignored.
  HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  // The loaded file's name; the media type, when asked for, is left empty.
  HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  // IDemuxSourceSettings. VFW_E_NOT_STOPPED unless stopped.
  HRESULT SetLive(BOOL live) override;

  // Leaving the stopped state opens the reader the connected pins share
  // (VFW_E_INVALID_FILE_FORMAT when the file can no longer be read); stopping
  // closes it.
  HRESULT Pause() override;
  HRESULT Stop() override;
  // Notes the time of the start, for graphs without a clock.
  HRESULT Run(REFERENCE_TIME tStart) override;

  bool IsLive() const { return live_; }
  // The stream time while the filter runs: the clock's time since the start,
  // or without a clock the time since the filter last started running.
  // False unless running.
  bool RunningStreamTime(REFERENCE_TIME* now);
  // The reader of this run; set from Pause to Stop, for the pins' workers.
  std::shared_ptr<dshowfilters::SharedUnitReader> SharedReader() const { return reader_; }

 private:
  HRESULT OpenSharedReader();

  std::wstring fileName_;  // under the state lock
  // The reader Load probed the file with, kept for the first run.
  std::unique_ptr<dshowfilters::MediaFileReader> probedReader_;  // under the state lock
  std::shared_ptr<dshowfilters::SharedUnitReader> reader_;       // changed under the state lock, while stopped
  std::atomic<bool> live_{false};
  std::atomic<REFERENCE_TIME> runStartTicks_{0};  // monotonic, 100 ns
};
