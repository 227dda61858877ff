/*
 * Turns typed C++ calls into late-bound IDispatch calls on the hosted engine control and converts
 * the VARIANT answers back. Attach must come first: it looks up the control behind a dialog slot
 * and keeps its dispatch interface, which Engine() then hands to each wrapper or refuses with an
 * exception. Arguments go out as CComVariants through the three macros, and results come back
 * through AsLong, AsDouble or AsText, which replace an unusable answer by zero or an empty string.
 * The free Query functions make the same kind of call on a pointer the caller supplies, so other
 * threads need not go through the object.
 */
#include "dialog/engine_control.h"

#include "ui/control_host.h"
#include "ui/dispatch_client.h"

namespace tavoran {
namespace {

// Takes the variant by value because ChangeType converts in place and must not alter the caller's.
// An empty result, a failed conversion and a real 0 all come back as 0, so callers cannot tell
// them apart; a text result such as "42" becomes 42.
LONG AsLong(CComVariant value) {
  if (value.vt == VT_EMPTY) return 0;
  return SUCCEEDED(value.ChangeType(VT_I4)) ? value.lVal : 0;
}

// As with AsLong, a value that cannot be converted is reported as 0.0 and not as an error.
double AsDouble(CComVariant value) { return SUCCEEDED(value.ChangeType(VT_R8)) ? value.dblVal : 0.0; }

// Accepts strings only and converts nothing: a numeric result of 5 gives an empty string, not "5".
// A null BSTR is a valid empty string in COM, hence the separate test. Taking the length from
// SysStringLen keeps characters that follow an embedded null.
std::wstring AsText(const CComVariant& value) {
  if (value.vt != VT_BSTR || !value.bstrVal) return {};
  return std::wstring(value.bstrVal, SysStringLen(value.bstrVal));
}

// Passing c_str() ends the text at its first null character, so anything after an embedded null is
// not sent.
CComVariant Text(const std::wstring& text) { return CComVariant(text.c_str()); }

}  // namespace

// May be called again for another slot. Failure is not reported here: dispatch_ simply stays null,
// and the first wrapper called afterwards raises the exception from Engine().
void CRtmpactivexdlg1::Attach(HWND slot) {
  slot_ = slot;
  // Drop the old interface before the lookup. Otherwise a slot without a control would leave calls
  // going to the previous one, and QueryInterface would overwrite a pointer that still holds a
  // reference.
  dispatch_.Release();
  if (IUnknown* control = ui::HostedControl(GetParent(slot), GetDlgCtrlID(slot))) {
    control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_));
  }
}

// Looked up on each call and not stored, so the answer follows the control's current window.
HWND CRtmpactivexdlg1::ControlWindow() const { return slot_ ? ui::HostedControlWindow(slot_) : nullptr; }

// The single check that a control is bound. The wrappers reach it before anything is invoked, so a
// missing control shows up as the same exception type as a failing call.
IDispatch* CRtmpactivexdlg1::Engine() const {
  if (!dispatch_) {
    throw ui::DispatchException(REGDB_E_CLASSNOTREG,
                                L"The streaming engine control could not be created: is it installed and registered?",
                                L"Tavoran");
  }
  // The pointer is borrowed: no reference is added for the caller, and it is only sure to stay
  // valid until the next Attach or the end of this object.
  return dispatch_;
}

// The arguments become a braced list, which is empty when only the id is given. Engine() is
// evaluated anew at each use, so a later Attach takes effect at once. All three macros are
// undefined at the end of the namespace.
#define ORVA_CALL(id, ...) ui::InvokeHelper(Engine(), id, DISPATCH_METHOD, {__VA_ARGS__})
#define ORVA_GET(id) ui::InvokeHelper(Engine(), id, DISPATCH_PROPERTYGET)
#define ORVA_PUT(id, value) ui::InvokeHelper(Engine(), id, DISPATCH_PROPERTYPUT, {value})

