// CRenderer: ICodecAPI. The property table (rtmp_properties.h) says which
// VARIANT each property takes and answers with. Statistics read through the
// IRTMPOptions getters, actions go to the filter or its sink, a few values
// have rules of their own (below); every other value lives in the settings
// row named as the property without its prefix, whose limits apply.
// Runs on the host's (control) thread, like the other setters.
#include <array>
#include <cstdint>
#include <string_view>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "common/string_utils.h"
#include "core/plugins/rtmppush/filter/rtmp_properties.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"
#include "winbase/text.h"

namespace {

constexpr std::wstring_view kPrefix = L"PROPID_orvaRTMPW";

// The property's name without its prefix: the settings row's name.
std::wstring_view ShortName(const CodecProperty& property) {
  // "PROPID_orvaRTMPWConnect" would become "Connect". The event callback properties lack the
  // "RTMPW" part, so their names stay whole, and the code below compares them in full.
  std::wstring_view name = property.name;
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  return name;
}

using StatisticsGetter = HRESULT (CRenderer::*)(LONG*);
struct StatisticsProperty {
  std::wstring_view name;
  StatisticsGetter getter;
};
// Looked up before the special names and the settings rows. An entry needs only a getter of the
// StatisticsGetter signature.
constexpr std::array<StatisticsProperty, 6> kStatisticsProperties{{
    {L"OutputBufferFillness", &CRenderer::GetOutputBufferFillness},
    {L"OutputBitrate", &CRenderer::GetOutputBitrate},
    {L"BufferedAudioPackets", &CRenderer::GetBufferedAudioPackets},
    {L"BufferedVideoPackets", &CRenderer::GetBufferedVideoPackets},
    {L"VideoBitrate", &CRenderer::GetVideoBitrate},
    {L"AudioBitrate", &CRenderer::GetAudioBitrate},
}};

bool IsTimeout(std::wstring_view name) {
  return name == L"SendTimeout" || name == L"ReceiveTimeout" || name == L"ConnectTimeout";
}

}  // namespace

HRESULT CRenderer::IsSupported(const GUID* api) { return PropertyIsSupported(kRTMPWriterProperties, api); }

HRESULT CRenderer::IsModifiable(const GUID* api) { return PropertyIsModifiable(kRTMPWriterProperties, api); }

// A property whose output is VT_EMPTY cannot be read and is refused like an unknown one.
// ReadProperty fetches the raw number or text, and WritePropertyOutput turns it into the VARIANT
// type the table names.
HRESULT CRenderer::GetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  const CodecProperty* property = FindProperty(kRTMPWriterProperties, *api);
  if (!property || property->output == VT_EMPTY) return E_INVALIDARG;
  PropertyValue stored;
  const HRESULT hr = ReadProperty(ShortName(*property), &stored);
  if (hr != S_OK) return hr;
  return WritePropertyOutput(*property, stored, value);
}

// Fills either `number` or `text`, depending on the name. Names without a rule of their own fall
// through to the settings row, and a name found nowhere gives E_INVALIDARG.
HRESULT CRenderer::ReadProperty(std::wstring_view name, PropertyValue* value) {
  for (const StatisticsProperty& statistic : kStatisticsProperties) {
    if (name != statistic.name) continue;
    // The getters leave the variable alone while the graph is not running and their result is not
    // looked at, so the 0 set here is what the host then reads, with S_OK.
    LONG number = 0;
    (this->*statistic.getter)(&number);
    value->number = number;
    return S_OK;
  }
  if (name == L"UserName") {
    value->text = Utf8ToWide(settings_.userName);
  } else if (name == L"Password") {
    value->text.clear();  // write-only
  } else if (name == L"UserAgentString") {
    value->text = Utf8ToWide(settings_.userAgent);
  } else if (name == L"Connected") {
    if (!Sink()) return E_FAIL;
    value->number = Sink()->GetNetworkStatus() == SINK_READY ? 1 : 0;
  } else if (name == L"TimeForConnectionResponse") {
    // ConnectServer resets this to 0 before it hands it to the sink's Init, so it belongs to the
    // latest attempt.
    value->number = connection_time_ms_;
  } else if (name == L"PublishMode") {
    if (!Sink()) return E_FAIL;
    value->number = Sink()->GetPublishMode();
  } else if (name == L"UnlimitedReconnect") {
    // Any negative number of attempts counts as unlimited: -1 reads as 1, while 0 and 5 read as 0.
    value->number = settings_.reconnectAttempts < 0 ? 1 : 0;
  } else if (!kRendererSettings.GetNumber(settings_, name, &value->number)) {
    return E_INVALIDARG;
  }
  return S_OK;
}

