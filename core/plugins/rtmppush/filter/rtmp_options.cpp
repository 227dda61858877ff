// CRenderer: the IRTMPOptions and ITimecode setters and getters. Values out of
// range are refused and the old value kept; the statistics getters read the
// copy taken after each sample, and only while the graph runs.
#include <cstring>
#include <cwchar>
#include <string>

#include "com/taskmem.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"

namespace {

// A CoTaskMemAlloc'ed copy of `text` in `out`.
HRESULT CopyOut(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

HRESULT CopyIn(LPCWSTR text, std::wstring* setting) {
  if (!text) return E_POINTER;
  if (std::wcslen(text) > kMaxSettingText) return E_INVALIDARG;
  *setting = text;
  return S_OK;
}

template <typename T>
HRESULT SetAtMost(LONG value, LONG limit, HRESULT refusal, T* setting) {
  if (value > limit) return refusal;
  *setting = value;
  return S_OK;
}

template <typename T, typename V>
HRESULT GetIfAsked(const T& setting, V* out) {
  if (out) *out = static_cast<V>(setting);
  return S_OK;
}

template <typename T, typename V>
HRESULT GetOrRefuse(const T& setting, V* out) {
  if (!out) return E_POINTER;
  *out = static_cast<V>(setting);
  return S_OK;
}

LONG NegativeAsMinusOne(LONG value) { return value < 0 ? -1 : value; }

}  // namespace

template <typename Read>
HRESULT CRenderer::ReadRunningStatistics(LONG* out, Read read) {
  if (!out || m_State != State_Running) return S_OK;
  std::lock_guard lock(stats_lock_);
  *out = read(statistics_);
  return S_OK;
}

HRESULT CRenderer::SetOutputBufferSize(LONG bytes) {
  return SetAtMost(bytes, kMaxOutputBufferSize, E_UNEXPECTED, &settings_.outputBufferSize);
}

HRESULT CRenderer::GetOutputBufferSize(LONG* bytes) { return GetIfAsked(settings_.outputBufferSize, bytes); }

HRESULT CRenderer::SetOutputPacketSize(LONG bytes) {
  return SetAtMost(bytes, kMaxOutputPacketSize, E_UNEXPECTED, &settings_.outputPacketSize);
}

HRESULT CRenderer::GetOutputPacketSize(LONG* bytes) { return GetIfAsked(settings_.outputPacketSize, bytes); }

HRESULT CRenderer::GetOutputBufferFillness(LONG* bytes) {
  return ReadRunningStatistics(bytes, [](const RTMPWriterStatistics& s) { return s.output_buffer_fillness; });
}

HRESULT CRenderer::GetOutputBitrate(LONG* bitsPerSecond) {
  return ReadRunningStatistics(bitsPerSecond, [](const RTMPWriterStatistics& s) {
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

HRESULT CRenderer::GetAudioBitrate(LONG* bitsPerSecond) {
  return ReadRunningStatistics(bitsPerSecond, [](const RTMPWriterStatistics& s) { return s.audio_bitrate; });
}

HRESULT CRenderer::GetVideoBitrate(LONG* bitsPerSecond) {
  return ReadRunningStatistics(bitsPerSecond, [](const RTMPWriterStatistics& s) { return s.video_bitrate; });
}

HRESULT CRenderer::GetAllowBFrames(BYTE* allow) { return GetIfAsked(settings_.allowBFrames, allow); }

HRESULT CRenderer::SetAllowBFrames(BOOL allow) {
  settings_.allowBFrames = allow ? 1 : 0;
  return S_OK;
}

HRESULT CRenderer::GetTcpNoDelay(BYTE* noDelay) { return GetIfAsked(settings_.tcpNoDelay, noDelay); }

HRESULT CRenderer::SetTcpNoDelay(BOOL noDelay) {
  settings_.tcpNoDelay = noDelay ? 1 : 0;
  return S_OK;
}

HRESULT CRenderer::GetSocketBufferSize(LONG* bytes) { return GetOrRefuse(settings_.socketBufferSize, bytes); }

HRESULT CRenderer::SetSocketBufferSize(LONG bytes) {
  return SetAtMost(bytes, kMaxSocketBufferSize, E_INVALIDARG, &settings_.socketBufferSize);
}

HRESULT CRenderer::GetUserName(LPWSTR* name) { return CopyOut(settings_.userName, name); }

HRESULT CRenderer::SetUserName(LPCWSTR name) { return CopyIn(name, &settings_.userName); }

HRESULT CRenderer::GetPassword(LPWSTR* password) { return CopyOut(std::wstring(), password); }

HRESULT CRenderer::SetPassword(LPCWSTR password) { return CopyIn(password, &settings_.password); }

HRESULT CRenderer::GetReconnectInterval(LONG* milliseconds) {
  return GetOrRefuse(settings_.reconnectInterval, milliseconds);
}

HRESULT CRenderer::SetReconnectInterval(LONG milliseconds) {
  if (milliseconds < kMinReconnectInterval) return S_FALSE;
  settings_.reconnectInterval = milliseconds;
  return S_OK;
}

HRESULT CRenderer::GetReconnectAttempts(LONG* attempts) { return GetOrRefuse(settings_.reconnectAttempts, attempts); }

HRESULT CRenderer::SetReconnectAttempts(LONG attempts) {
  settings_.reconnectAttempts = attempts;
  return S_OK;
}

HRESULT CRenderer::SetRtmpUrlDelimiter(LPCWSTR delimiter) { return CopyIn(delimiter, &settings_.urlDelimiter); }

// ITimecode

HRESULT CRenderer::GetWriteTimecode(BYTE* write) { return GetOrRefuse(settings_.writeTimecode, write); }

HRESULT CRenderer::SetWriteTimecode(BOOL write) {
  settings_.writeTimecode = write ? 1 : 0;
  return S_OK;
}

HRESULT CRenderer::GetTimecodeInterval(LONG* interval) { return GetOrRefuse(settings_.timecodeInterval, interval); }

HRESULT CRenderer::SetTimecodeInterval(LONG interval) {
  settings_.timecodeInterval = interval;
  return S_OK;
}

HRESULT CRenderer::GetFirstTimecode(LONG* first) { return GetOrRefuse(settings_.firstTimecode, first); }

HRESULT CRenderer::SetFirstTimecode(LONG first) {
  settings_.firstTimecode = first;
  return S_OK;
}

HRESULT CRenderer::GetUseSystemTimeAsTimecode(BYTE* use) { return GetOrRefuse(settings_.useSystemTimeAsTimecode, use); }

HRESULT CRenderer::SetUseSystemTimeAsTimecode(BOOL use) {
  settings_.useSystemTimeAsTimecode = use ? 1 : 0;
  return S_OK;
}