// No value is cached in these wrappers: a getter asks the control again each time, and a setter
// does not read back what the control made of the value.
LONG CRtmpactivexdlg1::InitEncoder() { return AsLong(ORVA_CALL(dispid::kInitEncoder)); }
void CRtmpactivexdlg1::SetEnablePreview(LONG value) { ORVA_PUT(dispid::kEnablePreview, CComVariant(value)); }
std::wstring CRtmpactivexdlg1::GetDestinationURL() { return AsText(ORVA_GET(dispid::kDestinationURL)); }
void CRtmpactivexdlg1::SetDestinationURL(const std::wstring& url) { ORVA_PUT(dispid::kDestinationURL, Text(url)); }
LONG CRtmpactivexdlg1::GetVideoSource() { return AsLong(ORVA_GET(dispid::kVideoSource)); }
void CRtmpactivexdlg1::SetVideoSource(LONG value) { ORVA_PUT(dispid::kVideoSource, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetAudioSource() { return AsLong(ORVA_GET(dispid::kAudioSource)); }
void CRtmpactivexdlg1::SetAudioSource(LONG value) { ORVA_PUT(dispid::kAudioSource, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetVideoBitrate() { return AsLong(ORVA_GET(dispid::kVideoBitrate)); }
void CRtmpactivexdlg1::SetVideoBitrate(LONG value) { ORVA_PUT(dispid::kVideoBitrate, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetAudioBitrate() { return AsLong(ORVA_GET(dispid::kAudioBitrate)); }
void CRtmpactivexdlg1::SetAudioBitrate(LONG value) { ORVA_PUT(dispid::kAudioBitrate, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetVideoWidth() { return AsLong(ORVA_GET(dispid::kVideoWidth)); }
void CRtmpactivexdlg1::SetVideoWidth(LONG value) { ORVA_PUT(dispid::kVideoWidth, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetVideoHeight() { return AsLong(ORVA_GET(dispid::kVideoHeight)); }
void CRtmpactivexdlg1::SetVideoHeight(LONG value) { ORVA_PUT(dispid::kVideoHeight, CComVariant(value)); }
double CRtmpactivexdlg1::GetVideoFrameRate() { return AsDouble(ORVA_GET(dispid::kVideoFrameRate)); }
void CRtmpactivexdlg1::SetVideoFrameRate(double value) { ORVA_PUT(dispid::kVideoFrameRate, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetNumberOfVideoSources() { return AsLong(ORVA_GET(dispid::kNumberOfVideoSources)); }
LONG CRtmpactivexdlg1::GetNumberOfAudioSources() { return AsLong(ORVA_GET(dispid::kNumberOfAudioSources)); }
void CRtmpactivexdlg1::StartPreview() { ORVA_CALL(dispid::kStartPreview); }
void CRtmpactivexdlg1::StartBroadcast() { ORVA_CALL(dispid::kStartBroadcast); }
void CRtmpactivexdlg1::StopPreview() { ORVA_CALL(dispid::kStopPreview); }
void CRtmpactivexdlg1::StopBroadcast() { ORVA_CALL(dispid::kStopBroadcast); }

// Only DispatchException is turned into a code; other exceptions still pass through. A missing
// control is covered too, because Engine() throws inside the try block.
HRESULT CRtmpactivexdlg1::StartPreviewChecked() {
  try {
    StartPreview();
    return S_OK;
  } catch (const ui::DispatchException& e) {
    return e.m_scError;
  }
}

// Catches the same failures as StartPreviewChecked, so a caller can choose its own message for a
// failed start.
HRESULT CRtmpactivexdlg1::StartBroadcastChecked() {
  try {
    StartBroadcast();
    return S_OK;
  } catch (const ui::DispatchException& e) {
    return e.m_scError;
  }
}

// Calls the method kGetVideoSource (19) with an index. This is not the property kVideoSource (4),
// which GetVideoSource and SetVideoSource use to read and change the selected number.
std::wstring CRtmpactivexdlg1::GetVideoSourceName(LONG index) {
  return AsText(ORVA_CALL(dispid::kGetVideoSource, CComVariant(index)));
}
std::wstring CRtmpactivexdlg1::GetAudioSourceName(LONG index) {
  return AsText(ORVA_CALL(dispid::kGetAudioSource, CComVariant(index)));
}
void CRtmpactivexdlg1::CheckVideoFormat() { ORVA_CALL(dispid::kCheckVideoFormat); }
LONG CRtmpactivexdlg1::GetOutputFormat() { return AsLong(ORVA_GET(dispid::kOutputFormat)); }
void CRtmpactivexdlg1::SetOutputFormat(LONG value) { ORVA_PUT(dispid::kOutputFormat, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetVideoSource2() { return AsLong(ORVA_GET(dispid::kVideoSource2)); }
void CRtmpactivexdlg1::SetVideoSource2(LONG value) { ORVA_PUT(dispid::kVideoSource2, CComVariant(value)); }
std::wstring CRtmpactivexdlg1::GetFileSourceFilename() { return AsText(ORVA_GET(dispid::kFileSourceFilename)); }
void CRtmpactivexdlg1::SetFileSourceFilename(const std::wstring& path) {
  ORVA_PUT(dispid::kFileSourceFilename, Text(path));
}
LONG CRtmpactivexdlg1::GetVideoMixer() { return AsLong(ORVA_GET(dispid::kVideoMixer)); }
void CRtmpactivexdlg1::SetVideoMixer(LONG value) { ORVA_PUT(dispid::kVideoMixer, CComVariant(value)); }
std::wstring CRtmpactivexdlg1::GetTextOverlayText() { return AsText(ORVA_GET(dispid::kTextOverlayText)); }
void CRtmpactivexdlg1::SetTextOverlayText(const std::wstring& text) { ORVA_PUT(dispid::kTextOverlayText, Text(text)); }
void CRtmpactivexdlg1::SetVideoEffect(LONG value) { ORVA_PUT(dispid::kVideoEffect, CComVariant(value)); }
void CRtmpactivexdlg1::SetShowPropertyPage(LONG value) { ORVA_PUT(dispid::kShowPropertyPage, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetEnableResize() { return AsLong(ORVA_GET(dispid::kEnableResize)); }
void CRtmpactivexdlg1::SetEnableResize(LONG value) { ORVA_PUT(dispid::kEnableResize, CComVariant(value)); }
LONG CRtmpactivexdlg1::GetVideoResizeWidth() { return AsLong(ORVA_GET(dispid::kVideoResizeWidth)); }
LONG CRtmpactivexdlg1::GetVideoResizeHeight() { return AsLong(ORVA_GET(dispid::kVideoResizeHeight)); }
void CRtmpactivexdlg1::SetConfig(const std::wstring& key, const std::wstring& value) {
  ORVA_CALL(dispid::kSetConfig, Text(key), Text(value));
}
LONG CRtmpactivexdlg1::GetAudioVolume() { return AsLong(ORVA_GET(dispid::kAudioVolume)); }
void CRtmpactivexdlg1::SetAudioVolume(LONG value) { ORVA_PUT(dispid::kAudioVolume, CComVariant(value)); }
void CRtmpactivexdlg1::SetDestinationURL2(const std::wstring& url) { ORVA_PUT(dispid::kDestinationURL2, Text(url)); }
void CRtmpactivexdlg1::SetLog(const std::wstring& file, LONG level) {
  ORVA_CALL(dispid::kSetLog, Text(file), CComVariant(level));
}
std::wstring CRtmpactivexdlg1::GetXmlProfile(LONG mode) {
  return AsText(ORVA_CALL(dispid::kGetXmlProfile, CComVariant(mode)));
}
void CRtmpactivexdlg1::SetXmlProfile(LONG mode, const std::wstring& xml) {
  ORVA_CALL(dispid::kSetXmlProfile, CComVariant(mode), Text(xml));
}
void CRtmpactivexdlg1::StartBandwidthChecker() { ORVA_CALL(dispid::kStartBandwidthChecker); }
// Shares its call with the worker's free function, but goes through Engine() first and so throws
// when no control is bound.
LONG CRtmpactivexdlg1::StopBandwidthChecker() { return QueryStopBandwidthChecker(Engine()); }
// Inside this class an unqualified GetLastError() means this method and not the Win32 function;
// write ::GetLastError() for the system's code. The query can itself throw, so code already
// handling a failure needs a guard, as OnStreamingControlEvent has.
LONG CRtmpactivexdlg1::GetLastError() { return AsLong(ORVA_GET(dispid::kLastError)); }
std::wstring CRtmpactivexdlg1::GetColorSpace(LONG index, LONG source) {
  return AsText(ORVA_CALL(dispid::kGetColorSpace, CComVariant(index), CComVariant(source)));
}
void CRtmpactivexdlg1::SetColorSpace(LONG colourSpace, LONG source) {
  ORVA_CALL(dispid::kSetColorSpace, CComVariant(colourSpace), CComVariant(source));
}
LONG CRtmpactivexdlg1::ControlCommand(const std::wstring& command, const std::wstring& argument) {
  return AsLong(ORVA_CALL(dispid::kControlCommand, Text(command), Text(argument)));
}
std::wstring CRtmpactivexdlg1::GetResolution(LONG index, LONG source) {
  return AsText(ORVA_CALL(dispid::kGetResolution, CComVariant(index), CComVariant(source)));
}
LONG CRtmpactivexdlg1::GetNumberOfResolutions(LONG source) {
  return AsLong(ORVA_CALL(dispid::kGetNumberOfResolutions, CComVariant(source)));
}
LONG CRtmpactivexdlg1::GetNumberOfColorSpaces(LONG width, LONG height, LONG source) {
  return AsLong(
      ORVA_CALL(dispid::kGetNumberOfColorSpaces, CComVariant(width), CComVariant(height), CComVariant(source)));
}
// The colour space goes out as text here, whereas SetColorSpace passes a number.
LONG CRtmpactivexdlg1::GetNumberOfFramerates(LONG width, LONG height, const std::wstring& colourSpace, LONG source) {
  return AsLong(ORVA_CALL(dispid::kGetNumberOfFramerates, CComVariant(width), CComVariant(height), Text(colourSpace),
                          CComVariant(source)));
}
double CRtmpactivexdlg1::GetFramerate(LONG index, LONG source) {
  return AsDouble(ORVA_CALL(dispid::kGetFramerate, CComVariant(index), CComVariant(source)));
}
std::wstring CRtmpactivexdlg1::GetCurrentClip() {
  return AsText(ORVA_CALL(dispid::kGetCurrentStateInfo, Text(L"Clip.Current")));
}
std::wstring CRtmpactivexdlg1::GetLastErrorMessage() { return AsText(ORVA_GET(dispid::kLastErrorMessage)); }
// Not the counterpart of the getter: GetVideoResizeWidth reads property 42, while this calls
// method 83, which also takes an output number. The height pair is split the same way, 43 and 85.
void CRtmpactivexdlg1::SetVideoResizeWidth(LONG value, LONG output) {
  ORVA_CALL(dispid::kSetVideoResizeWidth, CComVariant(value), CComVariant(output));
}
void CRtmpactivexdlg1::SetVideoResizeHeight(LONG value, LONG output) {
  ORVA_CALL(dispid::kSetVideoResizeHeight, CComVariant(value), CComVariant(output));
}
LONG CRtmpactivexdlg1::GetAudioLevel(LONG channel) { return QueryAudioLevel(Engine(), channel); }

// The three Query functions bypass Engine(), so its check for a missing control does not apply and
// the caller answers for the pointer. Failures still arrive as ui::DispatchException, which a
// worker thread has to catch itself.
LONG QueryStopBandwidthChecker(IDispatch* control) {
  return AsLong(ui::InvokeHelper(control, dispid::kStopBandwidthChecker, DISPATCH_METHOD));
}

// Uses the same DISPID as ControlCommand, with the command name and its argument both sent as
// text. AsLong accepts the position as a number or as numeric text; an answer that is neither
// reads as 0.
LONG QueryClipPosition(IDispatch* control) {
  return AsLong(ui::InvokeHelper(control, dispid::kControlCommand, DISPATCH_METHOD,
                                 {CComVariant(L"Clip.CurPos"), CComVariant(L"0")}));
}

LONG QueryAudioLevel(IDispatch* control, LONG channel) {
  return AsLong(ui::InvokeHelper(control, dispid::kGetAudioLevel, DISPATCH_METHOD, {CComVariant(channel)}));
}

#undef ORVA_CALL
#undef ORVA_GET
#undef ORVA_PUT

}  // namespace tavoran
