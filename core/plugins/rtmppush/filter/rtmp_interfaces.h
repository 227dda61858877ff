// The RTMP network writer's class ids and the COM interfaces through which a
// host configures it: connection and buffer options, timecode messages and the
// connection-status callback. The writer also answers IFileSinkFilter (the
// destination URL), ISinkMode and ISpecifyPropertyPages.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "core/plugins/rtmppush/sink/metadata_value.h"
#include "core/plugins/rtmppush/sink/name_value_list.h"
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

// Data messages into the published stream: metadata, cue points, named
// key/value records and records from JSON, at the stream's current time.
// Every operation but SendMetadata and SetConnectArguments needs an open
// connection (E_FAIL otherwise). Invalid pairs, JSON that does not parse and
// a record RTMP cannot carry are refused (E_INVALIDARG; E_OUTOFMEMORY for a
// record from JSON) and nothing is sent. `noPrefix` leaves out "@setDataFrame".
ORVA_INTERFACE(IRTMPMetadataSink, "20FB9A7C-0927-4AF1-ADAB-2263DBE59CC7") : public IUnknown {
  // Sends "@clearDataFrame".
  virtual HRESULT ClearMetadata() = 0;
  // A record `name` with the members of the JSON object `json` (comments
  // allowed); `note` is only logged.
  virtual HRESULT SendInvokeString(LPCWSTR name, LPCWSTR json, LPCWSTR note, BOOL noPrefix) = 0;
  // "onMetaData" with the pairs. Before the connection only the integers
  // "videodatarate" and "audiodatarate" (bit/s) are kept, for the metadata the
  // writer sends on connecting.
  virtual HRESULT SendMetadata(BOOL noPrefix, const MetadataValue* const* values, int count) = 0;
  // "onCuePoint" with the pairs, never prefixed.
  virtual HRESULT SendCuepoint(const MetadataValue* const* values, int count) = 0;
  virtual HRESULT SendKeyValuePairs(LPCWSTR name, const MetadataValue* const* values, int count, BOOL noPrefix) = 0;
  // JSON text whose members the next ConnectServer adds to the connect command; E_POINTER for null.
  virtual HRESULT SetConnectArguments(LPCWSTR json) = 0;
};

// Commands to the server on the publishing connection (E_FAIL without one).
ORVA_INTERFACE(IRTMPCommandSink, "EDA59623-8C9D-453B-9FEB-89F39E205EED") : public IUnknown {
  // `label` is only logged. The arguments come from a script object
  // (VT_DISPATCH answering IDispatchEx) or a name/value list (VT_UNKNOWN
  // answering INameValueList), one argument per member; any other VARIANT, or
  // none, sends the command without arguments. E_INVALIDARG when the command
  // does not fit one message.
  virtual HRESULT SendRTMPCommand(LPCWSTR label, LPCWSTR name, VARIANT* arguments) = 0;
};
