// CMP4Renderer: IPersistStream. Six 32-bit values in this order: mux mode,
// mux parameter, first timecode, advance duration, max video frame size,
// write-timecode-track flag. Load checks what it reads as the setters do.
#include <array>
#include <cstdint>

#include "common/debuglog.h"
#include "core/plugins/isowriter/filter/mp4_renderer.h"

namespace {

constexpr int kPersistedValues = 6;
constexpr ULONG kPersistedBytes = kPersistedValues * sizeof(int32_t);

using PersistedRecord = std::array<int32_t, kPersistedValues>;

PersistedRecord RecordOf(const MP4SinkSettings& settings) {
  return {settings.muxMode,         settings.muxParam,          settings.firstTimecode,
          settings.advanceDuration, settings.maxVideoFrameSize, settings.writeTimecodeTrack};
}

// The values the stream holds, from the first; how many were read whole.
int ReadRecord(IStream* stream, PersistedRecord* record) {
  int count = 0;
  for (int32_t& value : *record) {
    ULONG read = 0;
    if (FAILED(stream->Read(&value, sizeof value, &read)) || read != sizeof value) break;
    ++count;
  }
  return count;
}

}  // namespace

HRESULT CMP4Renderer::GetClassID(CLSID* classId) {
  if (!classId) return E_INVALIDARG;
  *classId = *kind_.clsid;
  return S_OK;
}

HRESULT CMP4Renderer::IsDirty() {
  std::lock_guard lock(settings_lock_);
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT CMP4Renderer::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_INVALIDARG;
  size->QuadPart = kPersistedBytes;
  return S_OK;
}

HRESULT CMP4Renderer::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return S_OK;
  std::lock_guard lock(settings_lock_);
  const PersistedRecord record = RecordOf(settings_);
  ULONG written = 0;
  const HRESULT hr = stream->Write(record.data(), kPersistedBytes, &written);
  if (FAILED(hr)) return hr;
  if (written != kPersistedBytes) return E_FAIL;
  if (clearDirty) dirty_ = false;
  return S_OK;
}

// The values read (a stream may end early: the fields after it stay) pass the
// checks SetMuxType and ICodecAPI apply, or nothing is taken.
HRESULT CMP4Renderer::Load(IStream* stream) {
  if (!stream) return S_OK;
  if (IsSinkOpen()) return E_FAIL;
  std::lock_guard lock(settings_lock_);
  PersistedRecord record = RecordOf(settings_);
  const int count = ReadRecord(stream, &record);
  MP4SinkSettings loaded = settings_;
  const HRESULT checked =
      CheckMuxType(record[0], kind_.broadcast) == S_OK &&
              kMP4SinkSettings.Set(&loaded, &MP4SinkSettings::advanceDuration, record[3]) == S_OK &&
              kMP4SinkSettings.Set(&loaded, &MP4SinkSettings::maxVideoFrameSize, record[4]) == S_OK &&
              kMP4SinkSettings.Set(&loaded, &MP4SinkSettings::writeTimecodeTrack, record[5] != 0) == S_OK
          ? S_OK
          : E_INVALIDARG;
  if (checked != S_OK) {
    orvaDbgLog(ERROR, 0, L"CMP4Renderer::Load: Error: the stream holds a value this writer refuses (mux mode %d)",
               record[0]);
    return checked;
  }
  loaded.muxMode = record[0];
  loaded.muxParam = record[1];
  loaded.firstTimecode = record[2];
  settings_ = loaded;
  split_audio_allowed_ = false;
  orvaDbgLog(TRACE, 1, L"CMP4Renderer::Load: %d values", count);
  return S_OK;
}
