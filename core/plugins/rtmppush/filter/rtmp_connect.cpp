// CRenderer: connecting the sink and starting the publication. A host may
// connect ahead of the graph (ConnectServer); otherwise pausing the graph
// connects. The tracks of the connected pins are added as soon as the graph
// pauses with the sink open: a source may deliver while the graph is paused,
// and those samples must find their tracks.
#include <exception>

#include "com/errorinfo.h"
#include "common/debuglog.h"
#include "core/plugins/rtmppush/filter/rtmp_media_types.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"
#include "strmbase/evcode.h"
#include "winbase/text.h"

namespace {

constexpr int kConnectAuthenticationRefused = 4;
constexpr DWORD kErrorInvalidPassword = 86;  // the Win32 code a refused authentication reports as

}  // namespace

HRESULT CRenderer::ConnectServer() {
  orvaDbgLog(TRACE, 1, L"CRenderer::ConnectServer");
  if (!Sink()) return E_FAIL;
  if (Sink()->IsInited()) {
    // Asked again while the publication is up: nothing to do.
    if (Sink()->GetSinkStatus() == SINK_READY) return S_OK;
    return ConnectFailed({});
  }
  try {
    RTMPSinkSettings sinkSettings;
    std::string problem;
    if (!BuildSinkSettings(settings_, &sinkSettings, &problem)) return ConnectFailed(problem);
    connection_time_ms_ = 0;
    const bool video = GetPinTrackFormat(&sinkSettings.videoFormat, kRtmpVideoPin);
    const bool audio = GetPinTrackFormat(&sinkSettings.audioFormat, kRtmpAudioPin);
    if (!video && !audio)
      orvaDbgLog(TRACE, 1, L"CRenderer::ConnectServer No Audio/Video Input - trying to connect anyway.");

    CBaseFilter::NotifyEvent(EC_LOADSTATUS, AM_LOADSTATUS_CONNECTING, 0);
    tracks_added_ = false;  // a new publication starts without tracks
    const int result = Sink()->Init(&sinkSettings, &connection_time_ms_);
    if (result == 0) {
      orvaDbgLog(TRACE, 1, L"CRenderer::ConnectServer OK");
      connected_ = true;
      if (connection_time_ms_ != 0) {
        orvaDbgLog(TRACE, 1, L"CRenderer::ConnectServer: time for connection response: %i",
                   static_cast<int>(connection_time_ms_));
      }
      CBaseFilter::NotifyEvent(EC_LOADSTATUS, AM_LOADSTATUS_OPENING, 0);
      return S_OK;
    }
    if (result == kConnectAuthenticationRefused) {
      return ReportConnectError(Sink()->GetConnectError(), HRESULT_FROM_WIN32(kErrorInvalidPassword));
    }
  } catch (const std::exception&) {
    orvaDbgLog(ERROR, 0, L"*** Exception in CRenderer::ConnectServer()");
  }
  return ConnectFailed(Sink()->GetConnectError());
}

// A failed connection: with reconnect on start the sink keeps trying by
// itself; otherwise every further sample is refused until the graph stops.
// The caller learns why from the error info.
HRESULT CRenderer::ConnectFailed(const std::string& reason) {
  if (settings_.reconnectOnStart) return S_OK;
  DisconnectServer();
  rendering_failed_ = true;
  return ReportConnectError(reason, E_FAIL);
}

HRESULT CRenderer::ReportConnectError(const std::string& reason, HRESULT hr) {
  if (reason.empty()) return hr;
  return com::ReportError(L"RTMP writer", winbase::ToWide(reason).c_str(), IID_IRTMPOptions, hr);
}

HRESULT CRenderer::DisconnectServer() {
  connected_ = false;
  if (Sink()) Sink()->Close();
  return S_OK;
}

HRESULT CRenderer::PrepareRendering() {
  HRESULT hr = S_OK;
  try {
    if (IsSinkOpen() && !connected_) return S_OK;
    if (Sink()->GetSinkStatus() != SINK_READY) hr = ConnectServer();
    if (hr == S_OK && IsSinkOpen()) AddTracks();
  } catch (const std::exception&) {
    orvaDbgLog(ERROR, 0, L"*** Exception in CRenderer::PrepareRendering()");
  }
  return hr;
}

HRESULT CRenderer::StartRendering() {
  orvaDbgLog(TRACE, 1, L"CRenderer::StartRendering");
  try {
    const LONGLONG startTime = GetStartTime();
    Sink()->SetAbsoluteTimeBase(startTime);
    if (settings_.absoluteTimestamps != 0) {
      const LONGLONG reference = static_cast<LONGLONG>(settings_.absoluteTimestamps) * 1000;
      orvaDbgLog(TRACE, 1, L"CRenderer::StartRendering: Absolute Time Ref: %I64d  Null: %I64d  Diff: %I64d", startTime,
                 reference, startTime - reference);
    }
    // An open sink that ConnectServer did not leave connected is only
    // expected while it reconnects (reconnect on start); then the tracks are
    // still added so the stream starts once the server is back.
    const int status = Sink()->GetSinkStatus();
    if (IsSinkOpen() && !connected_ && status != SINK_RECONNECTION) {
      orvaDbgLog(ERROR, 0, L"RTMPRenderer::StartRendering: FAILED isinited: %d  half_connect: %d", 1,
                 connected_ ? 1 : 0);
      return E_FAIL;
    }
    if (status != SINK_READY) {
      const HRESULT hr = ConnectServer();
      if (FAILED(hr)) return hr;
    }
    AddTracks();
    if (connected_) {
      orvaDbgLog(TRACE, 1, L"CRenderer::StartRendering: SendNotifyEventStatus");
      Sink()->SendCurrentStatusEvent();
    }
    connected_ = false;
    CBaseFilter::NotifyEvent(EC_LOADSTATUS, AM_LOADSTATUS_OPEN, 0);
  } catch (const std::exception&) {
    orvaDbgLog(ERROR, 0, L"*** Exception in CRenderer::StartRendering()");
  }
  return S_OK;
}

void CRenderer::AddTracks() {
  if (tracks_added_) return;
  tracks_added_ = true;
  Sink()->Lock();
  BS::TrackFormat video;
  if (GetPinTrackFormat(&video, kRtmpVideoPin)) Sink()->AddTrack(video, BS::kTrackVideo, nullptr);
  BS::TrackFormat audio;
  if (GetPinTrackFormat(&audio, kRtmpAudioPin)) Sink()->AddTrack(audio, BS::kTrackAudio, nullptr);
  Sink()->Unlock();
}
