/*
 * Opens a media file, makes one output pin for each stream found, and gives the pins' workers a
 * common reader while the filter is active. Load probes the file and keeps that reader; Pause
 * wraps it, or a newly opened one, for the connected pins; Stop drops it. Run notes a start time,
 * from which RunningStreamTime can work when the graph has no clock. State changes hold the state
 * lock, and a non-empty fileName_ marks the filter as loaded.
 */
#include "dshow/filters/demux_source.h"

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <new>
#include <vector>

#include "com/taskmem.h"
#include "dshow/filters/demux_stream.h"
#include "dshow/filters/stream_media_types.h"
#include "winbase/file.h"
#include "winbase/text.h"

namespace {

REFERENCE_TIME MonotonicNow() {
  using Ticks = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10000000>>;
  // The steady clock has an arbitrary zero, so only differences between two results mean
  // something; 1.5 s apart is 15,000,000.
  return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "Video", "Audio", then "Video 2", "Audio 2", ... for further streams of a kind.
std::wstring PinName(bool video, int numberOfKind) {
  std::wstring name = video ? L"Video" : L"Audio";
  if (numberOfKind > 1) name += L" " + std::to_wstring(numberOfKind);
  return name;
}

}  // namespace

CUnknown* CDemuxSource::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* source = new (std::nothrow) CDemuxSource(outer);
  if (!source) *result = E_OUTOFMEMORY;
  return source;
}

CDemuxSource::CDemuxSource(IUnknown* outer) : CSource(L"Demux Source", outer, CLSID_DemuxSource) {}

HRESULT CDemuxSource::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
  if (iid == IID_IDemuxSourceSettings) return GetInterface(static_cast<IDemuxSourceSettings*>(this), object);
  return CSource::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDemuxSource::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_cStateLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (!fileName_.empty()) return E_UNEXPECTED;
  const std::string path = winbase::ToNarrow(fileName);
  std::string error;
  std::unique_ptr<dshowfilters::MediaFileReader> reader = dshowfilters::MediaFileReader::Open(path, &error);
  if (!reader) {
    OutputDebugStringA(("CDemuxSource::Load: " + error + "\n").c_str());
    std::error_code ignored;
    // The error_code overload keeps a failing lookup from throwing; such a failure counts as a
    // missing file.
    return std::filesystem::exists(path, ignored) ? VFW_E_INVALID_FILE_FORMAT : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  int videoPins = 0;
  int audioPins = 0;
  for (const dshowfilters::ElementaryStream& stream : reader->Streams()) {
    const bool video = dshowfilters::IsVideo(stream);
    const std::wstring name = PinName(video, video ? ++videoPins : ++audioPins);
    HRESULT hr = S_OK;
    // The pin adds itself to the filter, which deletes it.
    if (!new (std::nothrow) CDemuxStream(&hr, this, name, stream)) hr = E_OUTOFMEMORY;
    // One failed pin undoes the whole Load. The loop ends because a pin takes itself out of
    // m_paStreams when it is deleted.
    if (FAILED(hr)) {
      while (!m_paStreams.empty()) delete m_paStreams.back();
      return hr;
    }
  }
  // Set last, so a Load that failed leaves the name empty and may be tried again.
  fileName_ = fileName;
  probedReader_ = std::move(reader);
  return S_OK;
}

HRESULT CDemuxSource::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_cStateLock);
  *fileName = nullptr;
  if (fileName_.empty()) return E_FAIL;
  const std::size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  // wmemcpy counts characters where the allocation above counts bytes; both include the
  // terminator.
  std::wmemcpy(*fileName, fileName_.c_str(), fileName_.size() + 1);
  if (type) *type = AM_MEDIA_TYPE{};
  return S_OK;
}

HRESULT CDemuxSource::SetLive(BOOL live) {
  CAutoLock lock(&m_cStateLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  live_ = live != FALSE;
  return S_OK;
}

HRESULT CDemuxSource::Pause() {
  CAutoLock lock(&m_cStateLock);
  // Only the step out of the stopped state needs a reader; pausing a running filter keeps the
  // current one and its position. It must be in place before the base Pause starts the workers
  // that fetch it.
  if (m_State == State_Stopped && !fileName_.empty()) {
    const HRESULT hr = OpenSharedReader();
    if (FAILED(hr)) return hr;
  }
  return CSource::Pause();
}

HRESULT CDemuxSource::Stop() {
  CAutoLock lock(&m_cStateLock);
  // The base class ends the workers first, and only then is their reader let go.
  const HRESULT hr = CSource::Stop();
  reader_.reset();
  return hr;
}

// The reader Load probed the file with serves the first run; later runs open
// the file again, from the top.
HRESULT CDemuxSource::OpenSharedReader() {
  // The move leaves probedReader_ null, which is what sends the next run to the open below.
  std::unique_ptr<dshowfilters::MediaFileReader> reader = std::move(probedReader_);
  if (!reader) {
    std::string error;
    reader = dshowfilters::MediaFileReader::Open(winbase::ToNarrow(fileName_), &error);
    if (!reader) {
      OutputDebugStringA(("CDemuxSource: " + error + "\n").c_str());
      return VFW_E_INVALID_FILE_FORMAT;
    }
  }
  std::vector<int> streams;
  for (CSourceStream* pin : m_paStreams) {
    // Unconnected pins have no worker to take their units, so their streams are not asked for.
    if (pin->IsConnected()) streams.push_back(static_cast<CDemuxStream*>(pin)->StreamIndex());
  }
  reader_ = std::make_shared<dshowfilters::SharedUnitReader>(std::move(reader), streams);
  return S_OK;
}

HRESULT CDemuxSource::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_cStateLock);
  // Noted before the state turns to running, so a worker that sees State_Running doesn't measure
  // from an earlier start.
  runStartTicks_ = MonotonicNow();
  return CSource::Run(tStart);
}

bool CDemuxSource::RunningStreamTime(REFERENCE_TIME* now) {
  if (m_State != State_Running) return false;
  CRefTime streamTime;
  *now = SUCCEEDED(StreamTime(streamTime)) ? streamTime.m_time : MonotonicNow() - runStartTicks_;
  return true;
}
