// CRTMPSink: the host's data and command messages (metadata, cue points,
// key/value records, records from JSON, "@clearDataFrame", RTMP commands).
// They run on the host's thread, take no sink lock (the last sent decode time
// is atomic) and hand one message to the client, which queues it with the
// media under its socket lock.
#include <cwchar>
#include <optional>
#include <vector>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/amf_json.h"
#include "core/plugins/rtmppush/rtmp/data_messages.h"
#include "core/plugins/rtmppush/sink/command_arguments.h"
#include "core/plugins/rtmppush/sink/rtmp_sink.h"
#include "winbase/text.h"

namespace {

// The type test is a range check that includes both ends, so it holds only while the accepted
// types lie between kMetadataWideText and kMetadataNarrowText. ValueOf and RecordPairs dereference
// name and value without a check of their own and depend on this one.
bool IsValidEntry(const MetadataValue* entry) {
  return entry && entry->name && entry->value && entry->type >= kMetadataWideText && entry->type <= kMetadataNarrowText;
}

// The type alone decides how the untyped value pointer is read, so a wrong type reads the wrong
// number of bytes. Integers are widened to double, which holds every LONG exactly; narrow text
// falls to the default case and is copied unconverted up to its terminating zero.
RecordValue ValueOf(const MetadataValue& entry) {
  switch (entry.type) {
    case kMetadataWideText:
      return winbase::ToNarrow(static_cast<const wchar_t*>(entry.value));
    case kMetadataBoolean:
      return *static_cast<const BYTE*>(entry.value) != 0;
    case kMetadataInteger:
      return static_cast<double>(*static_cast<const LONG*>(entry.value));
    case kMetadataDouble:
      return *static_cast<const double*>(entry.value);
    default:
      return std::string(static_cast<const char*>(entry.value));
  }
}

// Needs a count that ValidKeyValuePairs has returned as positive: a negative one would turn into a
// huge size in reserve and throw.
std::vector<RecordPair> RecordPairs(const MetadataValue* const* values, int count) {
  std::vector<RecordPair> pairs;
  pairs.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    pairs.push_back({winbase::ToNarrow(values[index]->name), ValueOf(*values[index])});
  }
  return pairs;
}

}  // namespace

// The number of entries when every one is valid, else 0 (logged). Only the
// types with a value encoding (texts, boolean, integer, double) are valid.
int CRTMPSink::ValidKeyValuePairs(const MetadataValue* const* values, int count) {
  if (!values) {
    orvaDbgLog(ERROR, 0, L"CSink::KeyValuePairs: Error value NULL pointer");
    return 0;
  }
  if (count <= 0) {
    orvaDbgLog(ERROR, 0, L"CSink::KeyValuePairs: Error invalid number of cuepoints %d", count);
    return 0;
  }
  for (int index = 0; index < count; ++index) {
    // One bad entry rejects the whole list: with three entries of which the second is null the
    // result is 0, not 2. The callers turn that 0 into E_INVALIDARG.
    if (!IsValidEntry(values[index])) return 0;
  }
  return count;
}

// Checks the entries itself, so it can be called without SendMetadata. Invalid entries and a
// record too large for one message both give E_INVALIDARG; only a failure in SendHostMessage gives
// another code.
HRESULT CRTMPSink::SendKeyValuePairs(const std::string& name, const MetadataValue* const* values, int count,
                                     bool noPrefix) {
  orvaDbgLogA(TRACE, 1, "CSink::SendKeyValuePairs: %s %d", name.c_str(), count);
  const int valid = ValidKeyValuePairs(values, count);
  if (valid <= 0) {
    orvaDbgLog(ERROR, 0, L"CSink::SendCuepoint: Error invalid number of VALID metadata values %d", valid);
    return E_INVALIDARG;
  }
  const std::optional<std::vector<BYTE>> body = BuildKeyValueRecord(name, RecordPairs(values, valid), noPrefix);
  if (!body) {
    orvaDbgLogA(ERROR, 0, "CSink::SendKeyValuePairs: Error - %s does not fit one message", name.c_str());
    return E_INVALIDARG;
  }
  return SendHostMessage(*body, kChunkStreamMedia, kRtmpAmf0Data);
}

