// The control's commands on the audio levels and volumes, the preview
// frames and the snapshots.
//
// Threads: the host's thread, and its meter thread for GetAudioLevel; the
// engine guards the levels and the preview frame.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/control/dispatch_values.h"
#include "engine/control/engine_control.h"

namespace engine {

HRESULT CTestDLG2::get_AudioVolume(LONG* volume) {
  if (volume) *volume = engine_->GetAudioVolume();
  return S_OK;
}

HRESULT CTestDLG2::put_AudioVolume(LONG volume) { return engine_->SetAudioVolume(static_cast<int>(volume)); }

HRESULT CTestDLG2::get_AudioPreviewVolume(LONG* volume) {
  if (volume) *volume = engine_->GetAudioPreviewVolume();
  return S_OK;
}

HRESULT CTestDLG2::put_AudioPreviewVolume(LONG volume) {
  return engine_->SetAudioPreviewVolume(static_cast<int>(volume));
}

HRESULT CTestDLG2::get_AudioLevel(LONG* level) {
  if (level) *level = (engine_->GetAudioLevel(0) + engine_->GetAudioLevel(1)) / 2;
  return S_OK;
}

HRESULT CTestDLG2::GetAudioLevel(LONG channel, LONG* level) {
  if (level) *level = engine_->GetAudioLevel(static_cast<int>(channel));
  return S_OK;
}

// The caller's buffer comes with its size: the frame is copied only when it
// fits. A windowless host gets the frame fetched last (nothing before the first).
HRESULT CTestDLG2::GetPreviewImage(CHAR* buffer, LONG size) {
  if (!buffer) return S_OK;
  std::vector<BYTE> frame;
  int width = 0, height = 0;
  if (fetcher_.Running()) {
    if (!fetcher_.LatestFrame(frame, width, height)) return S_OK;
  } else if (const HRESULT hr = engine_->GetPreviewFrame(frame, width, height); FAILED(hr)) {
    return hr;
  }
  if (size < 0 || frame.size() > static_cast<std::size_t>(size)) return E_INVALIDARG;
  std::memcpy(buffer, frame.data(), frame.size());
  return S_OK;
}

HRESULT CTestDLG2::GetPreviewDimensions(LONG* width, LONG* height, LONG* size) {
  if (!width || !height || !size) return S_OK;
  const EngineSettings settings = engine_->Settings();
  *width = settings.m_videoWidth[0];
  *height = settings.m_videoHeight[0];
  const int bytesPerPixel = std::wcstol(engine_->GetConfig(L"SampleGrabberRGB32").c_str(), nullptr, 10) >= 1 ? 4 : 3;
  *size = *width * *height * bytesPerPixel;
  return S_OK;
}

HRESULT CTestDLG2::MakeSnapshotJpegBase64(BSTR* base64) {
  std::wstring text;
  const HRESULT hr = engine_->GetSnapshotBase64(text);
  if (SUCCEEDED(hr) && base64) *base64 = NewBstr(text);
  return hr;
}

HRESULT CTestDLG2::SaveSnapshot(BSTR path) { return engine_->SaveSnapshot(TextOf(path)); }

}  // namespace engine
