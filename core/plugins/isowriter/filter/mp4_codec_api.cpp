// CMP4Renderer: ICodecAPI. The property table (mp4_properties.h) says which
// VARIANTs each property takes. Properties with an action of their own go
// through it (the mux mode through SetMuxType, the time-outs to the pins,
// the record control to the sink, the callback registration); every other
// value lives in the settings row of the property's name, whose limits apply.
#include <array>
#include <string_view>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "core/plugins/isowriter/filter/mp4_properties.h"
#include "core/plugins/isowriter/filter/mp4_renderer.h"
#include "core/plugins/isowriter/sink/mp4_sink.h"
#include "winbase/text.h"

namespace {

// Properties stored in the settings whose change IPersistStream must save.
constexpr std::array<std::wstring_view, 6> kPersistedProperties{
    L"PROPID_orvaMP4MuxerAMF0TimecodeTrack",    L"PROPID_orvaMP4MuxerAMF0FirstTimecode",
    L"PROPID_orvaMP4MuxerAMF0TimecodeInterval", L"PROPID_orvaMP4MuxerAdvanceDuration",
    L"PROPID_orvaMP4MuxerMaxVideoFrameSize",    L"PROPID_orvaMP4MuxerFastStart",
};

// Properties whose accepted value is logged, with the log line.
struct LoggedProperty {
  std::wstring_view name;
  const wchar_t* line;
};
constexpr std::array<LoggedProperty, 3> kLoggedProperties{{
    {L"PROPID_orvaMP4MuxerSegmentDuration", L"SetValue SegmentDuration %d"},
    {L"PROPID_orvaMP4MuxerFilenameMode", L"SetValue FilenameMode %d"},
    {L"PROPID_orvaMP4MuxerBroadcastAudioMode", L"SetValue BroadcastAudioMode %d"},
}};

// Compares characters, not pointers. A name spelt differently here from the property table never
// matches, and in SetPropertyNumber such a property would fall through to the plain settings rows.
bool Named(const CodecProperty& property, std::wstring_view name) { return property.name == name; }

bool IsTimeout(const CodecProperty& property) {
  return Named(property, L"PROPID_orvaMP4MuxerStopTimeoutMs") || Named(property, L"PROPID_orvaMP4MuxerBlockTimeoutMs");
}

bool IsPersisted(const CodecProperty& property) {
  for (std::wstring_view name : kPersistedProperties) {
    if (Named(property, name)) return true;
  }
  return false;
}

void LogAccepted(const CodecProperty& property, LONGLONG value) {
  for (const LoggedProperty& logged : kLoggedProperties) {
    // The log lines take an int for %d and a variadic call would pass all 64 bits of a LONGLONG,
    // so the value is narrowed first.
    if (Named(property, logged.name)) orvaDbgLog(TRACE, 1, logged.line, static_cast<int>(value));
  }
}

}  // namespace

HRESULT CMP4Renderer::IsSupported(const GUID* api) { return PropertyIsSupported(kMP4WriterProperties, api); }

HRESULT CMP4Renderer::IsModifiable(const GUID* api) { return PropertyIsModifiable(kMP4WriterProperties, api); }

HRESULT CMP4Renderer::GetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  const CodecProperty* property = FindProperty(kMP4WriterProperties, *api);
  if (!property) return E_INVALIDARG;
  PropertyValue stored;
  {
    std::lock_guard lock(settings_lock_);
    // The sink's table is asked first, the filter's own only when the first yields no number for
    // the name. A property that neither table can answer ends as E_INVALIDARG, even though
    // FindProperty knows it.
    if (!kMP4SinkSettings.GetNumber(settings_, property->name, &stored.number) &&
        !kMP4FilterSettings.GetNumber(filter_settings_, property->name, &stored.number)) {
      return E_INVALIDARG;
    }
  }
  // Works on the local copy once the lock is released, so filling the caller's VARIANT does not
  // hold up other users of the settings.
  return WritePropertyOutput(*property, stored, value);
}

