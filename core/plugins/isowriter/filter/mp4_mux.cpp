// CMP4Renderer: IMP4Mux, IOrvaStartTimecode and IFileSinkFilter.
#include <cstring>
#include <cwchar>

#include "com/taskmem.h"
#include "common/debuglog.h"
#include "core/plugins/isowriter/filter/mp4_renderer.h"
#include "core/plugins/isowriter/sink/mp4_sink.h"

namespace {

// Win32's ERROR_FILENAME_EXCED_RANGE, returned as it is.
constexpr HRESULT kFileNameTooLong = 206;

}  // namespace

// The sink must be closed, and kind_.broadcast decides which modes CheckMuxType lets through. Both
// checks come before the lock, so a refused value leaves the old mode and the dirty flag as they
// were. LoadInitialMuxType relies on this and falls back to mode 0 on anything but S_OK.
HRESULT CMP4Renderer::SetMuxType(int value) {
  if (IsSinkOpen()) return E_FAIL;
  if (CheckMuxType(value, kind_.broadcast) != S_OK) {
    orvaDbgLog(ERROR, 0, L"SetMuxType %d refused: not a mode this writer writes (MOOV in advance needs 6 to 8)", value);
    return E_INVALIDARG;
  }
  orvaDbgLog(TRACE, 1, L"SetMuxType %d", value);
  std::lock_guard lock(settings_lock_);
  settings_.muxMode = value;
  // The constructor and Load clear this too whenever they take a mode, which keeps the framework's
  // audio merging off.
  split_audio_allowed_ = false;
  dirty_ = true;
  return S_OK;
}

// The value is stored without a range check. An open sink gives E_UNEXPECTED here, where
// SetMuxType gives E_FAIL.
HRESULT CMP4Renderer::SetMuxParam(int value) {
  if (IsSinkOpen()) return E_UNEXPECTED;
  std::lock_guard lock(settings_lock_);
  settings_.muxParam = value;
  dirty_ = true;
  return S_OK;
}

// A null pointer is allowed and still answers S_OK, as in GetMuxParam; the two timecode getters
// below return E_POINTER for it.
HRESULT CMP4Renderer::GetMuxType(int* value) {
  std::lock_guard lock(settings_lock_);
  if (value) *value = settings_.muxMode;
  return S_OK;
}

HRESULT CMP4Renderer::GetMuxParam(int* value) {
  std::lock_guard lock(settings_lock_);
  if (value) *value = settings_.muxParam;
  return S_OK;
}

HRESULT CMP4Renderer::GetFirstTimecode(int* frame) {
  if (!frame) return E_POINTER;
  std::lock_guard lock(settings_lock_);
  *frame = settings_.firstTimecode;
  return S_OK;
}

HRESULT CMP4Renderer::GetWriteTimecodeTrack(bool* write) {
  if (!write) return E_POINTER;
  std::lock_guard lock(settings_lock_);
  *write = settings_.writeTimecodeTrack != 0;
  return S_OK;
}

// Accepted while recording as well: OpenSink hands the sink a copy of the settings, so a new value
// counts from the next OpenSink. startTimecodeGiven stays as it is, so this call alone does not
// make GetStartTimecode report the frame.
HRESULT CMP4Renderer::SetFirstTimecode(int frame) {
  std::lock_guard lock(settings_lock_);
  settings_.firstTimecode = frame;
  dirty_ = true;
  return S_OK;
}

HRESULT CMP4Renderer::SetWriteTimecodeTrack(bool write) {
  std::lock_guard lock(settings_lock_);
  settings_.writeTimecodeTrack = write ? 1 : 0;
  dirty_ = true;
  return S_OK;
}

// Until a start timecode is given, all three outputs are 0 and the result is still S_OK.
// SetStartTimecode refuses a rate of 0, so a caller can tell "not given" by the rate.
HRESULT CMP4Renderer::GetStartTimecode(LONGLONG* frame, int* rate, int* dropFrame) {
  if (!frame || !rate || !dropFrame) {
    orvaDbgLog(TRACE, 1, L"GetStartTimecode: Failed - NULL pointer parameter");
    return E_POINTER;
  }
  std::lock_guard lock(settings_lock_);
  const bool given = settings_.startTimecodeGiven != 0;
  *frame = given ? settings_.firstTimecode : 0;
  *rate = given ? settings_.timecodeRate : 0;
  *dropFrame = given ? settings_.dropFrame : 0;
  orvaDbgLog(TRACE, 1, L"GetStartTimecode: t %I64d \t r %d \t d %d", *frame, *rate, *dropFrame);
  return S_OK;
}

HRESULT CMP4Renderer::SetStartTimecode(LONGLONG frame, int rate, int dropFrame) {
  if (frame < 0 || rate <= 0 || dropFrame < 0) {
    orvaDbgLog(TRACE, 1, L"SetStartTimecode: Error invalid argument t %I64d \t r %d \t d %d", frame, rate, dropFrame);
    return E_INVALIDARG;
  }
  std::lock_guard lock(settings_lock_);
  // The field has 32 bits, so only the low half of the frame number is kept: 4294967301 (2^32 + 5)
  // is stored as 5.
  settings_.firstTimecode = static_cast<LONG>(static_cast<uint32_t>(frame));
  settings_.timecodeRate = rate;
  settings_.dropFrame = dropFrame;
  settings_.startTimecodeGiven = 1;
  orvaDbgLog(TRACE, 1, L"SetStartTimecode: t %I64d \t r %d \t d %d", frame, rate, dropFrame);
  return S_OK;
}

// While recording the name is that of the next recording started on the fly.
HRESULT CMP4Renderer::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return S_OK;
  // With the sink open, settings_ is not touched here, so GetCurFile goes on returning the name
  // set before.
  if (IsSinkOpen()) {
    Sink().SetNextFileName(fileName);
    return S_OK;
  }
  std::lock_guard lock(settings_lock_);
  const HRESULT hr = kMP4SinkSettings.SetText(&settings_, &MP4SinkSettings::fileName, fileName);
  // Whatever SetText objects to comes back as 206, a positive number that SUCCEEDED() takes for
  // success; callers have to compare with S_OK.
  return hr == S_OK ? S_OK : kFileNameTooLong;
}

// The media type is zeroed first, even when no name is asked for or the call then fails. The
// caller owns the returned string and frees it with CoTaskMemFree.
HRESULT CMP4Renderer::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  if (type) std::memset(type, 0, sizeof *type);
  if (!fileName) return S_OK;
  std::lock_guard lock(settings_lock_);
  // A name of one character counts as no name, like an empty one, and *fileName is then left
  // unwritten.
  if (settings_.fileName.size() < 2) return E_FAIL;
  // The extra character is the terminator: "a.mp4" has 5 characters, so 6 are copied, 12 bytes
  // with Windows' 2-byte wchar_t.
  const std::size_t bytes = (settings_.fileName.size() + 1) * sizeof(wchar_t);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  std::memcpy(*fileName, settings_.fileName.c_str(), bytes);
  return S_OK;
}
