// CRenderer: the RTMP network writer filter. Two input pins, "Video" (H.264)
// and "Audio" (AAC), feed its CRTMPSink, which publishes them to one RTMP or
// RTMPT server. A host gives it the destination through IFileSinkFilter,
// configures it through IRTMPOptions, ITimecode and ISinkMode, and may ask it
// to connect (IRTMPOptions::ConnectServer) before the graph runs; otherwise
// pausing the graph connects.
//
// Threads: the host's or graph's control thread runs the interfaces,
// ConnectServer, PrepareRendering and StartRendering (the last two under the
// filter lock); the upstream streaming threads run OnReceived after each
// sample; the sink's threads call the event forwarder. The settings are
// touched only by the control thread. stats_lock_ guards the statistics copy
// and is taken alone (never while another lock is taken in this file); the
// sink's locks are taken inside the sink's calls only.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "com/codecapi.h"
#include "common/codec_properties.h"
#include "core/plugins/rtmppush/filter/renderer_settings.h"
#include "core/plugins/rtmppush/filter/rtmp_interfaces.h"
#include "core/plugins/rtmppush/sink/rtmp_sink.h"
#include "writer/base_renderer.h"

class CRenderer : public BS::CBaseRenderer,
                  public IFileSinkFilter,
                  public ISinkMode,
                  public ISpecifyPropertyPages,
                  public IRTMPOptions,
                  public ITimecode,
                  public IRTMPStatusNotify,
                  public IRTMPMetadataSink,
                  public IRTMPCommandSink,
                  public ICodecAPI {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  CRenderer(IUnknown* outer, HRESULT* result);
  ~CRenderer() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // BS::CBaseRenderer
  void OnReceived() override;
  HRESULT PrepareRendering() override;
  HRESULT StartRendering() override;
  HRESULT CheckMediaType(const CMediaType* type, int pinIndex) override;
  HRESULT GetMediaType(int position, CMediaType* type, int pinIndex) override;

  // ICodecProp: the debug-log target a host hands in.
  HRESULT SetProp(REFGUID property, void* value) override;
  HRESULT GetProp(REFGUID property, void* value) override;

  // IFileSinkFilter
  HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  // ISinkMode
  HRESULT SetLiveMode(BOOL live) override;
  HRESULT SetAudioDelay(LONG milliseconds) override;
  HRESULT GetLiveMode(BOOL* live) override;
  HRESULT GetAudioDelay(LONG* milliseconds) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IRTMPOptions (rtmp_options.cpp, the connection in rtmp_connect.cpp)
  HRESULT SetOutputBufferSize(LONG bytes) override;
  HRESULT GetOutputBufferSize(LONG* bytes) override;
  HRESULT SetOutputPacketSize(LONG bytes) override;
  HRESULT GetOutputPacketSize(LONG* bytes) override;
  HRESULT GetOutputBufferFillness(LONG* bytes) override;
  HRESULT GetOutputBitrate(LONG* bitsPerSecond) override;
  HRESULT GetBufferedAudioPackets(LONG* count) override;
  HRESULT GetBufferedVideoPackets(LONG* count) override;
  HRESULT GetAudioBitrate(LONG* bitsPerSecond) override;
  HRESULT GetVideoBitrate(LONG* bitsPerSecond) override;
  HRESULT GetAllowBFrames(BYTE* allow) override;
  HRESULT SetAllowBFrames(BOOL allow) override;
  HRESULT GetTcpNoDelay(BYTE* noDelay) override;
  HRESULT SetTcpNoDelay(BOOL noDelay) override;
  HRESULT GetSocketBufferSize(LONG* bytes) override;
  HRESULT SetSocketBufferSize(LONG bytes) override;
  HRESULT GetUserName(LPWSTR* name) override;
  HRESULT SetUserName(LPCWSTR name) override;
  HRESULT GetPassword(LPWSTR* password) override;
  HRESULT SetPassword(LPCWSTR password) override;
  HRESULT GetReconnectInterval(LONG* milliseconds) override;
  HRESULT SetReconnectInterval(LONG milliseconds) override;
  HRESULT GetReconnectAttempts(LONG* attempts) override;
  HRESULT SetReconnectAttempts(LONG attempts) override;
  HRESULT ConnectServer() override;
  HRESULT DisconnectServer() override;
  HRESULT SetRtmpUrlDelimiter(LPCWSTR delimiter) override;

  // ITimecode (rtmp_options.cpp)
  HRESULT GetWriteTimecode(BYTE* write) override;
  HRESULT SetWriteTimecode(BOOL write) override;
  HRESULT GetTimecodeInterval(LONG* interval) override;
  HRESULT SetTimecodeInterval(LONG interval) override;
  HRESULT GetFirstTimecode(LONG* first) override;
  HRESULT SetFirstTimecode(LONG first) override;
  HRESULT GetUseSystemTimeAsTimecode(BYTE* use) override;
  HRESULT SetUseSystemTimeAsTimecode(BOOL use) override;

  // IRTMPStatusNotify
  HRESULT SetStatusNotifyHandler(DWORD value1, DWORD value2, RTMPStatusNotifyHandler handler) override;
  HRESULT ClearStatusNotifyHandler() override;

  // IRTMPMetadataSink (rtmp_messages.cpp)
  HRESULT ClearMetadata() override;
  HRESULT SendInvokeString(LPCWSTR name, LPCWSTR json, LPCWSTR note, BOOL noPrefix) override;
  HRESULT SendMetadata(BOOL noPrefix, const MetadataValue* const* values, int count) override;
  HRESULT SendCuepoint(const MetadataValue* const* values, int count) override;
  HRESULT SendKeyValuePairs(LPCWSTR name, const MetadataValue* const* values, int count, BOOL noPrefix) override;
  HRESULT SetConnectArguments(LPCWSTR json) override;

  // IRTMPCommandSink (rtmp_messages.cpp)
  HRESULT SendRTMPCommand(LPCWSTR label, LPCWSTR name, VARIANT* arguments) override;

  // ICodecAPI (rtmp_codec_api.cpp)
  HRESULT IsSupported(const GUID* api) override;
  HRESULT IsModifiable(const GUID* api) override;
  HRESULT GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetValue(const GUID* api, VARIANT* value) override;
  HRESULT SetValue(const GUID* api, VARIANT* value) override;
  HRESULT RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaults() override { return E_NOTIMPL; }
  HRESULT SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

 protected:
  // The settings and sink operations without an interface of their own yet
  // (such as the buffer overflow mode or a stream restart), for a derived
  // writer that uses them.
  RendererSettings& Settings() { return settings_; }
  CRTMPSink* Sink() { return static_cast<CRTMPSink*>(data_sink_.get()); }

 private:
  // Hands the sink's graph events to the filter's graph.
  class EventForwarder final : public NotifyEventObserver {
   public:
    explicit EventForwarder(CRenderer* filter) : filter_(filter) {}
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;

   private:
    CRenderer* const filter_;
  };

  void CreatePins(HRESULT* result);
  HRESULT ConnectFailed(const std::string& reason);
  // Sets the error info to `reason` (when there is one) and returns `hr`.
  HRESULT ReportConnectError(const std::string& reason, HRESULT hr);
  // Once per publication: a video and an audio track for the connected pins.
  void AddTracks();
  // ICodecAPI's parts, by the property's short name (rtmp_codec_api.cpp).
  HRESULT ReadProperty(std::wstring_view name, PropertyValue* value);
  HRESULT RunPropertyAction(std::wstring_view name);
  HRESULT SetPropertyText(std::wstring_view name, const std::wstring& text);
  HRESULT SetPropertyNumber(std::wstring_view name, LONGLONG value);
  HRESULT SetUnlimitedReconnect(bool unlimited);
  HRESULT RegisterPendingCallback();

  // The sink when it is open, else null.
  CRTMPSink* OpenSink();
  // Reads one statistics value into `out` while the filter runs; S_OK either way.
  template <typename Read>
  HRESULT ReadRunningStatistics(LONG* out, Read read);

  RendererSettings settings_;
  std::atomic<bool> connected_{false};  // ConnectServer succeeded, StartRendering not yet run
  bool tracks_added_ = false;           // to the sink's current publication
  DWORD connection_time_ms_ = 0;
  std::mutex stats_lock_;
  RTMPWriterStatistics statistics_{};  // under stats_lock_
  HANDLE log_handle_ = INVALID_HANDLE_VALUE;
  LONG log_level_ = -1;  // -1: unset
  LONG saved_reconnect_attempts_ = 0;  // while the attempts are unlimited
  LONGLONG pending_callback_function_ = 0;
  LONGLONG pending_callback_context_ = 0;
  EventForwarder events_{this};
};