HRESULT CMP4Renderer::SetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  const CodecProperty* property = FindProperty(kMP4WriterProperties, *api);
  if (!property) return E_INVALIDARG;
  PropertyValue wanted;
  if (!ReadPropertyInput(*property, *value, &wanted)) {
    if (IsTimeout(*property)) {
      orvaDbgLog(TRACE, 1, L"CMP4Renderer::SetValue: %s - Invalid VARIANT_TYPE %d - FAILED", property->name,
                 static_cast<int>(value->vt));
    }
    // The property's own row decides which error a mismatched VARIANT gives, so callers see
    // different codes for different properties.
    return property->wrongType;
  }
  return SetPropertyNumber(*property, wanted.number);
}

// Tries the properties with an action first and returns from each. SetTimeout and
// RegisterPendingCallback lock settings_lock_ themselves, so they must be reached before this
// method takes it for the table rows below.
HRESULT CMP4Renderer::SetPropertyNumber(const CodecProperty& property, LONGLONG value) {
  if (Named(property, L"PROPID_orvaMP4MuxerMuxType")) return SetMuxType(static_cast<int>(value));
  if (Named(property, L"PROPID_orvaMP4MuxerMuxParam")) return SetMuxParam(static_cast<int>(value));
  if (Named(property, L"PROPID_orvaMP4MuxerFirstTimecode")) return SetFirstTimecode(static_cast<int>(value));
  if (Named(property, L"PROPID_orvaMP4MuxerWriteTimecodeTrack")) return SetWriteTimecodeTrack(value != 0);
  if (Named(property, L"PROPID_orvaMP4MuxerRecordOnTheFlyControl")) return SetRecordControl(value);
  if (Named(property, L"PROPID_orvaEventCallbackRegister")) return RegisterPendingCallback();
  if (IsTimeout(property)) return SetTimeout(property, value);
  std::lock_guard lock(settings_lock_);
  HRESULT hr = kMP4SinkSettings.SetNumber(&settings_, property.name, value);
  // E_INVALIDARG can mean an unknown name or a refused value, and Find tells them apart. Only a
  // name without a sink row goes on to the filter's table; a value that an existing sink row
  // refuses keeps its error. The callback function and context are stored through here as ordinary
  // numbers, ready for RegisterPendingCallback.
  if (hr == E_INVALIDARG && !kMP4SinkSettings.Find(property.name)) {
    hr = kMP4FilterSettings.SetNumber(&filter_settings_, property.name, value);
  }
  // Any result but S_OK leaves here, other success codes included, so neither the log nor the
  // dirty mark follows it.
  if (hr != S_OK) return hr;
  LogAccepted(property, value);
  if (IsPersisted(property)) dirty_ = true;
  return S_OK;
}

HRESULT CMP4Renderer::SetTimeout(const CodecProperty& property, LONGLONG value) {
  orvaDbgLog(TRACE, 1, L"CMP4Renderer::SetValue: %s - %d", property.name, static_cast<int>(value));
  {
    // The value has to be stored before ApplyTimeouts, which is given no arguments, and the inner
    // block drops the lock before that call.
    std::lock_guard lock(settings_lock_);
    kMP4FilterSettings.SetNumber(&filter_settings_, property.name, value);
  }
  ApplyTimeouts();
  return S_OK;
}

// 1 records, any other value pauses; nothing while the sink is closed.
HRESULT CMP4Renderer::SetRecordControl(LONGLONG value) {
  // Without an open sink the request is dropped, not remembered, and the caller still gets S_OK.
  if (IsSinkOpen()) Sink().SetRecordControl(value == 1);
  return S_OK;
}

HRESULT CMP4Renderer::RegisterPendingCallback() {
  std::lock_guard lock(settings_lock_);
  // Registration is the last of three steps: the host first sets the function and the context, in
  // either order, then this property. A zero in either counts as not set, so a context of 0 cannot
  // be registered.
  if (filter_settings_.callbackFunction == 0 || filter_settings_.callbackContext == 0) return E_INVALIDARG;
  RegisterEventCallback(static_cast<LONG_PTR>(filter_settings_.callbackContext),
                        reinterpret_cast<EventCallback>(static_cast<intptr_t>(filter_settings_.callbackFunction)));
  // Clearing both makes each pair good for one registration; a second request without new values
  // gets E_INVALIDARG.
  filter_settings_.callbackFunction = filter_settings_.callbackContext = 0;
  return S_OK;
}
