#include "dshow/filters/demux_stream.h"

#include <algorithm>

#include "dshow/filters/demux_source.h"
#include "dshow/filters/stream_media_types.h"
#include "winbase/file.h"
#include "winbase/waitable.h"

namespace {

constexpr LONG kBufferCount = 8;
constexpr LONG kMinimumBufferSize = 64 * 1024;
// How often the live pace looks for the stream time while the filter is not running.
constexpr DWORD kNotRunningSliceMs = 10;
// The longest single wait for a sample: the graph's clock need not run at the
// pace of the wait's own clock, so the time left is looked at again now and then.
constexpr DWORD kLongestLiveWaitMs = 1000;
// 100 ns units per millisecond.
constexpr REFERENCE_TIME kUnitsPerMs = 10000;

// Room for the largest access unit the stream can bring: a compressed picture
// stays below twice the raw 4:2:0 size, a PCM packet below two seconds.
LONG BufferSizeFor(const dshowfilters::ElementaryStream& stream) {
  std::int64_t size = kMinimumBufferSize;
  if (dshowfilters::IsVideo(stream)) {
    size = std::max<std::int64_t>(std::int64_t{stream.width} * stream.height * 2, 1024 * 1024);
  } else if (stream.codec == dshowfilters::StreamCodec::kPcm) {
    size = std::max<std::int64_t>(2LL * stream.sampleRate * stream.channels * stream.bitsPerSample / 8, size);
  }
  return static_cast<LONG>(std::min<std::int64_t>(size, INT32_MAX));
}

// Rounded up, so one wait reaches the time instead of stopping short of it.
DWORD MillisecondsUntil(REFERENCE_TIME span) {
  return static_cast<DWORD>(std::min<REFERENCE_TIME>((span + kUnitsPerMs - 1) / kUnitsPerMs, kLongestLiveWaitMs));
}

}  // namespace

CDemuxStream::CDemuxStream(HRESULT* result, CDemuxSource* source, const std::wstring& name,
                           dshowfilters::ElementaryStream stream)
    : CSourceStream(L"CDemuxStream", result, source, name.c_str()),
      source_(source),
      stream_(std::move(stream)),
      types_(dshowfilters::MediaTypesOf(stream_)) {}

HRESULT CDemuxStream::GetMediaType(int position, CMediaType* type) {
  if (!type) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position >= static_cast<int>(types_.size())) return VFW_S_NO_MORE_ITEMS;
  *type = types_[position];
  return S_OK;
}

HRESULT CDemuxStream::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  return std::find(types_.begin(), types_.end(), *type) != types_.end() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDemuxStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = std::max(request->cBuffers, kBufferCount);
  request->cbBuffer = std::max(request->cbBuffer, BufferSizeFor(stream_));
  request->cbAlign = std::max<LONG>(request->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CDemuxStream::OnThreadCreate() {
  reader_ = source_->SharedReader();
  if (!reader_) return E_UNEXPECTED;
  firstSample_ = true;
  return S_OK;
}

HRESULT CDemuxStream::OnThreadDestroy() {
  if (reader_) reader_->Release(stream_.index);
  reader_.reset();
  return S_OK;
}

HRESULT CDemuxStream::FillBuffer(IMediaSample* sample) {
  dshowfilters::AccessUnit unit;
  std::string error;
  switch (reader_->ReadUnit(stream_.index, &unit, &error)) {
    case dshowfilters::MediaFileReader::Result::kEnd:
      return S_FALSE;
    case dshowfilters::MediaFileReader::Result::kError:
      OutputDebugStringA(("CDemuxStream: " + error + "\n").c_str());
      return VFW_E_INVALID_FILE_FORMAT;
    case dshowfilters::MediaFileReader::Result::kUnit:
      break;
  }
  BYTE* buffer = nullptr;
  HRESULT hr = sample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  if (unit.data.size() > static_cast<std::size_t>(sample->GetSize())) return VFW_E_BUFFER_OVERFLOW;
  unit.data.CopyTo(buffer);
  hr = sample->SetActualDataLength(static_cast<LONG>(unit.data.size()));
  if (FAILED(hr)) return hr;

  SetTimes(sample, unit);
  sample->SetSyncPoint(unit.syncPoint);
  sample->SetPreroll(unit.preroll);
  sample->SetDiscontinuity(firstSample_);
  firstSample_ = false;

  const REFERENCE_TIME due = unit.decode != dshowfilters::kNoTime ? unit.decode : unit.start;
  if (source_->IsLive() && due != dshowfilters::kNoTime) WaitUntilDue(due);
  return S_OK;
}

// Start and stop are the presentation times; the media times carry the
// file's decode time, so a writer need not derive it from picture order.
void CDemuxStream::SetTimes(IMediaSample* sample, const dshowfilters::AccessUnit& unit) {
  REFERENCE_TIME start = unit.start;
  REFERENCE_TIME stop = unit.stop;
  if (unit.start == dshowfilters::kNoTime) {
    sample->SetTime(nullptr, nullptr);
  } else {
    sample->SetTime(&start, unit.stop == dshowfilters::kNoTime ? nullptr : &stop);
  }
  if (unit.start == dshowfilters::kNoTime || unit.decode == dshowfilters::kNoTime) {
    sample->SetMediaTime(nullptr, nullptr);
    return;
  }
  REFERENCE_TIME decode = unit.decode;
  REFERENCE_TIME decodeEnd = unit.decode + (unit.stop != dshowfilters::kNoTime ? unit.stop - unit.start : 0);
  sample->SetMediaTime(&decode, &decodeEnd);
}

// Sleeps until the sample is due (its decode time), or until a command of the
// control thread comes (the loop answers it after this sample). While the
// filter is not running there is no stream time: it looks again every slice.
// The request event stays set until the command is answered, so a wait that
// ends on it is a command, and no poll is needed after each wait.
void CDemuxStream::WaitUntilDue(REFERENCE_TIME due) {
  if (CheckRequest(nullptr)) return;
  for (;;) {
    REFERENCE_TIME now = 0;
    DWORD waitMs = kNotRunningSliceMs;
    if (source_->RunningStreamTime(&now)) {
      if (now >= due) return;
      waitMs = MillisecondsUntil(due - now);
    }
    if (WaitForSingleObject(GetRequestHandle(), waitMs) == WAIT_OBJECT_0) return;
  }
}
