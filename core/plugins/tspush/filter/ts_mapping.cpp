// CRenderer: IOrvaTsMapping, the PID layout and the mux rate.
#include "common/debuglog.h"
#include "core/plugins/tspush/filter/ts_renderer.h"

namespace {

// The PIDs of the table in the order they are checked; a failed check stores nothing.
HRESULT CheckPids(const TsWriterSettings& wanted) {
  // This relies on the PID rows being the first three of the table and on their fields being LONG
  // members; std::get throws for a field of another type. Reordering the table changes what is
  // checked here.
  for (const TsSetting& row : std::span(kTsMappingRows).first(3)) {
    const LONG pid = wanted.*std::get<LONG TsWriterSettings::*>(row.field);
    if (pid < row.min || pid > row.max) {
      orvaDbgLog(TRACE, 0, L"CRenderer::SetOrvaTsMapping: Failed - %s PID %d out of range %d-%d", row.name, pid,
                 static_cast<int>(row.min), static_cast<int>(row.max));
      return E_INVALIDARG;
    }
  }
  // The pairs are tested in turn and the first equal one is named, so three equal PIDs are logged
  // as PMT and VIDEO. PMT 100, video 101 and audio 100 give PMT and AUDIO; null means all three
  // differ.
  const wchar_t* equal = wanted.pmtPid == wanted.videoPid     ? L"PMT and VIDEO"
                         : wanted.pmtPid == wanted.audioPid   ? L"PMT and AUDIO"
                         : wanted.videoPid == wanted.audioPid ? L"VIDEO and AUDIO"
                                                              : nullptr;
  if (!equal) return S_OK;
  orvaDbgLog(TRACE, 0, L"CRenderer::SetOrvaTsMapping: Failed - EQUAL PIDs for %s", equal);
  return E_INVALIDARG;
}

}  // namespace

HRESULT CRenderer::GetOrvaTsMapping(LONG* pmtPid, LONG* videoPid, LONG* audioPid, LONG* transportStreamId,
                                    LONG* programNumber) {
  // All five pointers are tested before the first write, so a failed call leaves the caller's
  // variables untouched.
  if (!pmtPid || !videoPid || !audioPid || !transportStreamId || !programNumber) {
    orvaDbgLog(TRACE, 0, L"CRenderer::GetOrvaTsMapping: Failed - Null pointer parameter");
    return E_POINTER;
  }
  *pmtPid = settings_.pmtPid;
  *videoPid = settings_.videoPid;
  *audioPid = settings_.audioPid;
  *transportStreamId = settings_.transportStreamId;
  *programNumber = settings_.programNumber;
  return S_OK;
}

HRESULT CRenderer::SetOrvaTsMapping(LONG pmtPid, LONG videoPid, LONG audioPid, LONG transportStreamId,
                                    LONG programNumber) {
  // The copy starts from the current settings, so the fields outside the mapping, such as the mux
  // rate, survive when the whole structure is assigned back. The new values take effect together
  // or not at all.
  TsWriterSettings wanted = settings_;
  wanted.pmtPid = pmtPid;
  wanted.videoPid = videoPid;
  wanted.audioPid = audioPid;
  wanted.transportStreamId = transportStreamId;
  wanted.programNumber = programNumber;
  const HRESULT hr = CheckPids(wanted);
  if (SUCCEEDED(hr)) settings_ = wanted;
  return hr;
}

// Loads straight into the live settings, without the working copy that SetOrvaTsMapping uses, and
// reports S_OK in every case.
HRESULT CRenderer::LoadOrvaTsMappingDefaults() {
  LoadTsMapping(&settings_);
  return S_OK;
}

HRESULT CRenderer::GetOrvaTsMuxRate(LONG* bitsPerSecond) {
  if (!bitsPerSecond) {
    orvaDbgLog(TRACE, 0, L"CRenderer::GetOrvaTsMuxRate: Failed - E_POINTER");
    return E_POINTER;
  }
  *bitsPerSecond = settings_.muxRate;
  orvaDbgLog(TRACE, 3, L"CRenderer::GetOrvaTsMuxRate: %d", settings_.muxRate);
  return S_OK;
}

HRESULT CRenderer::SetOrvaTsMuxRate(LONG bitsPerSecond) {
  // The member pointer selects the settings row whose limits apply, so the permitted range is kept
  // in the table and not here. A refusal is returned with the code that Set gave.
  const HRESULT hr = kTsSettings.Set(&settings_, &TsWriterSettings::muxRate, bitsPerSecond);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 0, L"CRenderer::SetOrvaTsMuxRate: Failed - E_INVALIDARG");
    return hr;
  }
  orvaDbgLog(TRACE, 3, L"CRenderer::SetOrvaTsMuxRate: %d", bitsPerSecond);
  return S_OK;
}
