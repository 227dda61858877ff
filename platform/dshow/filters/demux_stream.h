// CDemuxStream: the output pin of a demux source for one stream of the file.
// It offers the stream's media types (stream_media_types.h) and, on its
// worker thread, reads the stream's access units from the source's shared
// reader and delivers one per sample, timed by its presentation times, with
// the file's decode time as the sample's media time: as fast as downstream
// takes them, or, when the source is live, each when the running stream time
// reaches its decode time (an encoder hands out pictures in decode order, each
// once it is coded).
//
// Threads: the worker (CSourceStream) takes the source's reader when it
// starts, reads and fills samples, and releases its stream when it ends. The
// live wait also ends when a command of the control thread comes, so a stop or
// pause is never held up by it (the sample waiting then goes out at once).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dshow/filters/media_file_reader.h"
#include "dshow/filters/shared_unit_reader.h"
#include "strmbase/source.h"

class CDemuxSource;

class CDemuxStream : public CSourceStream {
 public:
  CDemuxStream(HRESULT* result, CDemuxSource* source, const std::wstring& name, dshowfilters::ElementaryStream stream);

  // The stream's index in the file.
  int StreamIndex() const { return stream_.index; }

 protected:
  using CSourceStream::GetMediaType;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  // Any of the offered types.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  static void SetTimes(IMediaSample* sample, const dshowfilters::AccessUnit& unit);
  void WaitUntilDue(REFERENCE_TIME due);

  CDemuxSource* source_;
  const dshowfilters::ElementaryStream stream_;
  const std::vector<CMediaType> types_;
  std::shared_ptr<dshowfilters::SharedUnitReader> reader_;  // worker thread only
  bool firstSample_ = true;                                 // worker thread only
};
