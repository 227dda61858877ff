// CRenderer: IRTMPMetadataSink and IRTMPCommandSink. The checks of the sink
// and its connection are made here; the messages are built and sent by the
// sink on the caller's thread.
#include "common/debuglog.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"
#include "winbase/text.h"

namespace {

// A null pointer becomes an empty text here, since building a std::wstring from null is undefined
// behaviour.
std::wstring TextOrEmpty(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace

// Folds "no sink" and "sink not initialised" into one null result, so callers need a single test
// before they send.
CRTMPSink* CRenderer::OpenSink() { return Sink() && Sink()->IsInited() ? Sink() : nullptr; }

HRESULT CRenderer::ClearMetadata() {
  CRTMPSink* sink = OpenSink();
  return sink ? sink->ClearMetadata() : E_FAIL;
}

HRESULT CRenderer::SendInvokeString(LPCWSTR name, LPCWSTR json, LPCWSTR note, BOOL noPrefix) {
  CRTMPSink* sink = OpenSink();
  // Only the name is required; a null json or note goes on as an empty text.
  if (!sink || !name) return E_FAIL;
  return sink->SendInvokeString(name, TextOrEmpty(json), TextOrEmpty(note), noPrefix != FALSE);
}

HRESULT CRenderer::SendMetadata(BOOL noPrefix, const MetadataValue* const* values, int count) {
  // Tests only that a sink exists, not IsInited as OpenSink does, so the call reaches a sink that
  // is not yet initialised.
  if (!Sink()) return E_FAIL;
  orvaDbgLog(TRACE, 1, L"SendMetadata");
  return Sink()->SendMetadata(noPrefix != FALSE, values, count);
}

HRESULT CRenderer::SendCuepoint(const MetadataValue* const* values, int count) {
  CRTMPSink* sink = OpenSink();
  if (!sink) return E_FAIL;
  orvaDbgLog(TRACE, 1, L"SendCuepoint");
  return sink->SendKeyValuePairs("onCuePoint", values, count, true);
}

HRESULT CRenderer::SendKeyValuePairs(LPCWSTR name, const MetadataValue* const* values, int count, BOOL noPrefix) {
  CRTMPSink* sink = OpenSink();
  if (!sink) return E_FAIL;
  return sink->SendKeyValuePairs(winbase::ToNarrow(TextOrEmpty(name)), values, count, noPrefix != FALSE);
}

HRESULT CRenderer::SetConnectArguments(LPCWSTR json) {
  // Needs no sink, because the text is only stored in settings_.
  if (!json) return E_POINTER;
  settings_.connectArguments = winbase::ToNarrow(json);
  return S_OK;
}

HRESULT CRenderer::SendRTMPCommand(LPCWSTR label, LPCWSTR name, VARIANT* arguments) {
  CRTMPSink* sink = OpenSink();
  if (!sink) return E_FAIL;
  // Nulls are replaced for the log alone, as %s needs a valid pointer; the sink receives name and
  // arguments unchanged.
  orvaDbgLogA(TRACE, 1, "SendRTMPCommand %s %s", winbase::ToNarrow(TextOrEmpty(label)).c_str(),
              winbase::ToNarrow(TextOrEmpty(name)).c_str());
  return sink->SendRTMPCommand(name, arguments);
}
