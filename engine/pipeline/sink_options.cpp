// The writer options of a writer set-up: the ICodecAPI properties of the
// MP4, TS and RTMP writers (each skipped when its condition fails or the
// writer does not support it), the writer mode and the RTMP connection
// options. Credentials go to the RTMP writer through IRTMPOptions and are
// never logged. Runs on the thread that builds the graph.
#include "com/codecapi.h"
#include "common/debuglog.h"
#include "core/plugins/isowriter/filter/mp4_properties.h"
#include "core/plugins/rtmppush/filter/rtmp_interfaces.h"
#include "core/plugins/rtmppush/filter/rtmp_properties.h"
#include "core/plugins/tspush/filter/ts_properties.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/sink_setup_steps.h"
#include "writer/interfaces.h"

namespace engine {
namespace {

// The property's GUID from the writers' tables.
GUID WriterProperty(const wchar_t* name) {
  // The tables are searched in the order MP4, TS, RTMP and the first match wins, so a name present
  // in two of them resolves to the earlier one. A name found in none gives GUID_NULL, not an
  // error.
  for (std::span<const CodecProperty> table :
       {std::span<const CodecProperty>(kMP4WriterProperties), std::span<const CodecProperty>(kTsWriterProperties),
        std::span<const CodecProperty>(kRTMPWriterProperties)}) {
    if (const CodecProperty* property = FindProperty(table, std::wstring_view(name))) return property->id;
  }
  return GUID_NULL;
}

// Turns a property name and a number into one ICodecAPI::SetValue call. The api pointer is
// borrowed and used without a null check, so the caller needs a non-null one that it keeps
// referenced while this object is in use.
struct PropertyWrite {
  ICodecAPI* api;
  HRESULT Set(const wchar_t* name, VARTYPE type, LONGLONG value, bool checkSupport = true) const {
    const GUID id = WriterProperty(name);
    // S_FALSE is a success code that differs from S_OK. An unsupported property therefore stays
    // silent in both helpers below: SetLogged wants exactly S_OK, and SetReportingFailure wants a
    // failure.
    if (checkSupport && api->IsSupported(&id) != S_OK) return S_FALSE;
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = type;
    // The union member written has to match vt, since the writer reads the value by its type. A
    // VT_BOOL needs VARIANT_TRUE, which is -1, so a setting of 1 is converted rather than copied.
    // VT_I4 takes the default branch.
    switch (type) {
      case VT_BOOL: variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
      case VT_I8: variant.llVal = value; break;
      case VT_UI4: variant.ulVal = static_cast<ULONG>(value); break;
      case VT_INT: variant.intVal = static_cast<INT>(value); break;
      default: variant.lVal = static_cast<LONG>(value); break;
    }
    return api->SetValue(&id, &variant);
  }
  // Logs `format` with the value after a successful set.
  void SetLogged(const wchar_t* name, VARTYPE type, LONGLONG value, const wchar_t* format, DWORD level = 2,
                 bool checkSupport = true) const {
    // The log shows the number the caller passed, cut to int, not what the VARIANT held: a flag of
    // 1 is logged as 1 although -1 was sent.
    if (Set(name, type, value, checkSupport) == S_OK) orvaDbgLog(TRACE, level, format, static_cast<int>(value));
  }
  // Logs `format` with the HRESULT after a failed set.
  void SetReportingFailure(const wchar_t* name, VARTYPE type, LONGLONG value, const wchar_t* format) const {
    const HRESULT hr = Set(name, type, value);
    if (FAILED(hr)) orvaDbgLog(TRACE, 1, format, hr);
  }
};

// Folds two settings into one number: 0 when no timecode is written, 1 for timecode without the
// system time, 2 with it. The system time setting alone has no effect here.
int TimecodeTrackMode(const EngineSettings& settings) {
  if (!settings.m_mp4WriteTimecode) return 0;
  return settings.m_useSystemTimeAsTimecode ? 2 : 1;
}

// Runs for whatever writer SetupSink made, not just the MP4 one; the support check in Set drops
// what the writer does not know.
void SetFileProperties(const PropertyWrite& write, const EngineSettings& s) {
  if (s.m_udpPacketSize > 0)
    write.SetLogged(L"PROPID_orvaUDPPacketSize", VT_INT, s.m_udpPacketSize, L"UDPPacketSize %d", 1);
  // The support check is turned off here, so SetValue is called even on a writer that would not
  // report the property, and its result alone decides whether the line is logged.
  if (s.m_mp4SegmentDuration > 0) {
    write.SetLogged(L"PROPID_orvaMP4MuxerSegmentDuration", VT_I8, s.m_mp4SegmentDuration, L"MP4SegmentDuration %d", 2,
                    false);
  }
  if (s.m_mp4MuxMode > 0) {
    // Mode 1 becomes 0x200, mode 2 becomes 0x100, and a higher mode becomes 0, which is still
    // sent. The log below prints the setting, not this mapped value.
    const int muxType = s.m_mp4MuxMode == 1 ? 0x200 : s.m_mp4MuxMode == 2 ? 0x100 : 0;
    if (write.Set(L"PROPID_orvaMP4MuxerMuxType", VT_I4, muxType, false) == S_OK) {
      orvaDbgLog(TRACE, 2, L"mp4_mux mode %d", s.m_mp4MuxMode);
    }
  }
  write.SetLogged(L"PROPID_orvaMP4MuxerFastStart", VT_BOOL, s.m_mp4MuxerFastStart,
                  L"Setting option MP4MuxerFastStart: %d");
  write.SetLogged(L"PROPID_orvaMP4MuxerFilenameMode", VT_I4, s.m_mp4MuxerFilenameMode,
                  L"Setting option MP4MuxerFilenameMode: %d");
  write.SetLogged(L"PROPID_orvaMP4MuxerResyncVideoToAudioSamples", VT_BOOL, s.m_mp4ResyncVideoToAudioSamples,
                  L"Setting option MP4MuxerResyncVideoToAudioSamples: %d");
  write.SetLogged(L"PROPID_orvaMP4MuxerAMF0TimecodeTrack", VT_I4, TimecodeTrackMode(s),
                  L"Setting option MP4MuxerAMF0TimecodeTrack: %d");
  write.SetLogged(L"PROPID_orvaMP4MuxerAMF0TimecodeInterval", VT_I4, s.m_timecodeInterval,
                  L"Setting option MP4MuxerAMF0TimecodeInterval: %d");
  write.SetLogged(L"PROPID_orvaMP4MuxerAMF0FirstTimecode", VT_I4, 0, L"Setting option MP4MuxerAMF0FirstTimecode: %d");
  write.SetLogged(L"PROPID_orvaMP4MuxerRecordOnTheFly", VT_BOOL, s.m_mp4RecordOnTheFly,
                  L"Setting option MP4MuxerRecordOnTheFly: %d");
}

void SetRtmpProperties(const PropertyWrite& write, const EngineSettings& s) {
  write.SetLogged(L"PROPID_orvaRTMPWPublishMode", VT_I4, s.m_rtmpPublishMode, L"Setting option RTMPPublishMode: %d");
  write.SetLogged(L"PROPID_orvaRTMPWUnlimitedReconnect", VT_BOOL, s.m_useUnlimitedReconnect,
                  L"Setting option RTMPUnlimitedReconnect: %d");
  // For the three timeouts a negative setting leaves the writer's own value in place, while 0 is a
  // real value and is passed on.
  if (s.m_tcpSendTimeout >= 0) {
    write.SetLogged(L"PROPID_orvaRTMPWSendTimeout", VT_I4, s.m_tcpSendTimeout, L"Setting option RTMPSendTimeout: %d");
  }
  if (s.m_tcpReceiveTimeout >= 0) {
    write.SetLogged(L"PROPID_orvaRTMPWReceiveTimeout", VT_I4, s.m_tcpReceiveTimeout,
                    L"Setting option RTMPReceiveTimeout: %d");
  }
  if (s.m_tcpConnectTimeout >= 0) {
    write.SetLogged(L"PROPID_orvaRTMPWConnectTimeout", VT_I4, s.m_tcpConnectTimeout,
                    L"Setting option RTMPConnectTimeout: %d");
  }
  write.SetLogged(L"PROPID_orvaRTMPWAllowFallbackPorts", VT_BOOL, s.m_rtmpAllowFallbackPorts,
                  L"Setting option RTMPAllowFallbackPorts: %d");
  write.SetLogged(L"PROPID_orvaRTMPWAllowFallbackTunnelPorts", VT_BOOL, s.m_rtmpAllowFallbackTunnelPorts,
                  L"Setting option RTMPAllowFallbackTunnelPorts: %d");
  // A string does not fit PropertyWrite::Set, which carries numbers, so the same support check and
  // set are spelled out here. An empty setting leaves the writer's own agent string.
  if (!s.m_rtmpClientAgentString.empty()) {
    const GUID id = WriterProperty(L"PROPID_orvaRTMPWUserAgentString");
    if (write.api->IsSupported(&id) == S_OK) {
      CComVariant agent;
      agent.vt = VT_BSTR;
      // The CComVariant owns this string from here on and frees it when it goes out of scope, so
      // it must not be freed separately.
      agent.bstrVal = SysAllocString(s.m_rtmpClientAgentString.c_str());
      if (write.api->SetValue(&id, &agent) == S_OK) {
        orvaDbgLog(TRACE, 2, L"Setting option RTMPUserAgentString: %s", s.m_rtmpClientAgentString.c_str());
      }
    }
  }
  write.SetReportingFailure(L"PROPID_orvaRTMPWReconnectOnStart", VT_BOOL, s.m_useReconnectOnStart,
                            L"Rtmp Reconnect On Start (PROPID_orvaRTMPWReconnectOnStart) failed: 0x%X");
  write.SetReportingFailure(L"PROPID_orvaRTMPWBufferOverflowMode", VT_UI4, s.m_rtmpBufferOverflowMode,
                            L"Rtmp Overflow Mode (PROPID_orvaRTMPWBufferOverflowMode) failed: 0x%X");
}

// The segment size can already be 0 here: WriterSettings in sink_setup.cpp clears it in the copy
// of the settings when the destination has no '%' and the host did not ask for segments. The 0 is
// still sent, because none of these properties has a condition on its setting.
void SetHlsProperties(const PropertyWrite& write, const EngineSettings& s) {
  write.SetReportingFailure(L"PROPID_orvaHLSWriterSegmentSize", VT_I4, s.m_hlsMaxSegmentLength,
                            L"HLS Segment Size (PROPID_orvaHLSWriterSegmentSize) failed: 0x%X");
  write.SetReportingFailure(L"PROPID_orvaHLSWriterDeleteSegments", VT_I4, s.m_hlsMaxNumberOfSegments,
                            L"HLS Delete Segments (PROPID_orvaHLSWriterDeleteSegments) failed: 0x%X");
  write.SetReportingFailure(L"PROPID_orvaHLSWriterDelaySegments", VT_I4, s.m_hlsDelayOfSegments,
                            L"HLS Delay Segments (PROPID_orvaHLSWriterDelaySegments) failed: 0x%X");
  write.SetReportingFailure(L"PROPID_orvaHLSWriterWritePlaylistWithAllChunks", VT_I4, s.m_hlsWritePlaylistWithAllChunks,
                            L"HLS Write Playlist With All Chunks (PROPID_orvaHLSWriterWritePlaylistWithAllChunks) "
                            L"failed: 0x%X");
  write.SetReportingFailure(L"PROPID_orvaHLSWriterChunksInPlaylist", VT_I4, s.m_hlsMaxNumberOfChunksInPlaylist,
                            L"HLS Chunks In Playlist (PROPID_orvaHLSWriterChunksInPlaylist) failed: 0x%X");
}

// "user:password" split at the first ':'; without one the whole text is the password.
std::pair<std::wstring, std::wstring> SplitCredentials(const std::wstring& auth) {
  // Only the first colon separates, so a password may contain more of them: "u:p:q" gives "u" and
  // "p:q". An empty text gives two empty strings.
  const std::size_t colon = auth.find(L':');
  if (colon == std::wstring::npos) return {std::wstring(), auth};
  return {auth.substr(0, colon), auth.substr(colon + 1)};
}

// Support for the interval property stands for the whole reconnection feature. Without it, or
// without ICodecAPI, neither the attempts nor the interval is touched.
void SetReconnection(IRTMPOptions* options, ICodecAPI* api, const EngineSettings& s) {
  if (!api) return;
  const GUID interval = WriterProperty(L"PROPID_orvaRTMPWReconnectInterval");
  if (api->IsSupported(&interval) != S_OK) return;
  if (s.m_useInternalReconnect == 1 || s.m_useInternalReconnect == 2) {
    orvaDbgLog(TRACE, 1, L"SinkOption: InternalReconnect");
    options->SetReconnectInterval(s.m_reconnectPeriod);
    // With unlimited reconnecting on, no attempt count is set; that switch was already sent as its
    // own property by SetRtmpProperties, which SetupSink reaches first.
    if (s.m_useUnlimitedReconnect == 0) options->SetReconnectAttempts(s.m_reconnectAttempts);
    return;
  }
  orvaDbgLog(TRACE, 1, L"SinkOption: No Reconnect");
  // Both are set to zero explicitly, so that values the writer already holds do not stay in force.
  options->SetReconnectAttempts(0);
  options->SetReconnectInterval(0);
}

// A writer without ICodecAPI is accepted: it only gets a warning in the log, and the set-up goes
// on.
void SetTimecodeProperties(ICodecAPI* api, const EngineSettings& s) {
  if (!api) {
    orvaDbgLog(TRACE, 1, L"SinkOption: Warning: old rtmp renderer: no ICodecAPI");
    return;
  }
  const PropertyWrite write{api};
  write.SetLogged(L"PROPID_orvaRTMPWWriteTimecode", VT_BOOL, s.m_rtmpWriteTimecode,
                  L"SinkOption: RTMPWriteTimecode %d");
  write.SetLogged(L"PROPID_orvaRTMPWTimecodeInterval", VT_INT, s.m_timecodeInterval,
                  L"SinkOption: TimecodeInterval %d");
  write.SetLogged(L"PROPID_orvaRTMPWUseSystemTimeAsTimecode", VT_BOOL, s.m_useSystemTimeAsTimecode,
                  L"SinkOption: UseSystemTimeAsTimecode %d");
}

}  // namespace

// Needs a non-null api; SetupSink calls it only when the writer has one. Nothing is returned, so a
// property the writer refuses does not stop the set-up.
void SetWriterProperties(ICodecAPI* api, const EngineSettings& settings) {
  const PropertyWrite write{api};
  SetFileProperties(write, settings);
  SetRtmpProperties(write, settings);
  SetHlsProperties(write, settings);
}

// Unlike SetWriterProperties, this accepts a null api. What a writer gets depends on the
// interfaces it answers for: ISinkMode brings the audio delay, IRTMPOptions everything after the
// early return, and live mode needs both. SetupSink calls it before ConnectServer, so the
// connection is made with these options in place.
void SetWriterModes(IBaseFilter* writer, ICodecAPI* api, const EngineSettings& s) {
  CComQIPtr<IRTMPOptions> options(writer);
  if (CComQIPtr<ISinkMode> mode(writer); mode) {
    orvaDbgLog(TRACE, 2, L"SinkOption: SetAudioDelay %d", s.m_audioDelay);
    mode->SetAudioDelay(s.m_audioDelay);
    // Live mode is set only for source numbers 0 to 99. Source 3 gets it; the screen capture
    // source 100, or a negative number, leaves the writer's mode alone.
    if (options && s.m_videoSource[0] >= 0 && s.m_videoSource[0] <= 99) {
      orvaDbgLog(TRACE, 2, L"SinkOption: Setting Live Mode %d", s.m_liveMode);
      mode->SetLiveMode(s.m_liveMode != 0);
    }
  }
  if (!options) return;
  if (s.m_outBufferSize >= 0) {
    orvaDbgLog(TRACE, 2, L"SinkOption: OutputBufferSize %d", s.m_outBufferSize);
    options->SetOutputBufferSize(s.m_outBufferSize);
  }
  if (s.m_outPacketSize >= 0) {
    orvaDbgLog(TRACE, 2, L"SinkOption: OutputPacketSize %d", s.m_outPacketSize);
    options->SetOutputPacketSize(s.m_outPacketSize);
  }
  // Three states in one int: negative keeps the writer's choice, 0 turns the option off, and any
  // other value turns it on.
  if (s.m_tcpNoDelay >= 0) {
    orvaDbgLog(TRACE, 2, L"SinkOption: TcpNoDelay %d", s.m_tcpNoDelay);
    options->SetTcpNoDelay(s.m_tcpNoDelay != 0);
  }
  if (s.m_socketBufferSize >= 0) {
    orvaDbgLog(TRACE, 2, L"SinkOption: SocketBufferSize %d", s.m_socketBufferSize);
    options->SetSocketBufferSize(s.m_socketBufferSize);
  }
  orvaDbgLog(TRACE, 2, L"SinkOption: Authentication");
  // Both calls are made even when m_auth is empty, which hands over two empty strings. The log
  // line above names the step only, so that the text itself stays out of the log.
  const auto [user, password] = SplitCredentials(s.m_auth);
  options->SetUserName(user.c_str());
  options->SetPassword(password.c_str());
  SetReconnection(options, api, s);
  SetTimecodeProperties(api, s);
  orvaDbgLog(TRACE, 3, L"SinkOption: end.");
}

// On and off are two separate properties, and the value sent is 0 for both, so the choice of
// property carries the request. Support is not checked first: the failure has to reach
// SwitchSniffing, which selects the fallback method when enabling fails.
HRESULT SetSniffing(ICodecAPI* api, bool on) {
  const GUID id = WriterProperty(on ? L"PROPID_orvaRTMPWSniffingOn" : L"PROPID_orvaRTMPWSniffingOff");
  CComVariant value;
  value.vt = VT_INT;
  value.intVal = 0;
  return api->SetValue(&id, &value);
}

HRESULT ReadTimeForConnectionResponse(ICodecAPI* api, int& milliseconds) {
  const GUID id = WriterProperty(L"PROPID_orvaRTMPWTimeForConnectionResponse");
  // On S_FALSE or a failure the output keeps the caller's value. ConnectRtmpWriter starts it at 0
  // and stores it only on S_OK, so the setting then stays at the 0 it was reset to before
  // connecting.
  if (api->IsSupported(&id) != S_OK) return S_FALSE;
  CComVariant value;
  const HRESULT hr = api->GetValue(&id, &value);
  if (SUCCEEDED(hr)) milliseconds = value.lVal;
  return hr;
}

}  // namespace engine