// The VARIANT is checked against the property's input kind before anything changes, and a mismatch
// returns the refusal code of that property. The kind then selects the action, text or number
// path.
HRESULT CRenderer::SetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  const CodecProperty* property = FindProperty(kRTMPWriterProperties, *api);
  if (!property || property->input == PropertyInput::kNone) return E_INVALIDARG;
  PropertyValue wanted;
  if (!ReadPropertyInput(*property, *value, &wanted)) return property->wrongType;
  const std::wstring_view name = ShortName(*property);
  // An action takes no value from the VARIANT, yet the pointer must not be null, as checked above.
  if (property->input == PropertyInput::kAny) return RunPropertyAction(name);
  if (property->input == PropertyInput::kText) return SetPropertyText(name, wanted.text);
  return SetPropertyNumber(name, wanted.number);
}

// The first three names come before the sink check: connecting and disconnecting test the sink
// themselves, and registering a callback needs none.
HRESULT CRenderer::RunPropertyAction(std::wstring_view name) {
  if (name == L"Connect") return ConnectServer();
  if (name == L"Disconnect") return DisconnectServer();
  if (name == L"PROPID_orvaEventCallbackRegister") return RegisterPendingCallback();
  if (!Sink()) return E_FAIL;
  // The only sink action whose own result reaches the host; the ones below end in S_OK.
  if (name == L"SniffingOn") return Sink()->StartSniffing();
  if (name == L"SniffingOff") Sink()->StopSniffing();
  if (name == L"Reconnect") Sink()->ForceReconnect();
  if (name == L"RestartStream") Sink()->StartRestartStream();
  if (name == L"SetPeerBandwidth") Sink()->SetPeerBandwidth();
  return S_OK;
}

HRESULT CRenderer::SetPropertyText(std::wstring_view name, const std::wstring& text) {
  if (name == L"UserName") return SetUserName(text.c_str());
  if (name == L"Password") return SetPassword(text.c_str());
  // The limit of 255 characters and the refusal code come from the user agent's settings row.
  return kRendererSettings.SetText(&settings_, &RendererSettings::userAgent, text.c_str());
}

HRESULT CRenderer::SetPropertyNumber(std::wstring_view name, LONGLONG value) {
  if (name == L"PROPID_orvaEventCallbackFunction") {
    // Only kept here, as is the context below; nothing is registered until the register action
    // runs.
    pending_callback_function_ = value;
    return S_OK;
  }
  if (name == L"PROPID_orvaEventCallbackContext") {
    pending_callback_context_ = value;
    return S_OK;
  }
  if (name == L"PublishMode") {
    if (!Sink()) return E_FAIL;
    Sink()->SetPublishMode(static_cast<int>(value));
    return S_OK;
  }
  if (name == L"UnlimitedReconnect") return SetUnlimitedReconnect(value != 0);
  // Logs only; the value is still stored through the settings row below.
  if (name == L"PassthroughPadding") orvaDbgLog(TRACE, 1, L"CRenderer::SetPassthroughPadding %d", static_cast<int>(value));
  // The timeout rows have no lower limit, so a negative value is raised here: -500 is stored as 0,
  // the rows' default.
  if (IsTimeout(name) && value < 0) value = 0;
  // The row's limits decide: ReconnectInterval starts at 100, so 50 is out of range, and that
  // row's refusal is S_FALSE, which is not a failure code.
  return kRendererSettings.SetNumber(&settings_, name, value);
}

// On: the attempts are kept and become -1 (unlimited). Off: the kept attempts
// come back, only while the attempts are unlimited.
HRESULT CRenderer::SetUnlimitedReconnect(bool unlimited) {
  if (unlimited) {
    // The check keeps a second "on" from saving the -1: 5 attempts are saved as 5, and asking
    // again leaves that 5 for the later "off".
    if (settings_.reconnectAttempts >= 0) saved_reconnect_attempts_ = settings_.reconnectAttempts;
    settings_.reconnectAttempts = -1;
  } else if (settings_.reconnectAttempts < 0) {
    settings_.reconnectAttempts = saved_reconnect_attempts_;
  }
  return S_OK;
}

// Both pending values set: the pair joins the module's event callbacks and is forgotten.
HRESULT CRenderer::RegisterPendingCallback() {
  // While either value is still 0 nothing is registered and the other stays pending, yet the
  // answer is S_OK. The host therefore sets function and context first, in either order.
  if (pending_callback_function_ != 0 && pending_callback_context_ != 0) {
    RegisterEventCallback(static_cast<LONG_PTR>(pending_callback_context_),
                          reinterpret_cast<EventCallback>(static_cast<intptr_t>(pending_callback_function_)));
    // Clearing both keeps a repeated register action from adding the same pair twice.
    pending_callback_function_ = pending_callback_context_ = 0;
  }
  return S_OK;
}
