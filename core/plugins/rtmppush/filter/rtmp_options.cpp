// CRenderer: the IRTMPOptions and ITimecode setters and getters. Values out of
// range are refused and the old value kept; the statistics getters read the
// copy taken after each sample, and only while the graph runs.
#include <cstring>
#include <cwchar>
#include <string>

#include "com/taskmem.h"
#include "common/string_utils.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"

namespace {

// A CoTaskMemAlloc'ed copy of `text` in `out`.
HRESULT CopyOut(const std::wstring& text, LPWSTR* out) {
  // Tested before allocating, so a refused call leaves no memory behind.
  if (!out) return E_POINTER;
  // The extra character is the terminator: "abc" takes (3 + 1) * 2 = 8 bytes with the two-byte
  // wchar_t of Windows. An empty text still takes 2 bytes, so success always yields a pointer the
  // caller must free with CoTaskMemFree.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// The lenient getter: a null `out` is no error, and the caller gets S_OK with nothing written.
// Moving a getter between this helper and GetOrRefuse changes what its callers see for null.
template <typename T, typename V>
HRESULT GetIfAsked(const T& setting, V* out) {
  if (out) *out = static_cast<V>(setting);
  return S_OK;
}

// The strict counterpart of GetIfAsked: a null `out` gives E_POINTER.
template <typename T, typename V>
HRESULT GetOrRefuse(const T& setting, V* out) {
  if (!out) return E_POINTER;
  *out = static_cast<V>(setting);
  return S_OK;
}

// Reduces negative counts to a single mark: -7 becomes -1, while 0 and 12 stay as they are.
LONG NegativeAsMinusOne(LONG value) { return value < 0 ? -1 : value; }

}  // namespace

// `read` picks one value out of statistics_ while stats_lock_ is held, so the lambdas passed in
// should stay plain field reads.
template <typename Read>
HRESULT CRenderer::ReadRunningStatistics(LONG* out, Read read) {
  // Outside the running state the call still succeeds but leaves *out untouched, so a caller
  // should set its variable beforehand to tell the two cases apart.
  if (!out || m_State != State_Running) return S_OK;
  std::lock_guard lock(stats_lock_);
  *out = read(statistics_);
  return S_OK;
}

// Like the other numeric setters, this names its field by member pointer and passes on the result
// of kRendererSettings, so no limits are repeated here.
HRESULT CRenderer::SetOutputBufferSize(LONG bytes) {
  return kRendererSettings.Set(&settings_, &RendererSettings::outputBufferSize, bytes);
}

HRESULT CRenderer::GetOutputBufferSize(LONG* bytes) { return GetIfAsked(settings_.outputBufferSize, bytes); }

HRESULT CRenderer::SetOutputPacketSize(LONG bytes) {
  return kRendererSettings.Set(&settings_, &RendererSettings::outputPacketSize, bytes);
}

HRESULT CRenderer::GetOutputPacketSize(LONG* bytes) { return GetIfAsked(settings_.outputPacketSize, bytes); }

HRESULT CRenderer::GetOutputBufferFillness(LONG* bytes) {
  return ReadRunningStatistics(bytes, [](const RTMPWriterStatistics& s) { return s.output_buffer_fillness; });
}

HRESULT CRenderer::GetOutputBitrate(LONG* bitsPerSecond) {
  return ReadRunningStatistics(bitsPerSecond, [](const RTMPWriterStatistics& s) {
    // LONG has 32 bits on Windows, so the range is tested before the cast: 2500000 is returned as
    // it is, while 3000000000 or a negative rate gives -1.
    return s.output_bitrate >= 0 && s.output_bitrate <= INT32_MAX ? static_cast<LONG>(s.output_bitrate) : -1;
  });
}

HRESULT CRenderer::GetBufferedAudioPackets(LONG* count) {
  return ReadRunningStatistics(
      count, [](const RTMPWriterStatistics& s) { return NegativeAsMinusOne(s.buffered_audio_packets); });
}

HRESULT CRenderer::GetBufferedVideoPackets(LONG* count) {
  return ReadRunningStatistics(
      count, [](const RTMPWriterStatistics& s) { return NegativeAsMinusOne(s.buffered_video_packets); });
}

// Returned as stored, without the range test of GetOutputBitrate or the -1 mapping of the packet
// counts.
HRESULT CRenderer::GetAudioBitrate(LONG* bitsPerSecond) {
  return ReadRunningStatistics(bitsPerSecond, [](const RTMPWriterStatistics& s) { return s.audio_bitrate; });
}

HRESULT CRenderer::GetVideoBitrate(LONG* bitsPerSecond) {
  return ReadRunningStatistics(bitsPerSecond, [](const RTMPWriterStatistics& s) { return s.video_bitrate; });
}

HRESULT CRenderer::GetAllowBFrames(BYTE* allow) { return GetIfAsked(settings_.allowBFrames, allow); }

// A BOOL can hold any nonzero number for true, so it is reduced to 1 or 0 first; -1, for example,
// is stored as 1.
HRESULT CRenderer::SetAllowBFrames(BOOL allow) {
  return kRendererSettings.Set(&settings_, &RendererSettings::allowBFrames, allow ? 1 : 0);
}

HRESULT CRenderer::GetTcpNoDelay(BYTE* noDelay) { return GetIfAsked(settings_.tcpNoDelay, noDelay); }

HRESULT CRenderer::SetTcpNoDelay(BOOL noDelay) {
  return kRendererSettings.Set(&settings_, &RendererSettings::tcpNoDelay, noDelay ? 1 : 0);
}

// From here on the numeric getters refuse a null pointer, unlike those for the buffer size, packet
// size, B frames and TCP no delay.
HRESULT CRenderer::GetSocketBufferSize(LONG* bytes) { return GetOrRefuse(settings_.socketBufferSize, bytes); }

HRESULT CRenderer::SetSocketBufferSize(LONG bytes) {
  return kRendererSettings.Set(&settings_, &RendererSettings::socketBufferSize, bytes);
}

// The setting is held as UTF-8 and widened for each call, so the caller gets a copy of its own and
// must free it.
HRESULT CRenderer::GetUserName(LPWSTR* name) { return CopyOut(Utf8ToWide(settings_.userName), name); }

HRESULT CRenderer::SetUserName(LPCWSTR name) {
  return kRendererSettings.SetText(&settings_, &RendererSettings::userName, name);
}

// settings_.password is not touched here. The result is allocated like that of GetUserName, so the
// caller frees it the same way.
HRESULT CRenderer::GetPassword(LPWSTR* password) { return CopyOut(std::wstring(), password); }

HRESULT CRenderer::SetPassword(LPCWSTR password) {
  return kRendererSettings.SetText(&settings_, &RendererSettings::password, password);
}

HRESULT CRenderer::GetReconnectInterval(LONG* milliseconds) {
  return GetOrRefuse(settings_.reconnectInterval, milliseconds);
}

HRESULT CRenderer::SetReconnectInterval(LONG milliseconds) {
  return kRendererSettings.Set(&settings_, &RendererSettings::reconnectInterval, milliseconds);
}

HRESULT CRenderer::GetReconnectAttempts(LONG* attempts) { return GetOrRefuse(settings_.reconnectAttempts, attempts); }

HRESULT CRenderer::SetReconnectAttempts(LONG attempts) {
  return kRendererSettings.Set(&settings_, &RendererSettings::reconnectAttempts, attempts);
}

HRESULT CRenderer::SetRtmpUrlDelimiter(LPCWSTR delimiter) {
  return kRendererSettings.SetText(&settings_, &RendererSettings::urlDelimiter, delimiter);
}

// ITimecode

HRESULT CRenderer::GetWriteTimecode(BYTE* write) { return GetOrRefuse(settings_.writeTimecode, write); }

HRESULT CRenderer::SetWriteTimecode(BOOL write) {
  return kRendererSettings.Set(&settings_, &RendererSettings::writeTimecode, write ? 1 : 0);
}

HRESULT CRenderer::GetTimecodeInterval(LONG* interval) { return GetOrRefuse(settings_.timecodeInterval, interval); }

HRESULT CRenderer::SetTimecodeInterval(LONG interval) {
  return kRendererSettings.Set(&settings_, &RendererSettings::timecodeInterval, interval);
}

HRESULT CRenderer::GetFirstTimecode(LONG* first) { return GetOrRefuse(settings_.firstTimecode, first); }

HRESULT CRenderer::SetFirstTimecode(LONG first) {
  return kRendererSettings.Set(&settings_, &RendererSettings::firstTimecode, first);
}

HRESULT CRenderer::GetUseSystemTimeAsTimecode(BYTE* use) { return GetOrRefuse(settings_.useSystemTimeAsTimecode, use); }

HRESULT CRenderer::SetUseSystemTimeAsTimecode(BOOL use) {
  return kRendererSettings.Set(&settings_, &RendererSettings::useSystemTimeAsTimecode, use ? 1 : 0);
}