// Works in two ways: on an open sink the entries go out as an "onMetaData" record, while before
// opening nothing is sent and only the two data rates are kept, as overrides in the client. Before
// opening, noPrefix has no effect and other entries are passed over, still with S_OK.
HRESULT CRTMPSink::SendMetadata(bool noPrefix, const MetadataValue* const* values, int count) {
  const int valid = ValidKeyValuePairs(values, count);
  if (valid < 1) {
    orvaDbgLog(ERROR, 0, L"CSink::SendMetadata: Error invalid number of VALID metadata values %d", valid);
    return E_INVALIDARG;
  }
  if (IsInited()) return SendKeyValuePairs("onMetaData", values, count, noPrefix);
  for (int index = 0; index < valid; ++index) {
    const MetadataValue& entry = *values[index];
    // The value is read as a LONG below, so other types must be skipped. An integer
    // "videodatarate" of 2500 sets the override to 2500; the same rate given as a double is
    // ignored.
    if (entry.type != kMetadataInteger) continue;
    const LONG rate = *static_cast<const LONG*>(entry.value);
    // The comparison is exact and case-sensitive, and a name that occurs twice calls the setter
    // twice, the later entry last.
    if (std::wcscmp(entry.name, L"videodatarate") == 0) client_.SetVideoDataRateOverride(rate);
    if (std::wcscmp(entry.name, L"audiodatarate") == 0) client_.SetAudioDataRateOverride(rate);
  }
  return S_OK;
}

HRESULT CRTMPSink::ClearMetadata() {
  orvaDbgLog(TRACE, 1, L"ClearMetadata");
  return SendHostMessage(BuildClearDataFrame(), kChunkStreamMedia, kRtmpAmf0Data);
}

// Sends the JSON members as a data message, not as an RTMP command; SendRTMPCommand does the
// latter. The note goes only to the log. The JSON is parsed before the name is checked, so when
// both are bad the log shows the parser error.
HRESULT CRTMPSink::SendInvokeString(const std::wstring& name, const std::wstring& json, const std::wstring& note,
                                    bool noPrefix) {
  const std::string name8 = winbase::ToNarrow(name);
  const std::string json8 = winbase::ToNarrow(json);
  const std::string note8 = winbase::ToNarrow(note);
  orvaDbgLogA(TRACE, 1, "CRTMPSink::SendInvokeString: %s %s %s %d %d", name8.c_str(), json8.c_str(), note8.c_str(),
              noPrefix ? 1 : 0, static_cast<int>(json8.size()));
  Json::Value members;
  if (!ParseJsonText(json8, &members)) {
    orvaDbgLogA(ERROR, 0, "CRTMPSink::SendInvokeString: Error - Json parser failed %s %s %s %d", name8.c_str(),
                json8.c_str(), note8.c_str(), noPrefix ? 1 : 0);
    return E_INVALIDARG;
  }
  if (name8.empty()) {
    orvaDbgLogA(ERROR, 0, "CRTMPSink::SendInvokeString: Error - Invalid invoke name %s %s %s %d", name8.c_str(),
                json8.c_str(), note8.c_str(), noPrefix ? 1 : 0);
    return E_INVALIDARG;
  }
  const std::optional<std::vector<BYTE>> body = BuildJsonRecord(name8, members, noPrefix);
  // A record that does not fit gives E_OUTOFMEMORY here, whereas SendKeyValuePairs and
  // SendRTMPCommand answer the same case with E_INVALIDARG.
  if (!body) {
    orvaDbgLogA(ERROR, 0, "CRTMPSink::SendInvokeString: Error - %s does not fit one message", name8.c_str());
    return E_OUTOFMEMORY;
  }
  return SendHostMessage(*body, kChunkStreamMedia, kRtmpAmf0Data);
}

// The body is written in order, the command head with the name first and then the arguments, and
// its size is judged only once it is complete. It travels on the command chunk stream, unlike the
// data messages above, which use the media one.
HRESULT CRTMPSink::SendRTMPCommand(const wchar_t* name, const VARIANT* arguments) {
  if (!name) return E_FAIL;
  const std::string name8 = winbase::ToNarrow(name);
  AmfWriter writer;
  WriteCommandHead(writer, name8);
  AppendCommandArguments(writer, arguments);
  const std::optional<std::vector<BYTE>> body = CarriedBody(writer);
  if (!body) {
    orvaDbgLogA(ERROR, 0, "CRTMPSink::SendRTMPCommand: Error - %s and its arguments do not fit one message",
                name8.c_str());
    return E_INVALIDARG;
  }
  return SendHostMessage(*body, kChunkStreamCommand, kRtmpAmf0Command);
}

// Stamped with the decode time of the last unit sent, so it sits at the stream's current time.
HRESULT CRTMPSink::SendHostMessage(const std::vector<BYTE>& body, int chunkStreamId, int type) {
  // Loaded once, so both times of the packet are equal even if another unit is sent meanwhile.
  const LONGLONG now = last_sent_dts_.load();
  MediaPacketPtr packet = PacketFromBytes(body, now, now);
  if (!packet) return E_OUTOFMEMORY;
  return client_.SendCommandData(packet.get(), chunkStreamId, type) ? S_OK : E_FAIL;
}
