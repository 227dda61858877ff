// The RTMP network writer's class ids and the COM interfaces through which a
// host configures it: connection and buffer options, timecode messages and the
// connection-status callback. The writer also answers IFileSinkFilter (the
// destination URL), ISinkMode and ISpecifyPropertyPages.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"

inline constexpr CLSID CLSID_RTMPRenderer = com::GuidLiteral("{B4FB59C5-983B-4D96-9204-F8B0E46704EE}");
inline constexpr CLSID CLSID_RTMPRendererPropertyPage = com::GuidLiteral("{EFC673DE-E20E-4699-8331-9522C5DF7A6D}");

// Connection and buffer options. Setters take effect at the next
// ConnectServer; the statistics getters answer only while the graph runs and
// otherwise leave the caller's variable as it was.
ORVA_INTERFACE(IRTMPOptions, "93027C0D-E553-42EA-A4E5-AC5EE38F8888") : public IUnknown {
  virtual HRESULT SetOutputBufferSize(LONG bytes) = 0;
  virtual HRESULT GetOutputBufferSize(LONG* bytes) = 0;
  virtual HRESULT SetOutputPacketSize(LONG bytes) = 0;
  virtual HRESULT GetOutputPacketSize(LONG* bytes) = 0;
  virtual HRESULT GetOutputBufferFillness(LONG* bytes) = 0;
  virtual HRESULT GetOutputBitrate(LONG* bitsPerSecond) = 0;
  virtual HRESULT GetBufferedAudioPackets(LONG* count) = 0;
  virtual HRESULT GetBufferedVideoPackets(LONG* count) = 0;
  virtual HRESULT GetAudioBitrate(LONG* bitsPerSecond) = 0;
  virtual HRESULT GetVideoBitrate(LONG* bitsPerSecond) = 0;
  virtual HRESULT GetAllowBFrames(BYTE* allow) = 0;
  virtual HRESULT SetAllowBFrames(BOOL allow) = 0;
  virtual HRESULT GetTcpNoDelay(BYTE* noDelay) = 0;
  virtual HRESULT SetTcpNoDelay(BOOL noDelay) = 0;
  virtual HRESULT GetSocketBufferSize(LONG* bytes) = 0;
  virtual HRESULT SetSocketBufferSize(LONG bytes) = 0;
  // The text comes back CoTaskMemAlloc'ed.
  virtual HRESULT GetUserName(LPWSTR* name) = 0;
  virtual HRESULT SetUserName(LPCWSTR name) = 0;
  // Answers an empty text: the password is never handed back.
  virtual HRESULT GetPassword(LPWSTR* password) = 0;
  virtual HRESULT SetPassword(LPCWSTR password) = 0;
  virtual HRESULT GetReconnectInterval(LONG* milliseconds) = 0;
  virtual HRESULT SetReconnectInterval(LONG milliseconds) = 0;
  virtual HRESULT GetReconnectAttempts(LONG* attempts) = 0;
  virtual HRESULT SetReconnectAttempts(LONG attempts) = 0;
  virtual HRESULT ConnectServer() = 0;
  virtual HRESULT DisconnectServer() = 0;
  virtual HRESULT SetRtmpUrlDelimiter(LPCWSTR delimiter) = 0;
};

// The timecode messages the writer sends into the stream.
ORVA_INTERFACE(ITimecode, "3A1C0462-9C1E-46A4-BDB9-81162E455970") : public IUnknown {
  virtual HRESULT GetWriteTimecode(BYTE* write) = 0;
  virtual HRESULT SetWriteTimecode(BOOL write) = 0;
  virtual HRESULT GetTimecodeInterval(LONG* interval) = 0;
  virtual HRESULT SetTimecodeInterval(LONG interval) = 0;
  virtual HRESULT GetFirstTimecode(LONG* first) = 0;
  virtual HRESULT SetFirstTimecode(LONG first) = 0;
  virtual HRESULT GetUseSystemTimeAsTimecode(BYTE* use) = 0;
  virtual HRESULT SetUseSystemTimeAsTimecode(BOOL use) = 0;
};

// A host's callback for every connection status the writer reports, called
// with the host's two values and the status (0 connected, 1 disconnected,
// 2 reconnecting). It runs under the sink's lock: it must not call back into
// the writer and wait for another thread that does.
ORVA_INTERFACE(IRTMPStatusNotify, "A700CE71-ED71-4E23-B919-25BEF9F3C605") : public IUnknown {
  virtual HRESULT SetStatusNotifyHandler(DWORD value1, DWORD value2, RTMPStatusNotifyHandler handler) = 0;
  virtual HRESULT ClearStatusNotifyHandler() = 0;
};
